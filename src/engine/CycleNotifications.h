#pragma once

#include "net/UploadNotificationNames.h"

#include <QString>

// Names of the notifications that carry the upload cycle from one step to the
// next on NotificationCenter::defaultCenter(), and the keys of their user
// info that the cycle itself defines.
namespace CycleNotifications {
// The four that carry one upload to the request controller and back.
using UploadNotificationNames::kUploadStart;
using UploadNotificationNames::kUploadDone;
using UploadNotificationNames::kUploadSuccess;
using UploadNotificationNames::kUploadFail;

inline const QString kScanFolder = QStringLiteral("ScanFolderNotification");
inline const QString kPrepareUploadStart = QStringLiteral("PrepareUploadStartNotification");
inline const QString kCleanUpAfterUpload = QStringLiteral("CleanUpAfterUploadNotification");
inline const QString kCleanUpAfterCompleteLoop = QStringLiteral("CleanUpAfterCompleteLoop");
inline const QString kRetrigger = QStringLiteral("RetriggerNotification");
inline const QString kWatcherStarted = QStringLiteral("WatcherStarted");
inline const QString kWatcherItemChanged = QStringLiteral("WatcherItemChanged");
inline const QString kUploadProcessPaused = QStringLiteral("UploadProcessPaused");
inline const QString kUpdateProgressWindow = QStringLiteral("UpdateProgressWindowNotification");
inline const QString kStatusInfo = QStringLiteral("ArdoUploaderStatusInfoNotification");

// "ArdoUploaderStatusInfoNotification"
inline const QString kStatusKey = QStringLiteral("status");
inline const QString kCountRemainingKey = QStringLiteral("countremaining");
inline const QString kStatusUploading = QStringLiteral("uploading");
inline const QString kStatusPaused = QStringLiteral("paused");
inline const QString kStatusResumed = QStringLiteral("resumed");
inline const QString kStatusWaitingToPause = QStringLiteral("waitingtopause");
inline const QString kStatusError = QStringLiteral("error");

// The retrigger request handed to the timer.
inline const QString kIntervalInSeconds = QStringLiteral("intervalInSeconds");
inline const QString kAutoSynchronize = QStringLiteral("autoSynchronize");
inline const QString kMessage = QStringLiteral("message");
inline const QString kMesgIsError = QStringLiteral("mesgIsError");

// "UpdateProgressWindowNotification"
inline const QString kCallbackStatusField = QStringLiteral("ibFTPCallbackStatusField");
inline const QString kUploadNameField = QStringLiteral("ibFtpUploadNameField");
inline const QString kUploadFileStatusField = QStringLiteral("ibUploadFileStatusField");

// "WatcherStarted"
inline const QString kRunLoopKey = QStringLiteral("CFRunLoopRef");
} // namespace CycleNotifications
