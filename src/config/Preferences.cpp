/*
 * Typed getters over the standard preference store, one per setting, each turning a stored value
 * into what the application uses. Folders have a leading ~ expanded, and several switches are
 * written back when the store reports no value. Numbers are read leniently from text and fall back
 * when absent or invalid. The Nox and FQ5 address getters choose between built-in, alternate and
 * older keys.
 */
#include "Preferences.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QDir>

#include <cmath>

namespace {
// Every getter here goes through the standard store; none takes a store argument.
PreferenceStore &store()
{
    return PreferenceStore::standard();
}

constexpr double kDefaultUploadTimeOut = 500.0;
constexpr double kDefaultURLRequestTimeout = 60.0;
constexpr qint64 kDefaultDaysToSaveLogs = 14;
constexpr qint64 kMinDaysToSaveLogs = 3;
constexpr qint64 kMaxDaysToSaveLogs = 90;
} // namespace

QString Preferences::expandTilde(const QString &path)
{
    // Only "~" and "~/..." are expanded, so "~name/x" stays as given; "~/Pics" becomes the home
    // path plus "/Pics".
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString Preferences::folder(QLatin1String key)
{
    const QString value = store().stringValue(key);
    // A null string (no value) stays null, while an empty stored string stays empty after
    // expansion.
    return value.isNull() ? QString() : expandTilde(value);
}

QString Preferences::getLocalSourceUploadFolder()
{
    return folder(PrefKey::prefLocalSourceUploadFolder);
}

QString Preferences::getLocalMasterMirrorSiteFolder()
{
    return folder(PrefKey::prefLocalMasterMirrorSiteFolder);
}

QString Preferences::getLocalMasterMirrorSiteErrorFolder()
{
    const QString mirror = getLocalMasterMirrorSiteFolder();
    if (mirror.isEmpty())
        return QString();
    // Example: mirror "/A/B/" gives "/A/B/FAILED-ToBeReloaded", since cleanPath removes the
    // doubled slash.
    return QDir::cleanPath(mirror + QStringLiteral("/FAILED-ToBeReloaded"));
}

QString Preferences::getLocalProblemUploadFolder()
{
    const QString mirror = getLocalMasterMirrorSiteFolder();
    if (mirror.isEmpty())
        return QString();
    // The parent of the mirror as a path, even when a trailing "/" was typed.
    QString parent = QDir::cleanPath(mirror + QStringLiteral("/.."));
    // cleanPath drops the trailing slash except at the root: "/A/B/" gives "/A" and then
    // "/A/Problem Folder", while a mirror of "/" gives "/" and then "/Problem Folder".
    if (!parent.endsWith(QLatin1Char('/')))
        parent += QLatin1Char('/');
    return parent + QStringLiteral("Problem Folder");
}

bool Preferences::getUseEventName()
{
    // Always true; the stored settings are not consulted.
    return true;
}

bool Preferences::getPrefShowPreviewWhenUploading()
{
    return store().boolValue(PrefKey::prefShowPreviewWhenUploading);
}

bool Preferences::boolWithWriteBack(QLatin1String key)
{
    PreferenceStore &s = store();
    const bool value = s.boolValue(key);
    // When the store reports no value, the value just read is stored, so the key exists from then
    // on.
    if (!s.hasValue(key))
        s.setValue(key, value);
    return value;
}

bool Preferences::getPrefDeleteEmptyFtpFolders()
{
    return boolWithWriteBack(PrefKey::prefDeleteEmptyFtpFolders);
}

bool Preferences::getDoAutoSynchronize()
{
    return boolWithWriteBack(PrefKey::prefAutoSynchronize);
}

bool Preferences::getPrefUseDoDeleteOldPhotos()
{
    return boolWithWriteBack(PrefKey::prefDoUseDeleteOldPhotos);
}

bool Preferences::getPrefShowWindowAtStartup()
{
    return boolWithWriteBack(PrefKey::prefShowWindowAtStartup);
}

bool Preferences::getAutoStartUploadAtStartup()
{
    return boolWithWriteBack(PrefKey::prefAutoStartUploadAtStartup);
}

QString Preferences::getCurUserLoginName()
{
    return store().stringValue(PrefKey::userLoginName);
}

QString Preferences::getCurUserLoginPassword()
{
    return store().stringValue(PrefKey::userLoginPassword);
}

std::optional<double> Preferences::optionalNumber(QLatin1String key)
{
    const QVariant v = store().value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    // A boolean converts to a number, so it is rejected after conversion; " 30 " gives 30 and
    // "abc" gives none.
    if (!ok || v.typeId() == QMetaType::Bool) {
        Log::line(QStringLiteral("Preferences => [%1] holds no number; using the fallback").arg(key));
        return std::nullopt;
    }
    if (!std::isfinite(d)) // NaN or infinity: as if the user had set nothing
        return store().finiteNumber(key);
    return d;
}

std::optional<double> Preferences::getPrefSecondsBetweenScans()
{
    const std::optional<double> v = optionalNumber(PrefKey::prefSecondsBetweenScans);
    Log::line(QStringLiteral("getPrefSecondsBetweenScans => %1")
                  .arg(v ? QString::number(*v, 'f', 3) : QStringLiteral("(none)")));
    return v;
}

std::optional<qint64> Preferences::getPrefDaysOldBeforeDeleting()
{
    const std::optional<double> v = optionalNumber(PrefKey::prefDaysOldBeforeDeleting);
    if (!v)
        return std::nullopt;
    // Truncates toward zero: 2.9 days gives 2.
    return qint64(*v);
}

std::optional<double> Preferences::getPrefMinutesForCheckOrders()
{
    return optionalNumber(PrefKey::prefMinutesForCheckOrders);
}

std::optional<double> Preferences::getPrefMinutesForCheckOrdersDD()
{
    return optionalNumber(PrefKey::prefMinutesForCheckOrdersDD);
}

QString Preferences::getNoxFuseAction()
{
    return store().stringValue(PrefKey::prefNoxFuseAction);
}

bool Preferences::getPrefDoCheckOrders()
{
    return store().boolValue(PrefKey::prefDoCheckOrders);
}

bool Preferences::getPrefDoCheckOrdersDD()
{
    return store().boolValue(PrefKey::prefDoCheckOrdersDD);
}

QString Preferences::getPrefCheckHiResOrderFuseAction()
{
    return store().stringValue(PrefKey::prefCheckHiResOrderFuseAction);
}

QString Preferences::getPrefCheckHiResOrderFuseActionDD()
{
    return store().stringValue(PrefKey::prefCheckHiResOrderFuseActionDD);
}

QString Preferences::getPrefUploadHiResOrderFuseAction()
{
    return store().stringValue(PrefKey::prefUploadHiResOrderFuseAction);
}

QString Preferences::getPrefFQ5URL()
{
    const QString builtIn = Bundle::mainBundle().deploymentString(QStringLiteral("FQ5UploadBaseURL"));
    // The built-in deployment address is used unless the switch is on and the alternate is
    // non-blank; the alternate is returned trimmed.
    if (!store().boolValue(PrefKey::prefUseFQ5AlternateURL))
        return builtIn;
    const QString alternate = store().stringValue(PrefKey::prefFQ5AlternateURL).trimmed();
    if (alternate.isEmpty()) {
        // An empty alternate address would send every upload nowhere.
        Log::line(QStringLiteral("Preferences => [%1] is YES but [%2] is empty; using [%3]")
                      .arg(PrefKey::prefUseFQ5AlternateURL, PrefKey::prefFQ5AlternateURL, builtIn));
        return builtIn;
    }
    return alternate;
}

QString Preferences::getPrefNoxURLNewMethod()
{
    const QVariant chosen = store().value(PrefKey::prefNoxURLNew);
    // A cleared field leaves an empty string behind; it is no address.
    if (chosen.typeId() == QMetaType::QString && !chosen.toString().trimmed().isEmpty())
        return chosen.toString();
    // Reached when the new key is absent, not a string or blank; a usable new value is returned
    // untrimmed above.
    const QString older = store().stringValue(PrefKey::prefNoxURL);
    // Only a null older value is warned about; an empty one is returned without a log line.
    if (older.isNull())
        Log::line(QStringLiteral("WARNING: neither [%1] nor [%2] holds the Nox service address")
                      .arg(PrefKey::prefNoxURLNew, PrefKey::prefNoxURL));
    return older;
}

QString Preferences::getPrefNoxURL()
{
    // Same result as the new method; both names read the new key first.
    return getPrefNoxURLNewMethod();
}

bool Preferences::getPrefAllowRootVolumeSelections()
{
    return store().boolValue(PrefKey::prefAllowRootVolumeSelections);
}

bool Preferences::getPrefAllowRootVolumeSelectionsDD()
{
    return store().boolValue(PrefKey::prefAllowRootVolumeSelectionsDD);
}

QString Preferences::getPrefMetaData()
{
    return store().stringValue(PrefKey::prefMetaData);
}

QString Preferences::getPrefNoxHiResAlternatePath1()
{
    return folder(PrefKey::prefNoxHiResAlternatePath1);
}

QString Preferences::getPrefNoxHiResAlternatePath1DD()
{
    return folder(PrefKey::prefNoxHiResAlternatePath1DD);
}

QString Preferences::getPrefNoxHiResAlternatePath0DD()
{
    return folder(PrefKey::prefNoxHiResAlternatePath0DD);
}

qint16 Preferences::getPrefSearchPathMethodTag()
{
    return qint16(store().integerValue(PrefKey::prefSearchPathMethodTag));
}

qint16 Preferences::getPrefSearchPathMethodTagDD()
{
    return qint16(store().integerValue(PrefKey::prefSearchPathMethodTagDD));
}

bool Preferences::getPrefAlwaysSearchOriginalPath()
{
    // True for tags 1 and 3: clearing the bit of value 2 must leave exactly 1.
    return (getPrefSearchPathMethodTag() & ~2) == 1;
}

bool Preferences::getPrefDoUseNoxHiResAlternatePath1()
{
    // True for tags 2 and 3: clearing the bit of value 1 must leave exactly 2.
    return (getPrefSearchPathMethodTag() & ~1) == 2;
}

bool Preferences::getPrefFormBaseIdFromFileName()
{
    return store().boolValue(PrefKey::prefFormBaseIdFromFileName);
}

qint64 Preferences::getDaysToSaveLogs()
{
    const qint64 stored = store().integerValue(PrefKey::prefDaysToSaveLogs);
    qint64 days = stored;
    // Examples: absent or 0 gives 14, 2 gives 3, 120 gives 90, and 30 stays 30.
    if (!store().hasValue(PrefKey::prefDaysToSaveLogs) || stored < 1)
        days = kDefaultDaysToSaveLogs;
    else if (stored < kMinDaysToSaveLogs)
        days = kMinDaysToSaveLogs;
    else if (stored > kMaxDaysToSaveLogs)
        days = kMaxDaysToSaveLogs;
    // A corrected value is stored back, and an absent key gets its value written, so after this
    // call the store holds the days in use.
    if (days != stored || !store().hasValue(PrefKey::prefDaysToSaveLogs))
        store().setValue(PrefKey::prefDaysToSaveLogs, days);
    Log::inside("Preferences", "getDaysToSaveLogs", QStringLiteral("daysToSaveLogs = %1").arg(days));
    return days;
}

double Preferences::positiveOr(QLatin1String key, double fallback)
{
    const double v = store().doubleValue(key);
    // Zero and negative values fall back: 0 gives 500 for an upload time-out and 60 for a request
    // time-out.
    return v > 0 ? v : fallback;
}

double Preferences::getUploadTimeOut()
{
    return positiveOr(PrefKey::prefUploadTimeOut, kDefaultUploadTimeOut);
}

double Preferences::getUploadTimeOutVideo()
{
    return positiveOr(PrefKey::prefUploadTimeOutVideo, kDefaultUploadTimeOut);
}

double Preferences::getURLRequestTimeout()
{
    return positiveOr(PrefKey::prefURLRequestTimeout, kDefaultURLRequestTimeout);
}

bool Preferences::getDoRedirectNSLog()
{
    return store().boolValue(PrefKey::prefDoRedirectNSLog);
}

bool Preferences::getKeepUploadLedger()
{
    // On unless turned off: an absent key keeps the ledger, and only a stored false stops it.
    return !store().hasValue(PrefKey::prefKeepUploadLedger) || store().boolValue(PrefKey::prefKeepUploadLedger);
}
