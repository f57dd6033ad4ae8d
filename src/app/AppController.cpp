#include "AppController.h"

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
#include "files/ZAI_FileManager.h"
#include "log/MessageLog.h"
#include "log/UploadLedger.h"
#include "net/HttpController.h"
#include "net/UploadNotificationNames.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {
const char *const kClass = "AppController";
// Empty source folders go at launch once they are this old.
constexpr qint32 kSourceFolderDaysOld = 3;
}

AppController::AppController(StatusView *view, QObject *parent)
    : QObject(parent), fView(view)
{
    // A controller starts from the launch state, also after an earlier one
    // quit in the same process.
    CycleFlags::shared().reset();
    ThreadRegistry::shared().reopen();
    PreferenceStore &store = PreferenceStore::standard();
    PredecessorPreferences::copyOldFtpPrefs(store);
    fLoginSets = std::make_unique<LoginSets>(store);
    LoginSets::clickedOnOptionalDomainPopup(store); // the main service address of this launch
    LoginSets::fillMissingLoginSets(store);
    PreferenceRegistration::applyLaunchTimeValues(store);

    // Order matters: the outcome handlers observe success and failure before
    // anyone else, and the scan must observe before the first start.
    fCycle = std::make_unique<UploadCycle>(view);
    fLedger = std::make_unique<UploadLedgerRecorder>(&UploadLedger::standard());
    fScanner = std::make_unique<FolderScanner>(*fCycle, &PendingMoves::standard());
    fScanner->setLedger(fLedger.get());
    fScanner->startObserving();
    fOutcomes = std::make_unique<UploadOutcomeHandler>(fCycle.get(), &PendingMoves::standard(), fLedger.get());
    fHttpController = std::make_unique<HttpController>();
}

AppController::~AppController()
{
    if (fScanner)
        fScanner->stopObserving();
    // The request controller goes first: it may still post an outcome.
    fHttpController.reset();
    fOutcomes.reset();
    fScanner.reset();
    fCycle.reset();
}

void AppController::initialize()
{
    Log::line(QStringLiteral("=================================================================="));
    PreferenceRegistration::setupFactoryDefaults();
}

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

void AppController::applicationWillFinishLaunching()
{
    Log::inside(kClass, "applicationWillFinishLaunching:");
    MessageLog::InitLog();
    MessageLog::LogMessage(QStringLiteral("applicationWillFinishLaunching"));
    const Bundle &bundle = Bundle::mainBundle();
    MessageLog::LogMessage(QStringLiteral("%1 Version is [%2]").arg(bundle.name(), bundle.shortVersion()));
    MessageLog::LogMessage(QStringLiteral("Copyright Info is [%1]").arg(ZALogFileManager::getCopyrightInfo()));
    runLaunchCleanups();
}

void AppController::runLaunchCleanups(const QDateTime &now)
{
    const QString source = Preferences::getLocalSourceUploadFolder();
    for (int pass = 0; pass < 2; ++pass)
        ZAI_FileManager::deleteOLDFolderIfEmpty(source, false, kSourceFolderDaysOld, now);
    doSetupDeleteOldPhotosThread();
}

void AppController::doSetupDeleteOldPhotosThread()
{
    OldPhotoCleanup::Options options;
    options.progress = fCleanupProgress;
    options.protectedFolders = OldPhotoCleanup::foldersOutsideTheMirror();
    options.shouldStop = [] { return ThreadRegistry::shared().isShuttingDown(); };
    ThreadRegistry::shared().detach(QStringLiteral("doSetupDeleteOldPhotosThread"), [options]() mutable {
        options.now = QDateTime::currentDateTime();
        OldPhotoCleanup::runLaunchPasses(options);
    });
}

int AppController::ibDeleteLocalFtpFolderIfEmpty()
{
    Log::inside(kClass, "ibDeleteLocalFtpFolderIfEmpty:");
    return deleteEmptySourceFolders(fCleanupProgress);
}

int AppController::deleteEmptySourceFolders(CleanupProgress *progress)
{
    const QString source = Preferences::getLocalSourceUploadFolder();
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

void AppController::applicationDidFinishLaunching(bool armAutoStart)
{
    Log::inside(kClass, "applicationDidFinishLaunching:");
    MessageLog::LogMessage(QStringLiteral("applicationDidFinishLaunching"));
    if (!armAutoStart)
        return;
    if (!Preferences::getAutoStartUploadAtStartup()) {
        Log::line(QStringLiteral("Will autoResynchronizeAtStartup is FALSE..."));
        fView->setCallbackStatus(QStringLiteral("Automatic start is off: set prefAutoStartUploadAtStartup, or start with --start-now"), false);
        return;
    }
    Log::line(QStringLiteral("Will autoResynchronizeAtStartup is TRUE..."));
    const int delayMs = Preferences::getPrefShowWindowAtStartup() ? 30000 : 10000;
    fView->setCallbackStatus(QStringLiteral("Starting automatically in %1 seconds...").arg(delayMs / 1000), false);
    QTimer::singleShot(delayMs, this, [this] { startNow(); });
}

bool AppController::startNow()
{
    if (fQuitting)
        return false;
    if (fCycle->ibUserClickedOnSynchronize())
        return true;
    fCycle->retryRefusedStartLater();
    return false;
}

void AppController::applicationWillTerminate(int graceMs)
{
    if (fQuitting)
        return;
    fQuitting = true;
    Log::inside(kClass, "applicationWillTerminate:");
    MessageLog::LogMessage(QStringLiteral("applicationShouldTerminate"));
    fCycle->prepareToQuit();
    if (!fHttpController->isExchangeInFlight()) {
        finishQuit();
        return;
    }
    // Let the item in flight end (its outcome moves it or leaves it for a
    // retry); past the grace time it is cancelled and stays in the source.
    Log::line(QStringLiteral("Telling Thread to Stop - as soon as possible"));
    fCycle->forceProcessToPause();
    auto *grace = new QTimer(this);
    grace->setSingleShot(true);
    connect(grace, &QTimer::timeout, this, [this] {
        Log::line(QStringLiteral("Inside %1 => applicationWillTerminate:... the upload in flight did not end in time: cancelled, the picture stays in the source folder").arg(QLatin1String(kClass)));
        fHttpController->cancelExchange();
    });
    grace->start(graceMs);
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
    if (!ThreadRegistry::shared().shutdown(15000))
        Log::line(QStringLiteral("Inside %1 => applicationWillTerminate:... %2 worker thread(s) still running")
                      .arg(QLatin1String(kClass)).arg(ThreadRegistry::shared().running()));
    deleteEmptySourceFoldersAtQuit();
    PreferenceStore::standard().synchronize();
    MessageLog::myNSLog(QStringLiteral("applicationWillTerminate - DONE!"));
    MessageLog::CloseLog();
    emit quitFinished();
}
