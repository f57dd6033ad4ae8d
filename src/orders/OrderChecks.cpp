/*
 * Runs each order check on a worker thread and brings its report back to the main thread, where
 * the window is closed, the next check is armed and the finished signal goes out. runOnWorker
 * counts live workers under a mutex, and the destructor sets the shared stop flag and then waits
 * for that count to reach zero. A check starts from its timer or from startOrderChecks, is skipped
 * while its switch is off or its running flag is set, and that flag is cleared only in its finish
 * step.
 */
#include "OrderChecks.h"

#include "config/Preferences.h"
#include "net/UploadItemInfoKeys.h"
#include "orders/HttpDigitalDownloadController.h"
#include "orders/HttpHiResController.h"
#include "orders/OrderProgress.h"
#include "platform/Log.h"
#include "platform/ThreadRegistry.h"

#include <algorithm>
#include <mutex>

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "AppController";

void closeWindow(OrderProgress *window, const OrderCheckReport &report)
{
    // A null window only means the summary is not shown; the report still leaves through the
    // finished signal.
    if (window)
        window->close(report.summary());
}

// Arms the timer for the next check of a kind whose switch is on.
void scheduleNext(QTimer &timer, bool switchedOn, const std::optional<double> &minutes, const char *operation)
{
    // With the switch off or the application quitting no timer is armed, so this kind runs again
    // only when its check is called directly.
    if (!switchedOn || ThreadRegistry::shared().isShuttingDown())
        return;
    const int seconds = OrderChecks::delaySeconds(minutes);
    Log::inside(kClass, operation, QStringLiteral("next check in %1 seconds").arg(seconds));
    // delaySeconds caps at a week, 604800 seconds, so 604,800,000 milliseconds still fits in an
    // int.
    timer.start(seconds * 1000);
}
} // namespace

OrderChecks::OrderChecks(OrderProgress *hiResWindow, OrderProgress *downloadWindow, QObject *parent)
    : QObject(parent)
    , fHiResWindow(hiResWindow)
    , fDownloadWindow(downloadWindow)
{
    fHiResTimer.setSingleShot(true);
    fDownloadTimer.setSingleShot(true);
    connect(&fHiResTimer, &QTimer::timeout, this, &OrderChecks::doQueryAndUploadHiResProcessNew);
    connect(&fDownloadTimer, &QTimer::timeout, this, &OrderChecks::doQueryAndUploadDigitalDownloadProcessNEW);
}

OrderChecks::~OrderChecks()
{
    // The flag is set first so that running requests stop and finished workers post nothing; the
    // wait returns once every counted worker has decremented fWorkers.
    fStopping->store(true);
    fHiResTimer.stop();
    fDownloadTimer.stop();
    std::unique_lock locker(fWorkersMutex);
    fWorkersDone.wait(locker, [this] { return fWorkers == 0; });
}

void OrderChecks::setWindows(OrderProgress *hiResWindow, OrderProgress *downloadWindow)
{
    fHiResWindow = hiResWindow;
    fDownloadWindow = downloadWindow;
}

int OrderChecks::delaySeconds(const std::optional<double> &minutes)
{
    if (!minutes)
        return 3600;
    const double seconds = *minutes * 60.0;
    // A week at most: the timer counts milliseconds in an int.
    constexpr double kWeek = 7 * 24 * 3600;
    // For example, 2.5 minutes gives 150 seconds, 0 or -1 gives 10, and 20000 minutes (1.2 million
    // seconds) is cut to 604800.
    return seconds <= 0 ? 10 : int(std::min(seconds, kWeek));
}

void OrderChecks::startOrderChecks()
{
    doQueryAndUploadHiResProcessNew();
    doQueryAndUploadDigitalDownloadProcessNEW();
}

template <typename Work, typename Done>
void OrderChecks::runOnWorker(const QString &name, Work work, Done done)
{
    {
        std::lock_guard locker(fWorkersMutex);
        // Counted before the thread starts, so the destructor cannot stop waiting before the
        // worker has run.
        ++fWorkers;
    }
    // The lambda holds its own pointer to the flag, keeping the flag alive as long as the lambda
    // needs it.
    const std::shared_ptr<std::atomic<bool>> stopping = fStopping;
    const bool started = ThreadRegistry::shared().detach(name, [this, stopping, work, done]() mutable {
        // The check's requests poll the flag through ShouldStop, so the destructor's store cuts a
        // running check short.
        const OrderCheckReport report = work(SynchronousExchange::ShouldStop([stopping] { return stopping->load(); }));
        // One lock covers the stop check, the post and the decrement, so the destructor sees
        // fWorkers drop only after this worker is done with this object.
        std::lock_guard locker(fWorkersMutex);
        // Posted while the object waits for this worker, so it still exists.
        if (!stopping->load())
            QMetaObject::invokeMethod(this, [this, done, report] { (this->*done)(report); }, Qt::QueuedConnection);
        --fWorkers;
        fWorkersDone.notify_all();
    });
    // When the registry refuses the thread, the count is undone and done runs at once on this
    // thread with a problem report, so the running flag is still cleared.
    if (!started) {
        {
            std::lock_guard locker(fWorkersMutex);
            --fWorkers;
        }
        OrderCheckReport report;
        report.problem = QStringLiteral("not started: the application is quitting");
        (this->*done)(report);
    }
}

