#pragma once

#include "ctl/StationBus.h"

#include <QString>
#include <QStringList>

class PreferenceStore;

// The settings command of sibling programs: "setValue" writes one of a small
// set of settings, each with its value rule; "getValue" reads one of four.
// Nothing outside the tables is read or written.
class ScriptingSettings
{
public:
    static inline const QString kSuccess = StationBus::kSettingsSuccess;
    static inline const QString kFailed = StationBus::kSettingsFailed;
    // Longer strings are refused: the keys hold names and passwords, and a
    // sibling's mistake must not swell the preference file.
    static constexpr int kMaxStringLength = 1024;

    struct Answer {
        QString answer;     // kSuccess or kFailed
        QStringList values; // command, key, value of a getValue that found all three
    };

    explicit ScriptingSettings(PreferenceStore &store) : fStore(store) {}

    Answer handle(const QString &command, const QString &key, const QString &value);

    // saveSettingToUserDefaults: stores the value under the key and writes
    // the store at once.
    bool saveSettingToUserDefaults(const QVariant &value, const QString &key);

private:
    Answer setValue(const QString &key, const QString &value);
    Answer getValue(const QString &command, const QString &key, const QString &value);
    static QString canonicalKey(const QStringList &table, const QString &key);

    PreferenceStore &fStore;
};
