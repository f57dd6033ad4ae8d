/*
 * Runs the station from launch to quit. A launch either stops early (refused, on stand-by, or
 * handed to a station already running) or runs initialize, awakeFromNib, will-finish, the launch
 * documents and did-finish in that order, building the upload cycle, scanner, outcome handler,
 * request controller, order checks, notifications, scripting and status item. Delayed work goes
 * through later(), whose timers are tracked so a quit can stop them. Every quit, whether from the
 * menu, a script or a relaunch, goes through terminate and applicationWillTerminate. That path
 * pauses the cycle, waits up to a grace time for an upload in flight, then has finishQuit join
 * workers, save preferences and release the lock and bus name. The constructor resets the
 * process-wide CycleFlags and ThreadRegistry.
 */
#include "AppController.h"

#include "app/AppRelaunch.h"
#include "app/AppShell.h"
#include "app/ArdoNSUserNotificationManager.h"
#include "app/DistributedNotifications.h"
#include "app/ScriptingService.h"
#include "ctl/StationClient.h"
#include "app/StationStatus.h"
#include "app/statusitem/ArdoStatusMenuHandler.h"
#include "app/CrashAgentStandby.h"
#include "app/CrashLaunchAgent.h"
#include "app/DailyRelaunch.h"
#include "app/InstanceGuard.h"
#include "config/LoginSets.h"
#include "config/PredecessorPreferences.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "engine/CycleFlags.h"
#include "engine/FolderScanner.h"
#include "engine/OldPhotoCleanup.h"
#include "engine/PendingMoves.h"
#include "engine/StatusView.h"
#include "engine/UploadCycle.h"
#include "engine/UploadLedgerRecorder.h"
#include "engine/UploadOutcomeHandler.h"
#include "files/CleanupProgress.h"
#include "files/StaleMoveTemporaries.h"
#include "files/ZAI_FileManager.h"
#include "log/MessageLog.h"
#include "log/UploadLedger.h"
#include "net/HttpController.h"
#include "orders/OrderChecks.h"
#include "platform/Bundle.h"
#include "platform/FrontProgram.h"
#include "platform/BundleScript.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadRegistry.h"

#include "StationInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

namespace {
// Class name passed to every Log::inside and Log::line call made here.
const char *const kClass = "AppController";
// Empty source folders go at launch once they are this old.
constexpr qint32 kSourceFolderDaysOld = 3;
// How long a later launch waits for the running station's answer.
constexpr int kHandOverTimeoutMs = 5000;
// The argument a crash-agent launch carries; carriedArguments drops it, so a relaunch does not
// pass for a crash-agent launch.
const QString kFromCrashAgent = QStringLiteral("-fromcrashagent");
// Posted by the status item's quit-and-relaunch action and observed in
// observeApplicationNotifications, which relaunches from a queued call.
const QString kQuitRelaunchNotification = QStringLiteral("QuitRelaunchNotification");
// Posted by the status item's show action; its observer reopens the progress panel when neither
// the login nor the progress panel is visible.
const QString kShowAppAgainNotification = QStringLiteral("ShowAppAgainNotification");

// Set at launch when there is a login panel; the first activation after the
// launch clears it (main thread only).
bool gDidLaunchApp = false;

// Compares against the crash agent's property-list path without regard to case, so that path is
// never carried into a relaunch command.
bool isCrashAgentPath(const QString &path)
{
    return path.compare(CrashLaunchAgent::pathToCrashLaunchAgentPlist(), Qt::CaseInsensitive) == 0;
}
} // namespace

// Without a shell the controller makes and owns one. Order checks start with no progress windows;
// setOrderProgress hands them in later.
AppController::AppController(StatusView *view, AppShell *shell, QObject *parent)
    : QObject(parent), fView(view), fShell(shell), fInstanceGuard(std::make_unique<InstanceGuard>()),
      fDailyRelaunch(std::make_unique<DailyRelaunch>())
{
    if (!fShell) {
        fOwnShell = std::make_unique<AppShell>();
        fShell = fOwnShell.get();
    }
    // A controller starts from the launch state, also after an earlier one
    // quit in the same process.
    CycleFlags::shared().reset();
    // finishQuit shuts the registry down, so a second controller in the same process reopens it
    // before it detaches threads again.
    ThreadRegistry::shared().reopen();
    fOrderChecks = std::make_unique<OrderChecks>(nullptr, nullptr);
}

