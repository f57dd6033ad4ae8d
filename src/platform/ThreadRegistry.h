#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

// Detached work threads are started through this registry so that quitting
// can wait for every one of them: no thread outlives the objects it uses.
class ThreadRegistry
{
public:
    static ThreadRegistry &shared();

    // Runs work on a new thread. Refused (false, logged) once shutdown began.
    bool detach(const QString &name, std::function<void()> work);

    // Number of threads still running.
    int running() const;

    // Refuses new threads and waits up to timeoutMs for the running ones;
    // answers whether all ended.
    bool shutdown(int timeoutMs);
    // True after shutdown() was called: long loops check it and end early.
    bool isShuttingDown() const;

    // Accepts new threads again (tests run several lifecycles in one process).
    void reopen();

    // Sleeps up to ms, waking early when shutdown begins; answers false then.
    bool sleepUnlessShuttingDown(int ms);

private:
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    int fRunning = 0;
    bool fShuttingDown = false;
};
