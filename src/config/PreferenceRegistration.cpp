/*
 * Builds the launch-time settings layers from three bundle property lists. setupFactoryDefaults
 * reads FactoryDefault whole and the allvalidkeys groups of NewFactoryDefaults, then registers the
 * combination as defaults. It then records the key-name list and hands the FactoryDefault values
 * to the settings controller as initial values. Last, it writes the ForcedSettings groups as user
 * values. The key-name list is shared behind a mutex so that myPrefKeyNameArray can be read from
 * any thread.
 */
#include "PreferenceRegistration.h"

#include "Preferences.h"
#include "SettingsController.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <mutex>

namespace {
// Guards gPrefKeyNameArray; readers receive a copy taken under the lock.
std::mutex gKeyNameMutex;
QStringList gPrefKeyNameArray;

const QString kFactoryDefault = QStringLiteral("FactoryDefault");
const QString kNewFactoryDefaults = QStringLiteral("NewFactoryDefaults");
const QString kForcedSettings = QStringLiteral("ForcedSettings");

bool isSettingsKey(const QString &key)
{
    // Case-insensitive prefix test: "PrefFoo", "SPrefBar" and "userX" match, "myPref" does not.
    const QString lower = key.toLower();
    return lower.startsWith(QLatin1String("pref")) || lower.startsWith(QLatin1String("spref"))
           || lower.startsWith(QLatin1String("user"));
}
} // namespace

std::optional<QVariantMap> PreferenceRegistration::readResourceDictionary(const QString &name)
{
    const QString path = Bundle::mainBundle().pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty()) {
        Log::line(QStringLiteral("%1.plist is missing from [%2]; going on without it")
                      .arg(name, Bundle::mainBundle().resourcesPath()));
        return std::nullopt;
    }
    auto dict = PlistConverter::dictionaryFromFile(path);
    if (!dict)
        Log::line(QStringLiteral("%1.plist at [%2] is not a property-list dictionary; going on without it")
                      .arg(name, path));
    return dict;
}

QVariantMap PreferenceRegistration::mergedGroups(const QVariantMap &groupedFile, const QString &fileName)
{
    QVariantMap merged;
    const QVariant groups = groupedFile.value(QLatin1String(kAllValidKeys));
    if (groups.typeId() != QMetaType::QVariantList) {
        if (!groupedFile.isEmpty())
            Log::line(QStringLiteral("%1 has no \"%2\" array; none of its groups apply")
                          .arg(fileName, QLatin1String(kAllValidKeys)));
        return merged;
    }
    for (const QVariant &nameValue : groups.toList()) {
        const QString name = nameValue.toString();
        const QVariant group = groupedFile.value(name);
        // A name entry that is not a string, or a group that is not a dictionary, is logged and
        // skipped; the other groups still apply.
        if (nameValue.typeId() != QMetaType::QString || group.typeId() != QMetaType::QVariantMap) {
            Log::line(QStringLiteral("%1: group [%2] is missing or not a dictionary; skipped").arg(fileName, name));
            continue;
        }
        const QVariantMap values = group.toMap();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.value().isValid())
                merged.insert(it.key(), it.value());
    }
    return merged;
}

void PreferenceRegistration::setupFactoryDefaults()
{
    setupFactoryDefaults(PreferenceStore::standard());
}

void PreferenceRegistration::setupFactoryDefaults(PreferenceStore &store)
{
    Log::inside("PreferenceRegistration", "setupFactoryDefaults");
    const QVariantMap factory = readResourceDictionary(kFactoryDefault).value_or(QVariantMap());
    QVariantMap defaults = factory;
    const QVariantMap newer = readResourceDictionary(kNewFactoryDefaults).value_or(QVariantMap());
    // insert merges key by key, so a NewFactoryDefaults value overrides the same FactoryDefault
    // key.
    defaults.insert(mergedGroups(newer, kNewFactoryDefaults + QStringLiteral(".plist")));

    // Hiding after launch is decided afresh at every launch by the registered default.
    store.removeValue(PrefKey::prefHideAppAfterLaunch);
    // The defaults are registered before the key-name list is built, so the list is taken from the
    // store with the new defaults in place.
    store.registerDefaults(defaults);
    initPrefKeyNameArray(store);

    QVariantMap initial;
    for (const QString &key : myPrefKeyNameArray())
        if (factory.contains(key))
            initial.insert(key, factory.value(key));
    SettingsController::shared().setInitialValues(initial);

    const QVariantMap forced = forcedSettings();
    // Written one key at a time after registration; a failed save below is only logged and the
    // setup goes on.
    for (auto it = forced.cbegin(); it != forced.cend(); ++it)
        store.setValue(it.key(), it.value());
    if (!store.synchronize())
        Log::line(QStringLiteral("setupFactoryDefaults => the preferences could NOT be saved"));
}

QVariantMap PreferenceRegistration::forcedSettings()
{
    const QVariantMap file = readResourceDictionary(kForcedSettings).value_or(QVariantMap());
    return mergedGroups(file, kForcedSettings + QStringLiteral(".plist"));
}

void PreferenceRegistration::initPrefKeyNameArray(const PreferenceStore &store)
{
    QStringList names;
    const QVariantMap all = store.dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (isSettingsKey(it.key()))
            names.append(it.key());
    std::lock_guard locker(gKeyNameMutex);
    gPrefKeyNameArray = names;
}

QStringList PreferenceRegistration::myPrefKeyNameArray()
{
    std::lock_guard locker(gKeyNameMutex);
    return gPrefKeyNameArray;
}