// The scanner and the outcome handler are built on the cycle, so both are released before it, and
// the observers are removed early so no notification reaches a half-destroyed controller.
AppController::~AppController()
{
    fOrderChecks.reset(); // waits for a check still running
    NotificationCenter::defaultCenter().removeObserver(this);
    if (fScanner)
        fScanner->stopObserving();
    // The request controller goes first: it may still post an outcome.
    fHttpController.reset();
    fOutcomes.reset();
    fScanner.reset();
    fCycle.reset();
}

// Each step is kept in fLaunchSteps, logged and signalled, which lets a caller check the order in
// which the launch steps ran.
void AppController::step(const char *name, const QString &detail)
{
    fLaunchSteps << QString::fromLatin1(name);
    Log::inside(kClass, name, detail);
    emit stepTaken(QString::fromLatin1(name));
}

// Runs work once after delayMs on the main thread. The timer stays in fLaterSteps until it fires,
// so applicationWillTerminate can stop every pending one; a timer that fires while quitting is
// dropped without running. name is kept as a pointer and must outlive the timer, as each caller's
// string literal does.
void AppController::later(int delayMs, const char *name, std::function<void()> work)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, name, work = std::move(work)] {
        fLaterSteps.removeOne(timer);
        timer->deleteLater();
        if (fQuitting)
            return;
        step(name);
        work();
    });
    fLaterSteps << timer;
    timer->start(delayMs);
}

// ================================================================== launch

AppController::LaunchOutcome AppController::launch()
{
    // A refused, stand-by or handed-over launch returns before any setup; otherwise the launch
    // stages run in the order a desktop application receives them.
    const LaunchOutcome instance = checkForDuplicateRunningInstances();
    if (instance != LaunchOutcome::Launched)
        return instance;
    initialize();
    if (fOptions.fromCrashAgent) {
        Log::line(QStringLiteral("GOT RElaunched from crashagent....."));
        fView->setCallbackStatus(QStringLiteral("Started again by the crash-restart agent"), false);
    }
    awakeFromNib();
    applicationWillFinishLaunching();
    openLaunchDocuments();
    applicationDidFinishLaunching();
    return LaunchOutcome::Launched;
}

// ---------------------------------------------------- class initialisation

AppController::LaunchOutcome AppController::checkForDuplicateRunningInstances()
{
    step("checkForDuplicateRunningInstances");
    // A station started by a standby carries its mark only for this check.
    const bool startedByStandby = qEnvironmentVariableIsSet(CrashAgentStandby::kStartedByStandby);
    qunsetenv(CrashAgentStandby::kStartedByStandby);
    switch (fInstanceGuard->claim()) {
    case InstanceGuard::Claim::Acquired:
        return LaunchOutcome::Launched;
    case InstanceGuard::Claim::Unusable:
        QTextStream(stderr) << "ardo-veridevuzare: " << fInstanceGuard->problem()
                            << "; the station does not start without it\n";
        return LaunchOutcome::Refused;
    case InstanceGuard::Claim::HeldByAnother:
        break;
    }
    // A crash-agent launch that finds another station running stands by instead of asking that
    // station to come forward, unless a standby started it.
    if (fOptions.fromCrashAgent && !startedByStandby)
        return LaunchOutcome::StandBy;
    Log::line(QStringLiteral("Inside %1 => checkForDuplicateRunningInstances...Another Instance of this app is already running...")
                  .arg(QLatin1String(kClass)));
    handOverToTheRunningStation();
    return LaunchOutcome::HandedOver;
}

void AppController::handOverToTheRunningStation()
{
    QTextStream err(stderr);
    err << "ardo-veridevuzare: another instance is already running (pid " << fInstanceGuard->holderPid();
    // The host is named only when the lock holder gave one and it is not this machine.
    if (fInstanceGuard->holderHost() != QSysInfo::machineHostName() && !fInstanceGuard->holderHost().isEmpty())
        err << " on " << fInstanceGuard->holderHost();
    // The station may still be early in its launch, before its name is on
    // the bus.
    StationClient::waitForStation(kHandOverTimeoutMs);
    QString error;
    QStringList documents;
    // Documents are made absolute here because the running station would resolve relative paths
    // against its own working directory.
    for (const QString &document : std::as_const(fOptions.documents))
        documents << QFileInfo(document).absoluteFilePath();
    // When no connection is made, error holds the reason from connect; a failed Activate replaces
    // it with the reply's message, and both cases end with the advice below.
    if (const std::unique_ptr<StationInterface> station = StationClient::connect(&error)) {
        QDBusPendingReply<> reply = station->Activate(documents);
        reply.waitForFinished();
        if (!reply.isError()) {
            err << "); it was asked to come forward\n";
            return;
        }
        error = reply.error().message();
    }
    err << ") but did not answer (" << error << "); quit it first, or delete " << InstanceGuard::lockPath()
        << " if no station runs\n";
}

