#pragma once

#include "orders/OrderCheckReport.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class OrderProgress;

// Schedules the two order checks beside the upload cycle. Each check runs
// on a worker thread of its own (its requests are synchronous there), so the
// upload cycle is never held up by one; each is guarded by its own running
// flag, set and cleared on the main thread, so that checks of one kind never
// overlap; and each finished check arms a one-shot main-thread timer for the
// next, spaced from the end of one check to the start of the next. A check
// whose switch is off schedules nothing until the next launch.
class OrderChecks : public QObject
{
    Q_OBJECT
public:
    // The windows (or console lines) of the two checks; either may be null.
    OrderChecks(OrderProgress *hiResWindow, OrderProgress *downloadWindow, QObject *parent = nullptr);
    // Waits for a check still running (quitting ends it within moments).
    ~OrderChecks() override;

    // The windows may be given after construction, before the first check.
    void setWindows(OrderProgress *hiResWindow, OrderProgress *downloadWindow);

    // Both checks, once, at launch.
    void startOrderChecks();

    void doQueryAndUploadHiResProcessNew();
    void setupQueryAndUploadHiResProcess();
    void doQueryAndUploadDigitalDownloadProcessNEW();
    void setupQueryAndUploadDigitalDownloadProcess();

    bool isHiResCheckRunning() const { return fHiResRunning; }
    bool isDigitalDownloadCheckRunning() const { return fDownloadRunning; }
    // Seconds to the next check: minutes x 60, an hour when unset, 10
    // seconds when zero or less, a week at most.
    static int delaySeconds(const std::optional<double> &minutes);
    // Milliseconds the digital-download check waits between orders (tests).
    void setPauseBetweenOrdersMs(int ms) { fPauseBetweenOrdersMs = ms; }

signals:
    void hiResCheckFinished(const OrderCheckReport &report);
    void digitalDownloadCheckFinished(const OrderCheckReport &report);

private:
    template <typename Work, typename Done>
    void runOnWorker(const QString &name, Work work, Done done);
    void finishHiResCheck(const OrderCheckReport &report);
    void finishDigitalDownloadCheck(const OrderCheckReport &report);

    OrderProgress *fHiResWindow;
    OrderProgress *fDownloadWindow;
    bool fHiResRunning = false;
    bool fDownloadRunning = false;
    QTimer fHiResTimer;
    QTimer fDownloadTimer;
    int fPauseBetweenOrdersMs = 3000;
    // Shared with the workers, which may still look at it as the object goes.
    std::shared_ptr<std::atomic<bool>> fStopping = std::make_shared<std::atomic<bool>>(false);
    std::mutex fWorkersMutex;
    std::condition_variable fWorkersDone;
    int fWorkers = 0;
};
