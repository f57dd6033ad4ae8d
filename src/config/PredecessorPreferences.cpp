/*
 * Copies the predecessor program's preference values into the store once. The flag key must have a
 * value that is still false, and the old file must exist and parse as a dictionary. Then every key
 * of the key-name list that the file holds is written, together with the flag set true.
 */
#include "PredecessorPreferences.h"

#include "PreferenceRegistration.h"
#include "Preferences.h"

#include "platform/Log.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QFileInfo>

QString PredecessorPreferences::oldPreferencesPath()
{
    return Preferences::expandTilde(QStringLiteral("~/Library/Preferences/com.zanthera.Ardo-FTPUploader.plist"));
}

bool PredecessorPreferences::copyOldFtpPrefs()
{
    return copyOldFtpPrefs(PreferenceStore::standard());
}

bool PredecessorPreferences::copyOldFtpPrefs(PreferenceStore &store)
{
    Log::inside("PredecessorPreferences", "copyOldFtpPrefs");
    // With no value at all for the flag, the copy is skipped and the flag is not created.
    if (!store.hasValue(PrefKey::prefDoCopyOldFtpPref)) {
        Log::line(QStringLiteral("This version does NOT have pref = [%1]").arg(PrefKey::prefDoCopyOldFtpPref));
        return false;
    }
    if (store.boolValue(PrefKey::prefDoCopyOldFtpPref)) {
        Log::line(QStringLiteral("ALREADY Copied OLD Ftp Prefs..."));
        return false;
    }
    const QString path = oldPreferencesPath();
    if (!QFileInfo::exists(path)) {
        Log::line(QStringLiteral("NO OLD ftp-uploader.plist to copy..."));
        return false;
    }
    Log::line(QStringLiteral("Need to Copy OLD Ftp Prefs from: [%1]").arg(path));
    const auto old = PlistConverter::dictionaryFromFile(path);
    if (!old) {
        // The flag stays NO so that a repaired file is taken over at a later launch.
        Log::line(QStringLiteral("Could NOT read [%1] as a property-list dictionary; nothing copied").arg(path));
        return false;
    }
    QVariantMap copied;
    // Only keys already in the key-name list are taken, so initPrefKeyNameArray must have run
    // first; before it the list is empty and only the flag would be written.
    for (const QString &key : PreferenceRegistration::myPrefKeyNameArray())
        if (old->contains(key))
            copied.insert(key, old->value(key));
    copied.insert(PrefKey::prefDoCopyOldFtpPref, true);
    store.setValues(copied);
    store.synchronize();
    return true;
}