void AppController::initialize()
{
    step("initialize");
    Log::line(QStringLiteral("=================================================================="));
    fShell->registerValueTransformers();
    // Factory defaults are set up before setupLogging reads the redirection setting and the number
    // of days to keep logs.
    PreferenceRegistration::setupFactoryDefaults();
    fLogSetup = setupLogging();
    emit initialized();
}

// Without log redirection the returned Setup is default-constructed; old logs are deleted in both
// cases.
ZALogFileManager::Setup AppController::setupLogging(const QDateTime &now)
{
    ZALogFileManager::Setup setup;
    if (Preferences::getDoRedirectNSLog())
        setup = ZALogFileManager::setupLogFile(now);
    else
        Log::line(QStringLiteral("Inside %1 => initialize...prefDoRedirectNSLog is NO: log lines stay on the standard error")
                      .arg(QLatin1String(kClass)));
    deleteOldLogs(now);
    return setup;
}

void AppController::deleteOldLogs(const QDateTime &now)
{
    // The cut-off is now minus the kept days in seconds, e.g. 7 days gives 604800 seconds earlier.
    // The first pass has no source path and includes subfolders; the second covers myConsole files
    // in ~/Documents without subfolders.
    const QDateTime cutOff = now.addSecs(-Preferences::getDaysToSaveLogs() * 86400);
    Log::line(QStringLiteral("Checking for Old Log Files to Delete..."));
    ZALogFileManager::deleteOldLogsWithOptions({{ZALogFileManager::kDeleteSubDirectory, true},
                                                {ZALogFileManager::kDeleteImmediately, true},
                                                {ZALogFileManager::kBeforeDate, cutOff}},
                                               now);
    Log::line(QStringLiteral("Checking for Old Log Files to Delete...Done."));
    Log::line(QStringLiteral("Checking for Old \"myConsole.Log\" Files to Delete..."));
    ZALogFileManager::deleteOldLogsWithOptions({{ZALogFileManager::kSourcePath, QStringLiteral("~/Documents")},
                                                {ZALogFileManager::kBaseName, QStringLiteral("myConsole")},
                                                {ZALogFileManager::kDeleteSubDirectory, false},
                                                {ZALogFileManager::kDeleteImmediately, true},
                                                {ZALogFileManager::kBeforeDate, cutOff}},
                                               now);
    Log::line(QStringLiteral("Checking for Old \"myConsole.Log\" Files to Delete...Done."));
}

// ------------------------------------------------------------ awakeFromNib

void AppController::awakeFromNib()
{
    step("awakeFromNib");
    PreferenceStore &store = PreferenceStore::standard();
    // Movie upload is switched off at every launch, whatever was stored.
    store.setValue(PrefKey::prefUploadMovie, false);
    createCycle();
    observeApplicationNotifications();
    const SystemInfo system;
    fSystemVersion = QStringLiteral("v%1 (%2)").arg(system.systemVersion(), SystemInfo::machineArchitecture());
    // Old FTP settings are copied before LoginSets is built from the same store.
    PredecessorPreferences::copyOldFtpPrefs(store);
    // From here on the current login follows login set 1.
    fLoginSets = std::make_unique<LoginSets>(store);
    fShell->awakeFromNib(Preferences::getNoxFuseAction(), store.boolValue(PrefKey::prefDisableCmdQ));
    // The main service address of this launch, before the login sets are filled.
    LoginSets::clickedOnOptionalDomainPopup(store);
}

void AppController::createCycle()
{
    // Order matters: the outcome handlers observe success and failure before
    // anyone else, and the scan must observe before the first start.
    fCycle = std::make_unique<UploadCycle>(fView);
    fLedger = std::make_unique<UploadLedgerRecorder>(&UploadLedger::standard());
    // The scanner and the outcome handler share the one ledger recorder and the standard
    // pending-move list, and both refer to the cycle, which is why it is made first.
    fScanner = std::make_unique<FolderScanner>(*fCycle, &PendingMoves::standard());
    fScanner->setLedger(fLedger.get());
    fScanner->startObserving();
    fOutcomes = std::make_unique<UploadOutcomeHandler>(fCycle.get(), &PendingMoves::standard(), fLedger.get());
}

