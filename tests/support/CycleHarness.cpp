/*
 * Builds and tears down a full application controller inside a test. launch() resets the shared
 * cycle flags and thread registry, zeroes the counters, subscribes to the cycle's notifications
 * with the harness as owner, and runs the launch steps. quit() asks the controller to terminate,
 * waits for its quitFinished signal, destroys it and drops every observer the harness added. The
 * counters are atomics and the status list is guarded by a mutex because the cycle posts from
 * worker threads. Preferences go through the standard store and are set before launch.
 */
#include "CycleHarness.h"

#include "support/EventFolder.h"

#include "app/AppController.h"
#include "config/PreferenceRegistration.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QTest>

#include <mutex>

using namespace CycleNotifications;

namespace {
void initializeOnce()
{
    // A function-local flag, so factory defaults are registered once per process however many
    // harnesses are made.
    static bool done = false;
    if (done)
        return;
    done = true;
    PreferenceRegistration::setupFactoryDefaults();
}
} // namespace

CycleHarness::CycleHarness()
{
    initializeOnce();
}

CycleHarness::~CycleHarness()
{
    quit();
}

QVariantMap CycleHarness::eventPreferences(const EventFolder &event)
{
    // Waits and time-outs of a few seconds keep cycle tests short; uploads continue after
    // failures.
    QVariantMap prefs{
        {QStringLiteral("prefLocalSourceUploadFolder"), event.source()},
        {QStringLiteral("prefLocalMasterMirrorSiteFolder"), event.mirror()},
        {QStringLiteral("userLoginName"), QStringLiteral("galashop")},
        {QStringLiteral("userLoginPassword"), QStringLiteral("gala123")},
        {QStringLiteral("userEnteredEventName"), QStringLiteral("Spring Gala")},
        {QStringLiteral("prefSortSourceFolderTag"), 1},
        {QStringLiteral("prefDoContinueAfterFailedUpload"), true},
        {QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 3.0},
        {QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs"), 4.0},
        {QStringLiteral("prefSecondsBetweenScans"), 6.0},
        {QStringLiteral("prefAutoSynchronize"), true},
        {QStringLiteral("prefUploadTimeOut"), 5.0},
        {QStringLiteral("prefUploadTimeOutVideo"), 5.0},
        {QStringLiteral("prefURLRequestTimeout"), 5.0},
    };
    // Fills login sets 1 to 4 with the same values as the unnumbered set.
    for (int set = 1; set <= 4; ++set) {
        prefs.insert(QStringLiteral("userLoginName%1").arg(set), QStringLiteral("galashop"));
        prefs.insert(QStringLiteral("userLoginPassword%1").arg(set), QStringLiteral("gala123"));
        prefs.insert(QStringLiteral("userEnteredEventName%1").arg(set), QStringLiteral("Spring Gala"));
    }
    return prefs;
}

void CycleHarness::usePreferences(const QVariantMap &preferences)
{
    PreferenceStore &store = PreferenceStore::standard();
    // The keys are taken as a list up front, so removing entries does not disturb the loop.
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
    store.setValues(preferences);
}

AppController *CycleHarness::launch()
{
    // A second launch first ends the previous controller.
    quit();
    CycleFlags::shared().reset();
    ThreadRegistry::shared().reopen();
    fOutcomes = 0;
    fIdleEndings = 0;
    {
        std::lock_guard locker(fMutex);
        fStatusInfo.clear();
    }
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Success and failure each count as one outcome.
    center.addObserver(this, kUploadSuccess, [this](const Notification &) { ++fOutcomes; });
    center.addObserver(this, kUploadFail, [this](const Notification &) { ++fOutcomes; });
    center.addObserver(this, kCleanUpAfterCompleteLoop, [this](const Notification &) { ++fIdleEndings; });
    // Status posts arrive on worker threads, so the list is appended under the mutex.
    center.addObserver(this, kStatusInfo, [this](const Notification &n) {
        std::lock_guard locker(fMutex);
        fStatusInfo << n.userInfo.value(kStatusKey).toString();
    });
    // The view is made first and handed to the controller by raw pointer; quit() destroys the
    // controller before the next launch replaces the view.
    fView = std::make_unique<RecordingStatusView>();
    fController = std::make_unique<AppController>(fView.get());
    fQuitFinished = false;
    // Set from the signal, including when the controller quits by itself.
    QObject::connect(fController.get(), &AppController::quitFinished, [this] { fQuitFinished = true; });
    // The launch up to the point where a pass may start; no automatic
    // start, crash agent or relaunch is armed.
    fController->awakeFromNib();
    fController->applicationWillFinishLaunching();
    return fController.get();
}

void CycleHarness::quit()
{
    if (!fController)
        return;
    // A controller that quit by itself (a relaunch) has finished already.
    if (!fQuitFinished) {
        fController->applicationWillTerminate(3000);
        // Waits up to 20 seconds while processing events, since quitting completes through queued
        // work.
        if (!QTest::qWaitFor([this] { return fQuitFinished; }, 20000))
            qWarning("CycleHarness: the controller did not finish quitting in time");
    }
    fController.reset();
    // Removes all four observers at once, as each was added with this harness as owner.
    NotificationCenter::defaultCenter().removeObserver(this);
    // Queued work of the old controller (timers, status posts) dies with it.
    QTest::qWait(10);
    // Reset again after the old controller's queued work has run, so the next launch starts from
    // the launch state.
    ThreadRegistry::shared().reopen();
    CycleFlags::shared().reset();
}

UploadCycle *CycleHarness::cycle() const
{
    return fController ? fController->cycle() : nullptr;
}

QStringList CycleHarness::statusInfo() const
{
    std::lock_guard locker(fMutex);
    // Returns a copy taken under the lock.
    return fStatusInfo;
}

std::optional<RecordingStatusView::Line> CycleHarness::callbackLine(const QString &text) const
{
    // Searched from the newest line back, so the last match wins.
    const QList<RecordingStatusView::Line> lines = fView->callbackHistory();
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->text.contains(text))
            return *it;
    return std::nullopt;
}

QString CycleHarness::transcript() const
{
    if (!fView)
        return QString();
    QStringList out;
    for (const RecordingStatusView::Line &line : fView->callbackHistory())
        out << QStringLiteral("callback%1: %2").arg(line.isError ? QStringLiteral(" (red)") : QString(), line.text);
    for (const QString &line : fView->uploadHistory())
        out << QStringLiteral("upload: ") + line;
    return out.join(QLatin1Char('\n'));
}
