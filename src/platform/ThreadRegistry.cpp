#include "ThreadRegistry.h"

#include "Log.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <thread>

ThreadRegistry &ThreadRegistry::shared()
{
    static ThreadRegistry registry;
    return registry;
}

bool ThreadRegistry::detach(const QString &name, std::function<void()> work)
{
    {
        QMutexLocker locker(&fMutex);
        if (fShuttingDown) {
            Log::line(QStringLiteral("ThreadRegistry => quitting: NOT starting thread [%1]").arg(name));
            return false;
        }
        ++fRunning;
    }
    std::thread([this, work = std::move(work)] {
        work();
        QMutexLocker locker(&fMutex);
        --fRunning;
        fChanged.wakeAll();
    }).detach();
    return true;
}

int ThreadRegistry::running() const
{
    QMutexLocker locker(&fMutex);
    return fRunning;
}

bool ThreadRegistry::shutdown(int timeoutMs)
{
    QMutexLocker locker(&fMutex);
    fShuttingDown = true;
    fChanged.wakeAll();
    QDeadlineTimer deadline(timeoutMs);
    while (fRunning > 0)
        if (!fChanged.wait(&fMutex, deadline))
            break;
    return fRunning == 0;
}

bool ThreadRegistry::isShuttingDown() const
{
    QMutexLocker locker(&fMutex);
    return fShuttingDown;
}

void ThreadRegistry::reopen()
{
    QMutexLocker locker(&fMutex);
    fShuttingDown = false;
}

bool ThreadRegistry::sleepUnlessShuttingDown(int ms)
{
    QMutexLocker locker(&fMutex);
    QDeadlineTimer deadline(ms);
    while (!fShuttingDown)
        if (!fChanged.wait(&fMutex, deadline))
            return true;
    return false;
}