void AppController::observeApplicationNotifications()
{
    // The cycle's own notifications are observed by the cycle's objects;
    // these two are the application's.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kQuitRelaunchNotification, [this](const Notification &note) {
        // An empty userInfo becomes a null QVariant. The relaunch runs from a queued call, after
        // the posting code has returned, rather than inside the notification dispatch.
        const QVariant parameter = note.userInfo.isEmpty() ? QVariant() : QVariant(note.userInfo);
        QMetaObject::invokeMethod(this, [this, parameter] { forceRelaunchApp(parameter); }, Qt::QueuedConnection);
    });
    center.addObserver(this, kShowAppAgainNotification, [this](const Notification &) {
        QMetaObject::invokeMethod(this, [this] {
            if (!fShell->isLoginOrProgressPanelVisible())
                fShell->showProgressPanelAgain();
        }, Qt::QueuedConnection);
    });
}

// ------------------------------------------------- will-finish-launching

void AppController::applicationWillFinishLaunching()
{
    step("applicationWillFinishLaunching");
    // The message log opens first, so the later launch messages reach it.
    MessageLog::InitLog();
    MessageLog::LogMessage(QStringLiteral("applicationWillFinishLaunching"));
    startUserNotificationManager();
    observeEmailerNotification();
    fUserClickedAbort = false;
    fCycle->cancelRetriggerTimer();
    showVersionAndCopyright();
    // A launch that opens the login panel marks itself, so the first activation afterwards does
    // not also open the settings panel.
    if (fShell->openLoginPanel())
        gDidLaunchApp = true;
    fShell->setFolderTooltips(Preferences::getLocalSourceUploadFolder(), Preferences::getLocalMasterMirrorSiteFolder());
    installScriptingHandlers();
    runLaunchCleanups();
    startOrderChecks();
    // The request controller reports its progress to this controller. It exists only from here on,
    // which is why applicationWillTerminate checks it before asking about an exchange in flight.
    fHttpController = std::make_unique<HttpController>();
    fHttpController->setFProgressDelegate(this);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefHideDebugFuseActions, true);
    LoginSets::fillMissingLoginSets(store);
    if (store.boolValue(PrefKey::prefHideAppAfterLaunch))
        later(fTimings.hideAfterWillFinishMs, "hideApplication", [this] { fShell->hideApplication(); });
}

void AppController::showVersionAndCopyright()
{
    const Bundle &bundle = Bundle::mainBundle();
    // A missing short version shows a fixed placeholder text instead of an empty string.
    const QString version = bundle.shortVersion().isEmpty() ? QStringLiteral("Unknown CFBundleShortVersionString")
                                                            : bundle.shortVersion();
    const QString copyright = ZALogFileManager::getCopyrightInfo();
    fShell->showVersion(QStringLiteral("Version: ") + version, copyright, fSystemVersion);
    MessageLog::LogMessage(QStringLiteral("%1 Version is [%2]").arg(bundle.name(), version));
    MessageLog::LogMessage(QStringLiteral("Copyright Info is [%1]").arg(copyright));
}

void AppController::setOrderProgress(OrderProgress *hiRes, OrderProgress *downloads)
{
    fOrderChecks->setWindows(hiRes, downloads);
}

void AppController::startOrderChecks()
{
    fOrderChecks->startOrderChecks();
}

void AppController::runLaunchCleanups(const QDateTime &now)
{
    const QString source = Preferences::getLocalSourceUploadFolder();
    for (int pass = 0; pass < 2; ++pass)
        ZAI_FileManager::deleteOLDFolderIfEmpty(source, false, kSourceFolderDaysOld, now);
    removeStaleMoveCopies(now);
    doSetupDeleteOldPhotosThread();
}

void AppController::removeStaleMoveCopies(const QDateTime &launchedAt)
{
    // Before any upload of this launch: a copy made before now is one a
    // killed station left. The walk of a large mirror runs off the main thread.
    const QStringList roots{Preferences::getLocalMasterMirrorSiteFolder(), Preferences::getLocalProblemUploadFolder()};
    // The roots are copied into the worker, and the stop check lets a shutdown end a long walk
    // early.
    ThreadRegistry::shared().detach(QStringLiteral("removeStaleMoveCopies"), [roots, launchedAt] {
        for (const QString &root : roots)
            StaleMoveTemporaries::removeUnder(root, launchedAt, [] { return ThreadRegistry::shared().isShuttingDown(); });
    });
}

