#pragma once

#include <QString>

class PreferenceStore;

// Takes over the settings of the program this one replaced, once per
// installation: the keys of the key-name list that the predecessor's
// preference file holds become the user's own values, and
// "prefDoCopyOldFtpPref" records that the copy is done.
class PredecessorPreferences
{
public:
    PredecessorPreferences() = delete;

    // "~/Library/Preferences/com.zanthera.Ardo-FTPUploader.plist", expanded.
    static QString oldPreferencesPath();

    // Answers true when values were copied in this call.
    static bool copyOldFtpPrefs();
    static bool copyOldFtpPrefs(PreferenceStore &store);
};
