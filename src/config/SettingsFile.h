#pragma once

#include <QString>
#include <QVariantMap>

class PreferenceStore;

// Saving the current settings to a property-list file and loading them back
// (the settings window's "save" and "load" actions, and the defaults
// subcommand). Only the keys of the key-name list travel.
class SettingsFile
{
public:
    SettingsFile() = delete;

    // The path as it will be written: ".plist" appended when missing.
    static QString exportPath(const QString &path);

    // Writes every key of the key-name list that has a value, atomically,
    // readable by the owner only (the file carries the passwords).
    // Answers the path written, or an empty string on failure (logged).
    static QString savePrefToFile(const QString &path);
    static QString savePrefToFile(PreferenceStore &store, const QString &path);

    // Copies the key-name-list keys the file holds into the user's values and
    // leaves the others unchanged. An unreadable file (also one holding a NUL
    // character or nested too deep to read safely) changes nothing: false,
    // and *problem says why.
    static bool loadPrefFromFile(const QString &path);
    static bool loadPrefFromFile(PreferenceStore &store, const QString &path, QString *problem = nullptr);

    // Which values of the file are of another kind than the store's current
    // (or registered) value of their key; empty when all fit.
    static QString typeProblem(const PreferenceStore &store, const QVariantMap &values);

    // The value as it may appear in a log line; passwords are masked.
    static QString describeForLog(const QString &key, const QVariant &value);
};