void AppController::doSetupDeleteOldPhotosThread()
{
    OldPhotoCleanup::Options options;
    options.progress = fCleanupProgress;
    options.protectedFolders = OldPhotoCleanup::foldersOutsideTheMirror();
    options.shouldStop = [] { return ThreadRegistry::shared().isShuttingDown(); };
    // The lambda is mutable so it can set now on its own copy of the options: the cut-off time is
    // taken when the thread runs, not when it is scheduled.
    ThreadRegistry::shared().detach(QStringLiteral("doSetupDeleteOldPhotosThread"), [options]() mutable {
        options.now = QDateTime::currentDateTime();
        OldPhotoCleanup::runLaunchPasses(options);
    });
}

// ----------------------------------------------------- documents handed over

void AppController::openLaunchDocuments()
{
    // Each launch document goes through applicationOpenFile; whether the cycle accepts it is not
    // checked here.
    for (const QString &document : fOptions.documents)
        applicationOpenFile(document);
}

bool AppController::applicationOpenFile(const QString &path)
{
    // The crash agent's own file is refused by the start operation itself.
    return fCycle && fCycle->applicationOpenFile(QFileInfo(path).absoluteFilePath());
}

// -------------------------------------------------- did-finish-launching

void AppController::applicationDidFinishLaunching()
{
    step("applicationDidFinishLaunching");
    MessageLog::LogMessage(QStringLiteral("applicationDidFinishLaunching"));
    setUpStatusItem();
    // Automatic start is armed only when the event name is confirmed or no prompt is configured.
    if (confirmEventNameAtStartup())
        armAutomaticStart();
    fShell->observeWindowNotifications();
    // The two hides count from the same moment, however long removing an
    // old crash agent takes in between.
    QElapsedTimer since;
    since.start();
    PreferenceStore &store = PreferenceStore::standard();
    if (store.boolValue(PrefKey::prefHideAppAfterLaunch))
        later(fTimings.hideAfterDidFinishMs, "hideApplication", [this] { fShell->hideApplication(); });
    reinstallCrashAgentLater();
    fDailyRelaunch->performDailyAutoRelaunch([this] {
        step("performDailyAutoRelaunch:");
        relaunchApp();
    });
    // The delay left is the configured one minus the time since the first hide was scheduled,
    // floored at zero. For example, 5000 ms configured and 1200 ms spent removing the old crash
    // agent leaves 3800 ms.
    later(qMax(0, fTimings.hideProgressPanelMs - int(since.elapsed())), "hideProgressPanel", [this] { fShell->hideProgressPanel(); });
}

bool AppController::confirmEventNameAtStartup()
{
    PreferenceStore &store = PreferenceStore::standard();
    if (!store.boolValue(PrefKey::prefPromptEventNameAtStartup))
        return true;
    const QString stored = store.stringValue(PrefKey::userEnteredEventName);
    const QString eventName = stored.trimmed();
    // The trimmed name is written back only when trimming changed it and a value was stored. For
    // example, " Gala " is saved as "Gala", while a name that was never set stays unset.
    if (eventName != stored && !stored.isNull())
        store.setValue(PrefKey::userEnteredEventName, eventName);
    // A refused name means the user wants to change it, so the caller arms no automatic start.
    if (fShell->confirmEventName(eventName))
        return true;
    Log::inside(kClass, "applicationDidFinishLaunching:", QStringLiteral(" the event name is to be changed: no automatic start"));
    return false;
}

void AppController::armAutomaticStart()
{
    if (fOptions.startNow)
        return; // the runner starts a pass at once instead
    if (!Preferences::getAutoStartUploadAtStartup()) {
        Log::line(QStringLiteral("Will autoResynchronizeAtStartup is FALSE..."));
        fView->setCallbackStatus(QStringLiteral("Automatic start is off: set prefAutoStartUploadAtStartup, or start with --start-now"), false);
        return;
    }
    Log::line(QStringLiteral("Will autoResynchronizeAtStartup is TRUE..."));
    const bool withWindow = Preferences::getPrefShowWindowAtStartup();
    // The longer delay applies when the window shows at startup.
    const int delayMs = withWindow ? fTimings.autoStartWithWindowMs : fTimings.autoStartMs;
    fView->setCallbackStatus(QStringLiteral("Starting automatically in %1 seconds...").arg(withWindow ? 30 : 10), false);
    later(delayMs, "ibUserClickedOnSynchronize:", [this] { startNow(); });
}

void AppController::reinstallCrashAgentLater()
{
    // An agent left by an earlier run goes now, also when the setting is
    // off; the new one comes once the launch has settled.
    fCrashAgent = std::make_unique<CrashLaunchAgent>(fShell, applicationCommand());
    fCrashAgent->unloadLaunchCrashAgentPlist();
    later(fTimings.crashAgentReinstallMs, "setLaunchCrashAgenPlist", [this] {
        fCrashAgent->setLaunchCrashAgenPlist();
    });
}

