#pragma once

#include "log/ZALogFileManager.h"
#include "net/HttpProgressDelegate.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class AppShell;
class ArdoNSUserNotificationManager;
class ArdoStatusMenuHandler;
class CleanupProgress;
class DistributedNotifications;
class ScriptingService;
class StationStatus;
class UserNotificationCentre;
class CrashLaunchAgent;
class DailyRelaunch;
class FolderScanner;
class HttpController;
class InstanceGuard;
class LoginSets;
class StatusView;
class UploadCycle;
class OrderChecks;
class OrderProgress;
class UploadLedgerRecorder;
class UploadOutcomeHandler;

// The application controller: owns the upload cycle and its collaborators
// (the scan, the request controller, the outcome handlers) and carries the
// life of the process: the launch steps in their order, the automatic
// start, the crash-restart agent, the daily and on-demand relaunch, and the
// orderly quit. The window program and --headless run the same order; what
// concerns the windows goes through an AppShell.
class AppController : public QObject, public HttpProgressDelegate
{
    Q_OBJECT
public:
    struct LaunchOptions {
        QStringList arguments;       // the program's arguments after its name, as given
        QStringList documents;       // paths handed over to open, after will-finish-launching
        bool fromCrashAgent = false; // started by the crash-restart agent ("-fromcrashagent")
        bool startNow = false;       // a pass at once instead of the automatic start
    };
    // The later steps of the launch, after did-finish-launching (tests
    // shorten them).
    struct LaunchTimings {
        int hideAfterWillFinishMs = 100;
        int hideAfterDidFinishMs = 500;
        int hideProgressPanelMs = 400;
        int crashAgentReinstallMs = 3000;
        int autoStartMs = 10000;
        int autoStartWithWindowMs = 30000;
    };
    enum class LaunchOutcome {
        Launched,   // this process is the station
        HandedOver, // another station runs; it was asked to come forward
        StandBy,    // started by the crash agent while the station runs
        Refused,    // the instance lock cannot be used
    };
    // How long the quit lets the upload in flight end before cancelling it.
    static constexpr int kQuitGraceMs = 30000;

    explicit AppController(StatusView *view, AppShell *shell = nullptr, QObject *parent = nullptr);
    ~AppController() override;

    void setLaunchOptions(const LaunchOptions &options) { fOptions = options; }
    void setLaunchTimings(const LaunchTimings &timings) { fTimings = timings; }
    // What cleanup passes show (none: they only log).
    void setCleanupProgress(CleanupProgress *progress) { fCleanupProgress = progress; }

    // The launch, in its order: the class initialisation (the single-instance
    // check first), awakeFromNib, will-finish-launching, the documents handed
    // over, did-finish-launching (which arms the later steps).
    LaunchOutcome launch();

    // --- class initialisation ---------------------------------------------
    LaunchOutcome checkForDuplicateRunningInstances();
    // The separator line, the value transformers, the settings layers, the
    // daily log and the removal of old logs.
    void initialize();
    // The daily log when "prefDoRedirectNSLog" is YES, then the removal of
    // old logs. Answers where the log goes.
    static ZALogFileManager::Setup setupLogging(const QDateTime &now = QDateTime::currentDateTime());
    // The two retention passes of the launch: the log folder (every depth,
    // files named for the application) and "myConsole" files at the top of
    // the documents folder, older than "prefDaysToSaveLogs" days.
    static void deleteOldLogs(const QDateTime &now = QDateTime::currentDateTime());
    ZALogFileManager::Setup logSetup() const { return fLogSetup; }

    // What the two order checks show (none: they only log).
    void setOrderProgress(OrderProgress *hiRes, OrderProgress *downloads);
    // --- the launch steps ---------------------------------------------------
    void awakeFromNib();
    void applicationWillFinishLaunching();
    // The empty folders of the source folder older than 3 days, immediate
    // subfolders included, twice (one level a pass); then the old-photo
    // thread.
    void runLaunchCleanups(const QDateTime &now = QDateTime::currentDateTime());
    // The hi-res and digital-download order checks, each on its own worker
    // thread beside the cycle; each schedules its next run when it ends.
    void startOrderChecks();
    // The old-photo pass and the empty mirror folders, on a thread of their
    // own that quitting waits for.
    void doSetupDeleteOldPhotosThread();
    // Removes the temporary copies that moves of an earlier, killed run left.
    static void removeStaleMoveCopies(const QDateTime &launchedAt);
    // Opening a document: the start operation for a folder; the crash
    // agent's own file starts nothing.
    bool applicationOpenFile(const QString &path);
    void applicationDidFinishLaunching();
    // Starts a pass at once, as the start button does. A start refused for
    // invalid folders is tried again after the scan interval; answers
    // whether the pass began.
    bool startNow();

    // --- activation ---------------------------------------------------------
    void applicationWillBecomeActive();
    bool applicationShouldHandleReopen();

