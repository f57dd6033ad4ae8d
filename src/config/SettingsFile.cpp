/*
 * Moves settings between a preference store and a property-list file, limited to the keys of
 * PreferenceRegistration's key-name list. Saving filters the store's whole dictionary down to
 * those keys and writes them as XML. Loading reads the file, keeps only those keys, and checks
 * each value's kind against the store's current value. It writes the set only if every kind
 * matches. The overloads without a store use the standard one.
 */
#include "SettingsFile.h"

#include "PreferenceRegistration.h"

#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

QString SettingsFile::exportPath(const QString &path)
{
    // The test is case-sensitive: "backup" becomes "backup.plist", "a.plist" stays as it is, and
    // "a.PLIST" becomes "a.PLIST.plist".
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
    // A listed key the store has no value for is not written. Store keys that are not on the list
    // never leave the store.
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

namespace {
// The kind of a property-list value as the settings see it: booleans and
// numbers are one kind (older files write switches as 0 and 1).
QString kindOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return QStringLiteral("number");
    case QMetaType::QString:
        return QStringLiteral("string");
    case QMetaType::QVariantList:
        return QStringLiteral("array");
    case QMetaType::QVariantMap:
        return QStringLiteral("dictionary");
    case QMetaType::QDateTime:
        return QStringLiteral("date");
    case QMetaType::QByteArray:
        return QStringLiteral("data");
    default:
        // Any other type is named by its Qt type name, so it matches only a value of exactly the
        // same type.
        return QString::fromLatin1(value.typeName());
    }
}
} // namespace

QString SettingsFile::typeProblem(const PreferenceStore &store, const QVariantMap &values)
{
    QStringList problems;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant current = store.value(it.key());
        // A key with no current or registered value gives an invalid QVariant and is skipped, so
        // its file value is accepted whatever its kind.
        if (!current.isValid())
            continue;
        const QString expected = kindOf(current);
        const QString found = kindOf(it.value());
        // Example: the store holds true for prefUploadMovie and the file holds the string "yes".
        // The expected kind is "number" and the found kind is "string", so this adds
        // "prefUploadMovie is a string in the file but must be a number". Problems for several
        // keys are joined with "; ".
        if (expected != found)
            problems << QStringLiteral("%1 is a %2 in the file but must be a %3").arg(it.key(), found, expected);
    }
    return problems.join(QStringLiteral("; "));
}

bool SettingsFile::loadPrefFromFile(const QString &path)
{
    return loadPrefFromFile(PreferenceStore::standard(), path);
}

bool SettingsFile::loadPrefFromFile(PreferenceStore &store, const QString &path, QString *problem)
{
    Log::inside("SettingsFile", "loadPrefFromFile", path);
    QString why;
    // On failure, dictionaryFromFile answers nothing and fills why, which is both logged and
    // handed to the caller.
    const auto file = PlistConverter::dictionaryFromFile(path, &why);
    if (!file) {
        Log::line(QStringLiteral("Could NOT read [%1] as a preference file (%2); nothing loaded").arg(path, why));
        if (problem)
            *problem = why;
        return false;
    }
    // Only listed keys are read, so extra keys in the file are ignored. A listed key the file
    // lacks is logged as [NIL] and keeps its store value. The i in each log line is the key's
    // position in the list.
    const QStringList keys = PreferenceRegistration::myPrefKeyNameArray();
    QVariantMap loaded;
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        if (!file->contains(key)) {
            Log::line(QStringLiteral("%1: %2 = [NIL]").arg(i).arg(key));
            continue;
        }
        const QVariant value = file->value(key);
        Log::line(QStringLiteral("%1: %2 = %3").arg(i).arg(key, describeForLog(key, value)));
        loaded.insert(key, value);
    }
    // A value of the wrong kind would break the code that reads it: the
    // whole file is refused, so the settings never end up half loaded.
    const QString wrongTypes = typeProblem(store, loaded);
    if (!wrongTypes.isEmpty()) {
        Log::line(QStringLiteral("Could NOT load [%1]: %2; nothing loaded").arg(path, wrongTypes));
        if (problem)
            *problem = wrongTypes;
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