bool AppController::startNow()
{
    if (fQuitting || !fCycle)
        return false;
    // Returns true when the cycle took the start. A refused start is handed to the cycle to retry
    // later and reported as false, as is any call while quitting or before the cycle exists.
    if (fCycle->ibUserClickedOnSynchronize())
        return true;
    fCycle->retryRefusedStartLater();
    return false;
}

// ------------------------------------------------------------- activation

void AppController::applicationWillBecomeActive()
{
    // Activation opens a panel only with hide-after-launch. The first activation after a launch
    // that opened the login panel is swallowed; later ones open the settings unless the login or
    // progress panel is up.
    if (!PreferenceStore::standard().boolValue(PrefKey::prefHideAppAfterLaunch))
        return;
    if (gDidLaunchApp) {
        gDidLaunchApp = false;
        return;
    }
    if (!fShell->isLoginOrProgressPanelVisible())
        fShell->openSettingsPanel();
}

bool AppController::applicationShouldHandleReopen()
{
    Log::inside(kClass, "applicationShouldHandleReopen:hasVisibleWindows:",
                QStringLiteral(" process [%1] arguments [%2] host [%3]")
                    .arg(QCoreApplication::applicationName(), QCoreApplication::arguments().join(QLatin1Char(' ')),
                         QSysInfo::machineHostName()));
    if (QCoreApplication::arguments().contains(kFromCrashAgent))
        Log::line(QStringLiteral("GOT RElaunched from crashagent....."));
    // Reopen is always accepted; the crash-agent argument is only logged.
    return true;
}

// ---------------------------------------------------- empty source folders

int AppController::ibDeleteLocalFtpFolderIfEmpty()
{
    Log::inside(kClass, "ibDeleteLocalFtpFolderIfEmpty:");
    return deleteEmptySourceFolders(fCleanupProgress);
}

int AppController::deleteEmptySourceFolders(CleanupProgress *progress)
{
    const QString source = Preferences::getLocalSourceUploadFolder();
    // With no source folder, or a path that is not a folder, nothing is deleted and no progress
    // opens; progress may be null. The count of deleted folders is returned.
    if (source.isEmpty() || !QFileInfo(source).isDir())
        return 0;
    if (progress)
        progress->open(QStringLiteral("Deleting Empty Folders in the Source Upload Folder:"));
    const EmptyFolderCleaner::Counts counts = ZAI_FileManager::deleteFolderIfEmpty(source, true, std::nullopt, progress);
    if (progress)
        progress->close(QStringLiteral("empty folders: %1 deleted, %2 kept (the source folder's own subfolders stay)")
                                    .arg(counts.deleted).arg(counts.kept));
    return counts.deleted;
}

void AppController::deleteEmptySourceFoldersAtQuit()
{
    if (Preferences::getPrefDeleteEmptyFtpFolders())
        ibDeleteLocalFtpFolderIfEmpty();
}

// ================================================================== quit

void AppController::ibClickedOnQuit()
{
    step("ibClickedOnQuit:");
    MessageLog::LogMessage(QStringLiteral("ibClickedOnQuit"));
    // The abort mark is set and the login sheet ended before terminate runs with the default grace
    // time.
    fUserClickedAbort = true;
    fShell->endLoginSheet();
    terminate();
}

bool AppController::applicationShouldTerminate()
{
    MessageLog::LogMessage(QStringLiteral("applicationShouldTerminate"));
    Log::line(QStringLiteral("applicationShouldTerminate: => TerminateResponse is [NSTerminateNow]"));
    return true;
}

void AppController::terminate(int graceMs)
{
    // A second call while quitting does nothing.
    if (fQuitting || !applicationShouldTerminate())
        return;
    applicationWillTerminate(graceMs);
}

