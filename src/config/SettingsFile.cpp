#include "SettingsFile.h"

#include "PreferenceRegistration.h"
#include "PreferenceValueCheck.h"

#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

QString SettingsFile::exportPath(const QString &path)
{
    if (path.endsWith(QLatin1String(".plist")))
        return path;
    return path + QStringLiteral(".plist");
}

QString SettingsFile::savePrefToFile(const QString &path)
{
    return savePrefToFile(PreferenceStore::standard(), path);
}

QString SettingsFile::savePrefToFile(PreferenceStore &store, const QString &path)
{
    Log::inside("SettingsFile", "savePrefToFile", path);
    const QString target = exportPath(path);
    const QVariantMap all = store.dictionaryRepresentation();
    QVariantMap saved;
    for (const QString &key : PreferenceRegistration::myPrefKeyNameArray())
        if (all.contains(key))
            saved.insert(key, all.value(key));
    if (!PlistConverter::writeXmlFile(saved, target)) {
        Log::line(QStringLiteral("Could NOT save the preferences to [%1]").arg(target));
        return QString();
    }
    Log::line(QStringLiteral("Saved %1 preferences to [%2]").arg(saved.size()).arg(target));
    return target;
}

bool SettingsFile::loadPrefFromFile(const QString &path)
{
    return loadPrefFromFile(PreferenceStore::standard(), path);
}

bool SettingsFile::loadPrefFromFile(PreferenceStore &store, const QString &path, QString *problem)
{
    Log::inside("SettingsFile", "loadPrefFromFile", path);
    QString why;
    const auto file = PlistConverter::dictionaryFromFile(path, &why);
    if (!file) {
        Log::line(QStringLiteral("Could NOT read [%1] as a preference file (%2); nothing loaded").arg(path, why));
        if (problem)
            *problem = why;
        return false;
    }
    const QStringList keys = PreferenceRegistration::myPrefKeyNameArray();
    const QVariantMap registered = store.registeredDefaults();
    QVariantMap loaded;
    QStringList misfits;
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        if (!file->contains(key)) {
            Log::line(QStringLiteral("%1: %2 = [NIL]").arg(i).arg(key));
            continue;
        }
        const QVariant value = file->value(key);
        Log::line(QStringLiteral("%1: %2 = %3").arg(i).arg(key, describeForLog(key, value)));
        const QString misfit = PreferenceValueCheck::problem(value, registered.value(key));
        if (!misfit.isEmpty())
            misfits << QStringLiteral("%1: %2").arg(key, misfit);
        loaded.insert(key, value);
    }
    // A file with one wrong value is not half taken: the settings stay a
    // set the operator chose.
    if (!misfits.isEmpty()) {
        why = QStringLiteral("wrong values: %1").arg(misfits.join(QStringLiteral("; ")));
        Log::line(QStringLiteral("Could NOT load [%1] (%2); nothing loaded").arg(path, why));
        if (problem)
            *problem = why;
        return false;
    }
    // One write of the preference file for the whole set.
    store.setValues(loaded);
    return true;
}

QString SettingsFile::describeForLog(const QString &key, const QVariant &value)
{
    return LogMask::value(key, value);
}
