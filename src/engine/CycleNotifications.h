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
// With a message: the next trigger date follows it on a line of its own.
inline const QString kAppendNextDate = QStringLiteral("appendNextTriggerDate");

// Posted by a scan that ends without an item (and by a start refused for its
// folders), on the thread that ends it: what the pass found in the source
// folder, so that nobody has to read the folder again to tell "empty" from
// "waiting" from "could not be read". A batch run decides its exit from it.
inline const QString kScanPassEnded = QStringLiteral("ScanPassEndedNotification");
inline const QString kPassStopped = QStringLiteral("stopped");          // bool: the pass could not run
inline const QString kPassStartRefused = QStringLiteral("startRefused"); // bool: the folders are not usable
inline const QString kPassReason = QStringLiteral("reason");            // string: what the status line says
inline const QString kPassPicturesLeft = QStringLiteral("picturesLeft"); // int: pictures still in the source
inline const QString kPassOtherFilesLeft = QStringLiteral("otherFilesLeft"); // int: movies and other files
inline const QString kPassErrors = QStringLiteral("errors");            // string list: what could not be read
inline const QString kPassUnmoved = QStringLiteral("unmoved");          // int: uploaded, waiting for their move
inline const QString kPassSettling = QStringLiteral("settling");        // bool: a picture is ready in seconds

// Added to the record by the success handler when the uploaded picture could
// not leave the source folder: the wait before the next job is then a
// failure's, not the one second of a success, so a full or unplugged mirror
// disk does not make the station upload the same picture every second.
inline const QString kItemNotMoved = QStringLiteral("localItemNotMoved");
// The stamp of the picture (FileStamp) when the scan handed it on: a picture
// that is another file, or has other contents, by the time its upload ended
// was not what the service received, and is not moved.
inline const QString kItemStamp = QStringLiteral("localItemStamp");

// "UpdateProgressWindowNotification"
inline const QString kCallbackStatusField = QStringLiteral("ibFTPCallbackStatusField");
inline const QString kUploadNameField = QStringLiteral("ibFtpUploadNameField");
inline const QString kUploadFileStatusField = QStringLiteral("ibUploadFileStatusField");

// "WatcherStarted": the value identifies the running watcher.
inline const QString kRunLoopKey = QStringLiteral("CFRunLoopRef");

// Posted by the folder watcher, on its thread, whenever what it sees of the
// source folder changes: all of it, none (missing or gone), or part (out of
// watches); and when events were lost.
inline const QString kWatcherHealth = QStringLiteral("WatcherHealthNotification");
inline const QString kWatcherState = QStringLiteral("state");     // one of the states below
inline const QString kWatcherFolder = QStringLiteral("folder");   // the watched folder
inline const QString kWatcherWatches = QStringLiteral("watches"); // int: watches in place
inline const QString kWatcherMessage = QStringLiteral("message"); // what the log says
inline const QString kWatcherWatching = QStringLiteral("watching");
inline const QString kWatcherFolderMissing = QStringLiteral("folderMissing");
inline const QString kWatcherFolderGone = QStringLiteral("folderGone");
inline const QString kWatcherOverflow = QStringLiteral("overflow");
inline const QString kWatcherWatchLimit = QStringLiteral("watchLimit");
inline const QString kWatcherFailed = QStringLiteral("failed");
} // namespace CycleNotifications