void AppController::applicationWillTerminate(int graceMs)
{
    if (fQuitting)
        return;
    // fQuitting is set before anything else, so every later() timer, startNow and relaunch that
    // fires during the quit backs out.
    fQuitting = true;
    step("applicationWillTerminate");
    for (QTimer *timer : std::as_const(fLaterSteps))
        timer->stop();
    fDailyRelaunch->cancel();
    if (fCrashAgent)
        fCrashAgent->unloadLaunchCrashAgentPlist();
    stopObservingDistributedNotifications();
    tearDownUserNotificationManager();
    if (fCycle)
        fCycle->prepareToQuit();
    // Whether an exchange is in flight is read once, after the cycle is told to prepare. Either a
    // started upload process or an exchange in flight pauses the cycle.
    const bool inFlight = fHttpController && fHttpController->isExchangeInFlight();
    if (fCycle && (CycleFlags::shared().startedUploadProcess() || inFlight)) {
        Log::line(QStringLiteral("Telling Thread to Stop - as soon as possible"));
        fCycle->forceProcessToPause();
    }
    // With nothing in flight, the quit finishes within this call.
    if (!inFlight) {
        finishQuit();
        return;
    }
    // Let the item in flight end (its outcome moves it or leaves it for a
    // retry); past the grace time it is cancelled and stays in the source.
    auto *grace = new QTimer(this);
    grace->setSingleShot(true);
    connect(grace, &QTimer::timeout, this, [this] {
        Log::line(QStringLiteral("Inside %1 => applicationWillTerminate:... the upload in flight did not end in time: cancelled, the picture stays in the source folder").arg(QLatin1String(kClass)));
        fHttpController->cancelExchange();
    });
    grace->start(graceMs);
    // The poll checks every 50 ms and finishes the quit as soon as no exchange is in flight. For
    // example, a 10000 ms grace allows about 200 checks before the cancel.
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll, grace] {
        if (fHttpController->isExchangeInFlight())
            return;
        poll->stop();
        grace->stop();
        finishQuit();
    });
    poll->start(50);
}

void AppController::finishQuit()
{
    // Workers get up to 15 s to end; the quit goes on even if some still run, after logging how
    // many.
    if (!ThreadRegistry::shared().shutdown(15000))
        Log::line(QStringLiteral("Inside %1 => applicationWillTerminate:... %2 worker thread(s) still running")
                      .arg(QLatin1String(kClass)).arg(ThreadRegistry::shared().running()));
    deleteEmptySourceFoldersAtQuit();
    PreferenceStore::standard().synchronize();
    MessageLog::myNSLog(QStringLiteral("applicationWillTerminate - DONE!"));
    MessageLog::CloseLog();
    // Released before the process ends: a relaunched station may already
    // be waiting for them.
    if (fScripting)
        fScripting->removeFromBus();
    fInstanceGuard->release();
    emit quitFinished();
}

// ============================================================== relaunch

QStringList AppController::carriedArguments() const
{
    // Launch arguments minus the crash-agent flag and the agent's property-list path, so a
    // relaunch starts as a plain launch.
    QStringList carried;
    for (const QString &argument : fOptions.arguments)
        if (argument != kFromCrashAgent && !isCrashAgentPath(argument))
            carried << argument;
    return carried;
}

QStringList AppController::applicationCommand() const
{
    return QStringList{FrontProgram::filePath()} + carriedArguments();
}

void AppController::relaunchApp(const QVariant &parameter)
{
    // A map parameter is logged by its keys joined with commas, anything else by its string form.
    Log::inside(kClass, "relaunchApp:", QStringLiteral(" [%1]").arg(parameter.toMap().isEmpty() ? parameter.toString()
                                                                                                  : QStringList(parameter.toMap().keys()).join(QLatin1Char(','))));
    doRelaunch(parameter);
}

void AppController::forceRelaunchApp(const QVariant &parameter)
{
    Log::inside(kClass, "forceRelaunchApp:", QStringLiteral(" [%1]").arg(parameter.toMap().value(QStringLiteral("sender")).toString()));
    doRelaunch(parameter);
}

bool AppController::canRelaunchApp() const
{
    // Relaunch is offered only while not quitting and when a path for the relaunch helper is
    // found.
    return !fQuitting && !BundleScript::pathOf(AppRelaunch::kHelper).isEmpty();
}

bool AppController::relaunchApp(const QVariantMap &info)
{
    relaunchApp(QVariant(info));
    // The result is fRelaunching, which stays true once any relaunch of this controller has been
    // started.
    return fRelaunching;
}

bool AppController::doRelaunch(const QVariant &parameter)
{
    if (fQuitting)
        return false;
    // The quit mark is set before the helper runs and taken back when it fails, so a failed
    // relaunch leaves the station running as it was.
    fGotAEQuitApplication = true;
    QString problem;
    if (!AppRelaunch::relaunch(parameter, FrontProgram::filePath(), carriedArguments(), &problem)) {
        fGotAEQuitApplication = false;
        Log::console(QStringLiteral("the relaunch cannot be done (%1): the station keeps running").arg(problem));
        return false;
    }
    fRelaunching = true;
    MessageLog::LogMessage(QStringLiteral("relaunching"));
    fView->setCallbackStatus(QStringLiteral("Relaunching: the station quits and starts again"), false);
    terminate();
    return true;
}

