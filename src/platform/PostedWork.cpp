/*
 * Lets any thread queue a function under the mutex, then wakes the owning thread with one queued
 * runOne call per post, which runs one function in posting order.
 */
#include "PostedWork.h"

PostedWork::PostedWork(QObject *parent) : QObject(parent) {}

void PostedWork::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fQueue.push_back(std::move(work));
    }
    QMetaObject::invokeMethod(this, "runOne", Qt::QueuedConnection);
}

void PostedWork::runOne()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fQueue.empty())
            return;
        work = std::move(fQueue.front());
        fQueue.pop_front();
    }
    work();
}