    // --- the empty source folders -------------------------------------------
    // The empty folders of the source folder, its immediate subfolders kept
    // (they are the event's client folders); answers how many went.
    int ibDeleteLocalFtpFolderIfEmpty();
    static int deleteEmptySourceFolders(CleanupProgress *progress);

    // --- quitting -----------------------------------------------------------
    // The Quit command (and the quit event, and a signal to --headless).
    void ibClickedOnQuit();
    bool applicationShouldTerminate();
    // Asks to terminate; the quit steps follow when it is allowed.
    void terminate(int graceMs = kQuitGraceMs);
    // Quits in order: the crash agent removed, no new start, the item in
    // flight finished or cancelled within graceMs, every worker thread
    // ended. Emits quitFinished.
    void applicationWillTerminate(int graceMs = kQuitGraceMs);
    bool isQuitting() const { return fQuitting; }

    // --- relaunching --------------------------------------------------------
    // Quits in order and has this program started again with the same
    // arguments once this process has ended (daily, on demand, after an
    // upload time-out). parameter: nothing, a dictionary ("LSLaunchFlags",
    // "sender") or the sender.
    void relaunchApp(const QVariant &parameter = QVariant());
    void forceRelaunchApp(const QVariant &parameter = QVariant());
    bool isRelaunching() const { return fRelaunching; }
    // The request controller's time-out.
    bool canRelaunchApp() const override;
    bool relaunchApp(const QVariantMap &info) override;

    // The arguments a relaunch or the crash agent starts this program with:
    // these, without the crash agent's marker and document.
    QStringList carriedArguments() const;

    UploadCycle *cycle() const { return fCycle.get(); }
    HttpController *httpController() const { return fHttpController.get(); }
    // Every launch and quit step taken so far, in order, with the delayed
    // ones as they ran.
    QStringList launchSteps() const { return fLaunchSteps; }
    OrderChecks *orderChecks() const { return fOrderChecks.get(); }

signals:
    // The class initialisation is through: the settings and the log are there.
    void initialized();
    // Each launch and quit step as it is taken (the names of launchSteps()).
    void stepTaken(const QString &name);
    void quitFinished();

private:
    void step(const char *name, const QString &detail = QString());
    void later(int delayMs, const char *name, std::function<void()> work);
    void openLaunchDocuments();
    void handOverToTheRunningStation();
    void createCycle();
    void observeApplicationNotifications();
    void showVersionAndCopyright();
    bool confirmEventNameAtStartup();
    void armAutomaticStart();
    void reinstallCrashAgentLater();
    bool doRelaunch(const QVariant &parameter);
    void finishQuit();
    void deleteEmptySourceFoldersAtQuit();
    QStringList applicationCommand() const;

    // The desktop shell: operator notifications, sibling requests, the
    // scripting interface on the session bus, the status item.
    void startUserNotificationManager();
    void observeEmailerNotification();
    void installScriptingHandlers();
    void setUpStatusItem();
    void stopObservingDistributedNotifications();
    void tearDownUserNotificationManager();
    void activateWithOptions(const QStringList &documents);

    StatusView *fView;
    AppShell *fShell;
    std::unique_ptr<AppShell> fOwnShell;
    LaunchOptions fOptions;
    LaunchTimings fTimings;
    std::unique_ptr<InstanceGuard> fInstanceGuard;
    std::unique_ptr<CrashLaunchAgent> fCrashAgent;
    std::unique_ptr<DailyRelaunch> fDailyRelaunch;
    std::unique_ptr<UploadCycle> fCycle;
    std::unique_ptr<FolderScanner> fScanner;
    std::unique_ptr<UploadOutcomeHandler> fOutcomes;
    std::unique_ptr<HttpController> fHttpController;
    std::unique_ptr<LoginSets> fLoginSets;
    std::unique_ptr<UploadLedgerRecorder> fLedger;
    CleanupProgress *fCleanupProgress = nullptr;
    ZALogFileManager::Setup fLogSetup;
    QList<QTimer *> fLaterSteps;
    QStringList fLaunchSteps;
    QString fSystemVersion;
    bool fUserClickedAbort = false;
    bool fGotAEQuitApplication = false;
    bool fRelaunching = false;
    std::unique_ptr<OrderChecks> fOrderChecks;
    std::unique_ptr<UserNotificationCentre> fNotificationCentre;
    std::unique_ptr<ArdoNSUserNotificationManager> fArdoNSUserNotificationMgr;
    std::unique_ptr<DistributedNotifications> fDistributedNotifications;
    std::unique_ptr<StationStatus> fStationStatus;
    std::unique_ptr<ScriptingService> fScripting;
    std::unique_ptr<ArdoStatusMenuHandler> myStatusMenuHandler;
    bool fQuitting = false;
};
