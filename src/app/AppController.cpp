#include "AppController.h"

#include "config/LoginSets.h"
#include "config/PredecessorPreferences.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "engine/CycleFlags.h"
#include "engine/FolderScanner.h"
#include "engine/PendingMoves.h"
#include "engine/StatusView.h"
#include "engine/UploadCycle.h"
#include "engine/UploadOutcomeHandler.h"
#include "net/HttpController.h"
#include "net/UploadNotificationNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
const char *const kClass = "AppController";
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
    fScanner = std::make_unique<FolderScanner>(*fCycle, &PendingMoves::standard());
    fScanner->startObserving();
    fOutcomes = std::make_unique<UploadOutcomeHandler>(fCycle.get(), &PendingMoves::standard());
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

void AppController::applicationDidFinishLaunching(bool armAutoStart)
{
    Log::inside(kClass, "applicationDidFinishLaunching:");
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
    PreferenceStore::standard().synchronize();
    Log::line(QStringLiteral("applicationWillTerminate - DONE!"));
    emit quitFinished();
}
