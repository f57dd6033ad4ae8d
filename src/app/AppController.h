#pragma once

#include "log/ZALogFileManager.h"

#include <QDateTime>
#include <QObject>

#include <memory>

class CleanupProgress;
class FolderScanner;
class HttpController;
class StatusView;
class UploadCycle;
class UploadOutcomeHandler;
class LoginSets;
class UploadLedgerRecorder;

// The application controller: owns the upload cycle and its collaborators
// (the scan, the request controller, the outcome handlers), runs the launch
// steps in their order and the orderly quit.
class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(StatusView *view, QObject *parent = nullptr);
    ~AppController() override;

    // Class initialisation: the settings layers. Runs before anything reads
    // a setting.
    static void initialize();
    // The rest of the class initialisation, once the settings are there:
    // the daily log when "prefDoRedirectNSLog" is YES, then the removal of
    // old logs. Answers where the log goes.
    static ZALogFileManager::Setup setupLogging(const QDateTime &now = QDateTime::currentDateTime());
    // The two retention passes of the launch: the log folder (every depth,
    // files named for the application) and "myConsole" files at the top of
    // the documents folder, older than "prefDaysToSaveLogs" days.
    static void deleteOldLogs(const QDateTime &now = QDateTime::currentDateTime());

    // What cleanup passes show (none: they only log).
    void setCleanupProgress(CleanupProgress *progress) { fCleanupProgress = progress; }
    // The launch steps before the cycle may start: the message log, then
    // the launch cleanups.
    void applicationWillFinishLaunching();
    // The empty folders of the source folder older than 3 days, immediate
    // subfolders included, twice (one level a pass); then the old-photo
    // thread.
    void runLaunchCleanups(const QDateTime &now = QDateTime::currentDateTime());
    // The old-photo pass and the empty mirror folders, on a thread of their
    // own that quitting waits for.
    void doSetupDeleteOldPhotosThread();
    // The empty folders of the source folder, its immediate subfolders kept
    // (they are the event's client folders); answers how many went.
    int ibDeleteLocalFtpFolderIfEmpty();
    static int deleteEmptySourceFolders(CleanupProgress *progress);

    // The launch steps that apply without windows; armAutoStart says
    // whether the automatic start is scheduled (after 10 or 30 seconds).
    void applicationDidFinishLaunching(bool armAutoStart);
    // Starts a pass at once, as the start button does. A start refused for
    // invalid folders is tried again after the scan interval; answers
    // whether the pass began.
    bool startNow();

    // Quits in order: no new start, the item in flight finished or cancelled
    // within graceMs, every worker thread ended. Emits quitFinished.
    void applicationWillTerminate(int graceMs);

    UploadCycle *cycle() const { return fCycle.get(); }

signals:
    void quitFinished();

private:
    void finishQuit();
    void deleteEmptySourceFoldersAtQuit();

    StatusView *fView;
    std::unique_ptr<UploadCycle> fCycle;
    std::unique_ptr<FolderScanner> fScanner;
    std::unique_ptr<UploadOutcomeHandler> fOutcomes;
    std::unique_ptr<HttpController> fHttpController;
    std::unique_ptr<LoginSets> fLoginSets;
    std::unique_ptr<UploadLedgerRecorder> fLedger;
    CleanupProgress *fCleanupProgress = nullptr;
    bool fQuitting = false;
};