// ======================================================= the desktop shell

void AppController::startUserNotificationManager()
{
    // The notification centre is made first because it is passed to the manager; the manager sends
    // the start notice and then starts its timer.
    fNotificationCentre = std::make_unique<FreedesktopNotifications>(ArdoNSUserNotificationManager::getAppName());
    fArdoNSUserNotificationMgr = std::make_unique<ArdoNSUserNotificationManager>(fNotificationCentre.get(),
                                                                                 PreferenceStore::standard());
    fArdoNSUserNotificationMgr->sendStartupNSUserNotification();
    fArdoNSUserNotificationMgr->startTimer();
}

void AppController::observeEmailerNotification()
{
    fDistributedNotifications = std::make_unique<DistributedNotifications>();
    fDistributedNotifications->observe();
}

void AppController::installScriptingHandlers()
{
    // StationStatus is made here, during will-finish, so setUpStatusItem in did-finish finds it to
    // connect to the status item.
    fStationStatus = std::make_unique<StationStatus>();
    ScriptingService::Actions actions;
    // A start resumes a paused cycle; a pause pauses an idle cycle too (the
    // next timer would otherwise start a pass) and never resumes one.
    actions.synchronizeAgain = [this] {
        if (fQuitting || !fCycle)
            return;
        if (CycleFlags::shared().didHaltProcess())
            fCycle->ibClickedOnHalt();
        else
            fCycle->ibClickedOnSynchronizeAgain();
    };
    actions.pause = [this] {
        // A pause acts only when the cycle is neither halted nor about to halt, so a repeated
        // pause never toggles ibClickedOnHalt back into a resume.
        if (fCycle && !CycleFlags::shared().didHaltProcess() && !CycleFlags::shared().wantsToHaltProcess())
            fCycle->ibClickedOnHalt();
    };
    actions.quit = [this] {
        // A scripted quit marks itself as such, then takes the same path as the menu's quit.
        fGotAEQuitApplication = true;
        ibClickedOnQuit();
    };
    actions.relaunch = [this] { forceRelaunchApp(QVariantMap{{QStringLiteral("sender"), QStringLiteral("relaunch command")}}); };
    actions.activate = [this](const QStringList &documents) { activateWithOptions(documents); };
    fScripting = std::make_unique<ScriptingService>(std::move(actions), fStationStatus.get());
    fScripting->setupForAppleEventsForThisApp();
}

void AppController::activateWithOptions(const QStringList &documents)
{
    Log::inside(kClass, "activateWithOptions:", QStringLiteral(" asked by a later launch"));
    // A later launch gets the same handling as a reopen, then the window comes forward and the
    // documents it passed are opened.
    applicationWillBecomeActive();
    applicationShouldHandleReopen();
    fShell->comeForward();
    for (const QString &document : documents)
        applicationOpenFile(document);
}

void AppController::setUpStatusItem()
{
    ArdoStatusMenuHandler::Actions actions;
    actions.show = [this] {
        fShell->comeForward();
        // Show brings the window forward at once; the posted notification reopens the progress
        // panel from a queued call.
        NotificationCenter::defaultCenter().post(kShowAppAgainNotification);
    };
    actions.hide = [this] { fShell->hideApplication(); };
    actions.quitAndRelaunch = [] { NotificationCenter::defaultCenter().post(kQuitRelaunchNotification); };
    actions.quit = [this] { ibClickedOnQuit(); };
    actions.canRelaunch = [this] { return canRelaunchApp(); };
    myStatusMenuHandler = std::make_unique<ArdoStatusMenuHandler>(std::move(actions));
    // Changes of the station status feed the status item's remaining count when the status exists.
    if (fStationStatus)
        connect(fStationStatus.get(), &StationStatus::statusChanged, myStatusMenuHandler.get(),
                &ArdoStatusMenuHandler::handleItemsRemaining);
    myStatusMenuHandler->setupStatusMenuStuffSwift();
}

void AppController::stopObservingDistributedNotifications()
{
    if (fDistributedNotifications)
        fDistributedNotifications->stopObserving();
}

void AppController::tearDownUserNotificationManager()
{
    if (fArdoNSUserNotificationMgr)
        fArdoNSUserNotificationMgr->tearDown();
    // The manager is released after its tear-down, so it is gone before the quit finishes.
    fArdoNSUserNotificationMgr.reset();
}
