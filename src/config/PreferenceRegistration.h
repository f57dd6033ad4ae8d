#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class PreferenceStore;

// Sets up the settings layers once per launch, before anything reads a
// setting: the bundle's "FactoryDefault" file and the groups of its
// "NewFactoryDefaults" file become the registered defaults, and the groups of
// its "ForcedSettings" file are written over the user's own values, so a
// forced value wins again at every launch.
class PreferenceRegistration
{
public:
    PreferenceRegistration() = delete;

    // Names of the grouped files' group list.
    static constexpr const char *kAllValidKeys = "allvalidkeys";

    static void setupFactoryDefaults();
    static void setupFactoryDefaults(PreferenceStore &store);

    // Rebuilds the key-name list from the store: every key whose lower-cased
    // name begins with "pref", "spref" or "user", in the store's order.
    static void initPrefKeyNameArray(const PreferenceStore &store);
    // The key-name list of the last registration (empty before it).
    static QStringList myPrefKeyNameArray();

    // The merged forced groups of the bundle's "ForcedSettings" file.
    static QVariantMap forcedSettings();

    // The bundle's resource "<name>.plist" as a dictionary; nothing (logged)
    // when it is missing or unreadable.
    static std::optional<QVariantMap> readResourceDictionary(const QString &name);
    // The groups named by "allvalidkeys", merged in list order (a later group
    // wins); unnamed, missing and empty groups change nothing.
    static QVariantMap mergedGroups(const QVariantMap &groupedFile, const QString &fileName);
};
