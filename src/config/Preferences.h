#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariant>

#include <optional>

// Every preference key of the system, named once. Other layers read the store
// with these names (PreferenceStore::standard().boolValue(PrefKey::prefUploadMovie)).
namespace PrefKey {
#define ARDO_PREF_KEY(name) inline constexpr QLatin1String name{#name};
// Folders and their validity flags.
ARDO_PREF_KEY(prefLocalSourceUploadFolder)
ARDO_PREF_KEY(prefLocalMasterMirrorSiteFolder)
ARDO_PREF_KEY(prefIsValidLocalSourceUploadFolder)
ARDO_PREF_KEY(prefIsValidLocalMasterMirrorSiteFolder)
ARDO_PREF_KEY(prefIsValidNoxHiResAlternatePath1)
ARDO_PREF_KEY(prefIsValidNoxHiResAlternatePath1DD)
// The cycle and the launch.
ARDO_PREF_KEY(prefSecondsBetweenScans)
ARDO_PREF_KEY(prefAutoSynchronize)
ARDO_PREF_KEY(prefAutoStartUploadAtStartup)
ARDO_PREF_KEY(prefShowWindowAtStartup)
ARDO_PREF_KEY(prefHideAppAfterLaunch)
ARDO_PREF_KEY(prefPromptEventNameAtStartup)
ARDO_PREF_KEY(prefInstallLaunchCtlForCrash)
ARDO_PREF_KEY(prefLaunchCrashAgentContent)
ARDO_PREF_KEY(prefDisableCmdQ)
ARDO_PREF_KEY(prefDoCopyOldFtpPref)
ARDO_PREF_KEY(prefDoRedirectNSLog)
ARDO_PREF_KEY(prefDaysToSaveLogs)
// Scan and item selection.
ARDO_PREF_KEY(prefUploadMovie)
ARDO_PREF_KEY(prefUploadPriorityItemsFirst)
ARDO_PREF_KEY(prefAllowNonArdoImagesToBeUploaded)
ARDO_PREF_KEY(prefNoMetaDataRequiredArray)
ARDO_PREF_KEY(prefMetaData)
ARDO_PREF_KEY(prefShowPreviewWhenUploading)
ARDO_PREF_KEY(prefEventName)
// Outcomes and cleanup.
ARDO_PREF_KEY(prefDoContinueAfterFailedUpload)
ARDO_PREF_KEY(prefDoContinueAfterFailedUploadSecs)
ARDO_PREF_KEY(prefDoContinueAfterHttp5xxErrorSecs)
ARDO_PREF_KEY(prefDeleteEmptyFtpFolders)
ARDO_PREF_KEY(prefDoUseDeleteOldPhotos)
ARDO_PREF_KEY(prefDaysOldBeforeDeleting)
ARDO_PREF_KEY(prefKeepUploadLedger)
// Service addresses and requests.
ARDO_PREF_KEY(prefNoxURL)
ARDO_PREF_KEY(prefNoxURLNew)
ARDO_PREF_KEY(prefNoxURLDictionary)
ARDO_PREF_KEY(prefOptionalBaseDomainFormat)
ARDO_PREF_KEY(prefOptionalDomainArray)
ARDO_PREF_KEY(prefOptionalDomainTag)
ARDO_PREF_KEY(prefNoxFuseAction)
ARDO_PREF_KEY(prefAppendClientCodeToGroupCode)
ARDO_PREF_KEY(prefUseFQ5AlternateURL)
ARDO_PREF_KEY(prefFQ5AlternateURL)
ARDO_PREF_KEY(prefUploadTimeOut)
ARDO_PREF_KEY(prefUploadTimeOutVideo)
ARDO_PREF_KEY(prefURLRequestTimeout)
ARDO_PREF_KEY(prefDoRelaunchAppOnNoResponseTimeOut)
// Orders.
ARDO_PREF_KEY(prefDoCheckOrders)
ARDO_PREF_KEY(prefMinutesForCheckOrders)
ARDO_PREF_KEY(prefCheckHiResOrderFuseAction)
ARDO_PREF_KEY(prefUploadHiResOrderFuseAction)
ARDO_PREF_KEY(prefSearchOnlyIfEventIdMatches)
ARDO_PREF_KEY(prefHideDebugFuseActions)
ARDO_PREF_KEY(prefDoCheckOrdersDD)
ARDO_PREF_KEY(prefMinutesForCheckOrdersDD)
ARDO_PREF_KEY(prefCheckHiResOrderFuseActionDD)
ARDO_PREF_KEY(prefSearchOnlyIfEventIdMatchesDD)
ARDO_PREF_KEY(prefSearchPathMethodTag)
ARDO_PREF_KEY(prefSearchPathMethodTagDD)
ARDO_PREF_KEY(prefNoxHiResAlternatePath1)
ARDO_PREF_KEY(prefNoxHiResAlternatePath1DD)
ARDO_PREF_KEY(prefNoxHiResAlternatePath0DD)
ARDO_PREF_KEY(prefFormBaseIdFromFileName)
ARDO_PREF_KEY(prefAllowRootVolumeSelections)
ARDO_PREF_KEY(prefAllowRootVolumeSelectionsDD)
// Notifications and the status item.
ARDO_PREF_KEY(prefEnableTimer3)
ARDO_PREF_KEY(prefTimer3RepeatIntervalSecs)
ARDO_PREF_KEY(prefDateOfLastSuccessUpload)
ARDO_PREF_KEY(prefTestPref)
ARDO_PREF_KEY(prefStatusItemIsPopover)
ARDO_PREF_KEY(prefSortSourceFolderTag)
ARDO_PREF_KEY(prefRevealSecureTextField)
ARDO_PREF_KEY(prefUseEventName)
// The desktop: an autostart entry of the session (off unless chosen).
ARDO_PREF_KEY(prefStartAtLogin)
// The current login and the four login sets.
ARDO_PREF_KEY(userLoginName)
ARDO_PREF_KEY(userLoginPassword)
ARDO_PREF_KEY(userEnteredEventName)
ARDO_PREF_KEY(userLoginName1)
ARDO_PREF_KEY(userLoginName2)
ARDO_PREF_KEY(userLoginName3)
ARDO_PREF_KEY(userLoginName4)
ARDO_PREF_KEY(userLoginPassword1)
ARDO_PREF_KEY(userLoginPassword2)
ARDO_PREF_KEY(userLoginPassword3)
ARDO_PREF_KEY(userLoginPassword4)
ARDO_PREF_KEY(userEnteredEventName1)
ARDO_PREF_KEY(userEnteredEventName2)
ARDO_PREF_KEY(userEnteredEventName3)
ARDO_PREF_KEY(userEnteredEventName4)
ARDO_PREF_KEY(userIgnoreEmail2)
ARDO_PREF_KEY(userIgnoreEmail3)
ARDO_PREF_KEY(userIgnoreEmail4)
ARDO_PREF_KEY(userEnteredClientName)
#undef ARDO_PREF_KEY
} // namespace PrefKey

