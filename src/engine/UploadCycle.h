#pragma once

#include "engine/ScanHost.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PostedWork;
class FolderWatcher;
class QTimer;
class StatusView;

// The endless upload cycle: start, scan for one item, prepare and start its
// upload, hand its outcome to the outcome handlers, wait, start again. Every
// hand-over is a named notification on the default center; heavy steps run
// on detached threads; the retrigger timer and all status lines live on the
// main thread (the thread this object belongs to).
class UploadCycle : public QObject, public ScanHost
{
    Q_OBJECT
public:
    explicit UploadCycle(StatusView *view, QObject *parent = nullptr);
    ~UploadCycle() override;

    // --- starting -------------------------------------------------------
    // The start operation for the source folder at path.
    bool applicationOpenFile(const QString &path);
    // Detaches a thread that waits for a start in progress, then starts a
    // pass over the source-folder preference.
    void openFileOnMainThread() override;
    // An empty sourcePath means the source-folder preference.
    bool validateUserInfoBeforeUploading(const QString &sourcePath = QString());
    // Both answer whether a pass was asked for (false: refused or busy).
    bool ibUserClickedOnSynchronize();
    bool ibClickedOnSynchronizeAgain();
    // A start refused for invalid folders is tried again after the scan
    // interval, with the reason in the status line: an unattended station
    // must go on by itself once the folder (a disk, a share) is back.
    void retryRefusedStartLater();

    // --- pause, resume, preferences ---------------------------------------
    void ibClickedOnHalt();
    void doHandlePauseResumeButtonAsResume();
    void forceProcessToPause();
    void ibClickedOnOpenPref();
    // What opening the preferences does (the settings window); without one
    // the request is only logged.
    void setPreferencesOpener(std::function<void()> opener);
    // Whether the main upload window is on screen (the preferences then wait
    // for the item in flight).
    void setProgressPanelVisible(bool visible);

    // --- waiting and the retrigger timer ----------------------------------
    void doWaitBeforeNextJobInThread(QVariantMap record);
    void doSetupRetriggerTimer(const std::optional<QVariantMap> &request);
    void doSetupRetriggerTimerOnMainThread() override;
    void doSetupRetriggerTimerOnMainThread(const QVariantMap &request) override;
    void cancelRetriggerTimerOnMainThread();
    void cancelRetriggerTimer();
    void doAutoResynchronize(const QVariantMap &userInfo);
    bool isRetriggerTimerArmed() const;
    int retriggerIntervalMs() const;

    // --- status lines (any thread; forwarded to the main thread) ------------
    void ibUpdateFTPCallbackStatusTextField(const QString &text, bool isError) override;
    void ibUpdateFTPCallbackStatusTextField(const QString &text);
    void ibUpdateUploadStatusTextField(const QString &text) override;
    void ibUpdateFileNameField(const QString &text) override;
    // Posts "ArdoUploaderStatusInfoNotification" after delayMs on the main thread.
    void postStatusInfoLater(const QString &status, int delayMs = 100);

    // --- the login and event name of a pass ------------------------------
    void getCurrentLoginInfo();
    void getUserEnteredEventName();
    QString currentUserName() const override;
    QString currentPassword() const override;
    QString currentEventName() const override;
    QString rootFolder() const;

    // Starts the source folder's watcher on its own thread, once per process;
    // later calls only log. The watch follows the source-folder setting.
    void doWatchFolderInThread(const QString &folder) override;
    FolderWatcher &folderWatcher() const { return *fWatcher; }

    // Stops the timer and refuses further starts (quitting).
    void prepareToQuit();

    // --- notification handlers -------------------------------------------
    void handleNotification_PrepareUploadStart(const Notification &note);
    void handleNotification_UploadStart(const Notification &note);
    void handleNotification_UploadDone(const Notification &note);
    void handleNotification_CleanUpAfterUpload(const Notification &note);
    void handleNotification_CleanUpAfterCompleteLoop(const Notification &note);
    void handleNotification_Retrigger(const Notification &note);
    void handleNotification_WatcherStarted(const Notification &note);
    void handleNotification_WatcherItemChanged(const Notification &note);
    void handleNotification_UploadProcessPaused(const Notification &note);
    void handleNotification_UpdateProgressWindow(const Notification &note);

    // The retry text of the wait before the next job, e.g.
    // "\nWill Try Again in  1.50 minute(s) (12:00:00 2026-12-12)".
    static QString retryText(double waitSeconds, const QDateTime &now);
    // The crash-restart agent's property list, never a source folder.
    static QString crashAgentPlistPath();

private:
    void observe(const QString &name, void (UploadCycle::*handler)(const Notification &));
    void onMainThread(std::function<void()> work, int delayMs = 0);
    bool isMainThread() const;
    void openPreferencesPanel();
    void doWaitForUploadProcessToEndInThread();
    QString sourceFolderPreference() const;
    void handleSourceFolderSetting(const QString &key);
    void watchMissingSourceFolder();

    StatusView *fView;
    QTimer *fRepeatTimer = nullptr;
    PostedWork *fPosted = nullptr;   // work for the main thread, in order
    QVariantMap fRepeatTimerInfo;
    std::function<void()> fPreferencesOpener;
    bool fProgressPanelVisible = false;
    std::atomic<bool> fQuitting{false};
    // Until when watcher changes do not start a pass (after a failure's wait
    // was armed); 0: they do.
    std::atomic<qint64> fHoldWatcherUntilMs{0};

    mutable std::mutex fFieldsMutex;
    QString fCurUserName;
    QString fCurPassword;
    std::optional<QString> fCurEventName; // none until an event name has been read
    QString fRootFolder;
    QString fLastRefusal;

    std::unique_ptr<FolderWatcher> fWatcher;
    quintptr fWatcherRunLoop = 0; // the running watcher, under the thread lock
};
