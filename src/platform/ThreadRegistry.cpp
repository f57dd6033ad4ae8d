#include "ThreadRegistry.h"

#include "Log.h"

#include <chrono>
#include <thread>

namespace {
// Waits until done() holds or ms have passed (a negative ms waits for as long
// as it takes); answers done().
template <typename Done>
bool waitUntil(std::condition_variable &changed, std::unique_lock<std::mutex> &locker, int ms, Done done)
{
    if (ms < 0) {
        changed.wait(locker, done);
        return true;
    }
    return changed.wait_for(locker, std::chrono::milliseconds(ms), done);
}
} // namespace

ThreadRegistry &ThreadRegistry::shared()
{
    // Never destroyed: a detached thread that ends while the process exits
    // still takes the lock and wakes the waiters.
    static ThreadRegistry *registry = new ThreadRegistry;
    return *registry;
}

bool ThreadRegistry::detach(const QString &name, std::function<void()> work)
{
    {
        std::lock_guard locker(fMutex);
        if (fShuttingDown) {
            Log::line(QStringLiteral("ThreadRegistry => quitting: NOT starting thread [%1]").arg(name));
            return false;
        }
        ++fRunning;
    }
    std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard locker(fMutex);
        --fRunning;
        fChanged.notify_all();
    }).detach();
    return true;
}

int ThreadRegistry::running() const
{
    std::lock_guard locker(fMutex);
    return fRunning;
}

bool ThreadRegistry::shutdown(int timeoutMs)
{
    std::unique_lock locker(fMutex);
    fShuttingDown = true;
    fChanged.notify_all();
    return waitUntil(fChanged, locker, timeoutMs, [this] { return fRunning == 0; });
}

bool ThreadRegistry::isShuttingDown() const
{
    std::lock_guard locker(fMutex);
    return fShuttingDown;
}

void ThreadRegistry::reopen()
{
    std::lock_guard locker(fMutex);
    fShuttingDown = false;
}

bool ThreadRegistry::sleepUnlessShuttingDown(int ms)
{
    std::unique_lock locker(fMutex);
    return !waitUntil(fChanged, locker, ms, [this] { return fShuttingDown; });
}