void OrderChecks::doQueryAndUploadHiResProcessNew()
{
    if (!Preferences::getPrefDoCheckOrders()) {
        Log::inside(kClass, "doQueryAndUploadHiResProcessNew:", QStringLiteral(" Will NOT NOT NOT Check for Nox HiRes Orders"));
        return;
    }
    // Set here and cleared only in finishHiResCheck, so a timer or a second call during a check
    // does nothing.
    if (fHiResRunning) {
        Log::line(QStringLiteral("Already running a thread for %1...").arg(QStringLiteral("doQueryAndUploadHiResProcessNew")));
        return;
    }
    fHiResRunning = true;
    if (fHiResWindow)
        fHiResWindow->open(QStringLiteral("ArdoMaintenanceHiResOrderWindow"),
                           QStringLiteral("Checking Orders for Hi Res Photos New Method"),
                           QStringLiteral("Checking For Orders Requiring Hi Res Photos..."), QStringLiteral("Sending Query...."));
    // The login is read on the main thread and copied into the worker's lambda.
    QVariantMap info{{Key::kEdUser, Preferences::getCurUserLoginName()},
                     {Key::kEdPasswd, Preferences::getCurUserLoginPassword()}};
    OrderProgress *window = fHiResWindow;
    runOnWorker(QStringLiteral("doQueryAndUploadHiResProcessNew"),
                [info, window](const SynchronousExchange::ShouldStop &stop) mutable {
                    HttpHiResController controller(window, {false, stop});
                    return controller.doQueryAndUploadHiResWithInfo(info);
                },
                &OrderChecks::finishHiResCheck);
}

void OrderChecks::finishHiResCheck(const OrderCheckReport &report)
{
    closeWindow(fHiResWindow, report);
    // Armed before the flag is cleared; the gap to the next check runs from the end of this one.
    setupQueryAndUploadHiResProcess();
    fHiResRunning = false;
    emit hiResCheckFinished(report);
}

void OrderChecks::setupQueryAndUploadHiResProcess()
{
    scheduleNext(fHiResTimer, Preferences::getPrefDoCheckOrders(), Preferences::getPrefMinutesForCheckOrders(),
                 "setupQueryAndUploadHiResProcess:");
}

void OrderChecks::doQueryAndUploadDigitalDownloadProcessNEW()
{
    if (!Preferences::getPrefDoCheckOrdersDD())
        return;
    if (fDownloadRunning) {
        Log::line(QStringLiteral("Already running a thread for %1...").arg(QStringLiteral("doQueryAndUploadDigitalDownloadProcessNEW")));
        return;
    }
    fDownloadRunning = true;
    if (fDownloadWindow)
        fDownloadWindow->open(QStringLiteral("ArdoMaintenanceDigitalDownloadWindow"),
                              QStringLiteral("Checking For HiRes Digital Downloads New Method"),
                              QStringLiteral("Checking For HiRes Digital Downloads..."), QStringLiteral("Sending Query...."));
    // refused receives why no account could be read, and the check then ends here through the same
    // finish step, with no worker.
    OrderCheckReport refused;
    const std::optional<QVariantMap> account = HttpDigitalDownloadController::accountFromPreferences(&refused.problem);
    if (!account) {
        finishDigitalDownloadCheck(refused);
        return;
    }
    QVariantMap info = *account;
    OrderProgress *window = fDownloadWindow;
    // Copied so that the worker reads no member of this object.
    const int pause = fPauseBetweenOrdersMs;
    runOnWorker(QStringLiteral("doQueryAndUploadDigitalDownloadProcessNEW"),
                [info, window, pause](const SynchronousExchange::ShouldStop &stop) mutable {
                    HttpDigitalDownloadController controller(window, {false, pause, stop});
                    return controller.doQueryAndUploadHiResWithInfo(info);
                },
                &OrderChecks::finishDigitalDownloadCheck);
}

void OrderChecks::finishDigitalDownloadCheck(const OrderCheckReport &report)
{
    closeWindow(fDownloadWindow, report);
    setupQueryAndUploadDigitalDownloadProcess();
    fDownloadRunning = false;
    emit digitalDownloadCheckFinished(report);
}

void OrderChecks::setupQueryAndUploadDigitalDownloadProcess()
{
    scheduleNext(fDownloadTimer, Preferences::getPrefDoCheckOrdersDD(), Preferences::getPrefMinutesForCheckOrdersDD(),
                 "setupQueryAndUploadDigitalDownloadProcess:");
}
