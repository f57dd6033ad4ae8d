/*
 * Answers sibling programs' settings requests against a preference store; handle logs the request
 * and dispatches on the command in any letter case. setValue accepts a key from any of the three
 * tables, checks the value by the rule of the table the key is in, and stores it under the table's
 * spelling. getValue reads only the string keys and the seconds-between-scans number. Values pass
 * through LogMask::value before they reach the log.
 */
#include "ScriptingSettings.h"

#include "config/Preferences.h"
#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PreferenceStore.h"

#include <cstdlib>

namespace {
const QStringList kStringKeys = {PrefKey::userEnteredEventName, PrefKey::userLoginName, PrefKey::userLoginPassword};
const QStringList kYesNoKeys = {PrefKey::prefShowPreviewWhenUploading, PrefKey::prefDeleteEmptyFtpFolders,
                                PrefKey::prefAutoSynchronize, PrefKey::prefUseEventName,
                                PrefKey::prefDoUseDeleteOldPhotos, PrefKey::prefAutoStartUploadAtStartup};
// The two numeric settings: setValue accepts both, while getValue reads only the first.
const QString kSecondsBetweenScans = PrefKey::prefSecondsBetweenScans;
const QString kDaysOldBeforeDeleting = PrefKey::prefDaysOldBeforeDeleting;

// The C library's decimal conversion: the leading number, 0 when there is none.
double leadingNumber(const QString &text)
{
    // strtod reads the longest number at the start: "12abc" gives 12, "2.5s" gives 2.5, "abc"
    // gives 0.
    const QByteArray bytes = text.toUtf8();
    return std::strtod(bytes.constData(), nullptr);
}

QString shown(const QString &key, const QString &value)
{
    return LogMask::value(key, value);
}

void logInvalid(const QString &key, const QString &value)
{
    Log::line(QStringLiteral("INVALID parameterValue=[%1] for parameterName=[%2]").arg(shown(key, value), key));
}

void logUnsupported(const QString &key, const QString &value)
{
    Log::line(QStringLiteral("Unsupported keyname=[%1] and keyValue=[%2]").arg(key, shown(key, value)));
}
} // namespace

QString ScriptingSettings::canonicalKey(const QStringList &table, const QString &key)
{
    // A key that matches only in letter case returns the table's spelling; an empty string means
    // no match.
    for (const QString &name : table)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return name;
    return QString();
}

ScriptingSettings::Answer ScriptingSettings::handle(const QString &command, const QString &key, const QString &value)
{
    Log::line(QStringLiteral("Got the Command Line = [%1] [%2] [%3]").arg(command, key, shown(key, value.left(kMaxStringLength))));
    if (command.compare(QLatin1String("setValue"), Qt::CaseInsensitive) == 0)
        return setValue(key, value);
    if (command.compare(QLatin1String("getValue"), Qt::CaseInsensitive) == 0)
        return getValue(command, key, value);
    // Any other command does nothing and still answers success, with no values.
    return {kSuccess, {}};
}

ScriptingSettings::Answer ScriptingSettings::setValue(const QString &key, const QString &value)
{
    const QStringList numberKeys{kSecondsBetweenScans, kDaysOldBeforeDeleting};
    if (canonicalKey(kStringKeys + kYesNoKeys + numberKeys, key).isEmpty()) {
        logUnsupported(key, value);
        logInvalid(key, value);
        return {kFailed, {}};
    }
    QVariant stored;
    // An over-long value fails whatever its key.
    if (value.size() > kMaxStringLength) {
        stored = QVariant();
    } else if (!canonicalKey(kStringKeys, key).isEmpty()) {
        stored = value;
    } else if (!canonicalKey(kYesNoKeys, key).isEmpty()) {
        // Yes or no is accepted in any letter case and stored as sent: "YES" is stored as "YES".
        const bool yesOrNo = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
                             || value.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0;
        if (yesOrNo)
            stored = value;
    } else {
        const double number = leadingNumber(value);
        // Zero, negative and unreadable values fail. Seconds keep their fraction, while days are
        // cut to a whole number: "2.9" stores 2.9 seconds, or 2 days.
        if (number > 0)
            stored = canonicalKey({kSecondsBetweenScans}, key).isEmpty() ? QVariant(qint64(number)) : QVariant(number);
    }
    if (!stored.isValid()) {
        logInvalid(key, value.left(kMaxStringLength));
        return {kFailed, {}};
    }
    // Stored under the setting's own name: a key in another letter case
    // would be a setting nobody reads.
    saveSettingToUserDefaults(stored, canonicalKey(kStringKeys + kYesNoKeys + numberKeys, key));
    return {kSuccess, {}};
}

ScriptingSettings::Answer ScriptingSettings::getValue(const QString &command, const QString &key, const QString &value)
{
    // Starts as the caller's value, so asking for the seconds setting when none is stored echoes
    // that value back.
    QString answer = value;
    const QString stringKey = canonicalKey(kStringKeys, key);
    if (!stringKey.isEmpty()) {
        answer = fStore.stringValue(stringKey);
    } else if (!canonicalKey({kSecondsBetweenScans}, key).isEmpty()) {
        if (fStore.hasValue(kSecondsBetweenScans))
            answer = QString::asprintf("%3.2f", fStore.doubleValue(kSecondsBetweenScans));
    } else {
        // The yes/no keys and the days setting can be written but not read back.
        logUnsupported(key, value);
        return {kFailed, {}};
    }
    // A null command, key or answer still succeeds, but with no values.
    if (command.isNull() || key.isNull() || answer.isNull())
        return {kSuccess, {}};
    return {kSuccess, {command, key, answer}};
}

bool ScriptingSettings::saveSettingToUserDefaults(const QVariant &value, const QString &key)
{
    // The store is written at once, and the result is true whatever the write did.
    Log::line(QStringLiteral("SETTING parameterValue=[%1] for parameterName=[%2]").arg(LogMask::value(key, value), key));
    fStore.setValue(key, value);
    fStore.synchronize();
    return true;
}