// Typed reads of the most used settings, with the fallbacks the code relies
// on. Class operations only; everything reads PreferenceStore::standard().
// Folder settings may hold a path beginning with "~/" (the factory defaults
// do); the folder getters answer it expanded to the home folder.
class Preferences
{
public:
    Preferences() = delete;

    // Folders. Nothing (a null string) when unset.
    static QString getLocalSourceUploadFolder();
    static QString getLocalMasterMirrorSiteFolder();
    static QString getLocalMasterMirrorSiteErrorFolder(); // mirror + "FAILED-ToBeReloaded"
    static QString getLocalProblemUploadFolder();         // mirror's parent + "Problem Folder"

    static bool getUseEventName(); // the event name is always used
    static bool getPrefShowPreviewWhenUploading();

    // Absent booleans are stored as NO on first read, so the key exists afterwards.
    static bool getPrefDeleteEmptyFtpFolders();
    static bool getDoAutoSynchronize();
    static bool getPrefUseDoDeleteOldPhotos();
    static bool getPrefShowWindowAtStartup();
    static bool getAutoStartUploadAtStartup();

    static QString getCurUserLoginName();
    static QString getCurUserLoginPassword();

    // Nothing when absent (or not a number); the caller applies its fallback.
    static std::optional<double> getPrefSecondsBetweenScans();
    static std::optional<qint64> getPrefDaysOldBeforeDeleting();
    static std::optional<double> getPrefMinutesForCheckOrders();
    static std::optional<double> getPrefMinutesForCheckOrdersDD();

    static QString getNoxFuseAction();
    static bool getPrefDoCheckOrders();
    static bool getPrefDoCheckOrdersDD();
    static QString getPrefCheckHiResOrderFuseAction();
    static QString getPrefCheckHiResOrderFuseActionDD();
    static QString getPrefUploadHiResOrderFuseAction();

    // Base address of the sister site's upload service: the alternate address
    // when "prefUseFQ5AlternateURL" is YES, else the deployment's built-in one.
    static QString getPrefFQ5URL();
    // Base address of the Nox service: "prefNoxURLNew", else "prefNoxURL".
    static QString getPrefNoxURLNewMethod();
    static QString getPrefNoxURL();

    static bool getPrefAllowRootVolumeSelections();
    static bool getPrefAllowRootVolumeSelectionsDD();
    static QString getPrefMetaData();
    static QString getPrefNoxHiResAlternatePath1();
    static QString getPrefNoxHiResAlternatePath1DD();
    static QString getPrefNoxHiResAlternatePath0DD();

    // Search method: 1 original path, 2 alternate path, 3 both.
    static qint16 getPrefSearchPathMethodTag();
    static qint16 getPrefSearchPathMethodTagDD();
    static bool getPrefAlwaysSearchOriginalPath();
    static bool getPrefDoUseNoxHiResAlternatePath1();
    static bool getPrefFormBaseIdFromFileName();

    // 3..90 days, 14 when unset; an out-of-range value is corrected in the store.
    static qint64 getDaysToSaveLogs();
    // Seconds; the fallback when absent or not above 0.
    static double getUploadTimeOut();      // 500
    static double getUploadTimeOutVideo(); // 500
    static double getURLRequestTimeout();  // 60
    static bool getDoRedirectNSLog();
    // Whether every ended upload is written to the upload ledger (YES when absent).
    static bool getKeepUploadLedger();

    // A leading "~" or "~/" expanded to the home folder; other paths unchanged.
    static QString expandTilde(const QString &path);

private:
    static bool boolWithWriteBack(QLatin1String key);
    static std::optional<double> optionalNumber(QLatin1String key);
    static double positiveOr(QLatin1String key, double fallback);
    static QString folder(QLatin1String key);
};
