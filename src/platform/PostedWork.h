#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Work handed from any thread to the thread this object lives on, run there
// in the order it was posted, one piece per event-loop turn (as a queued call
// would run it). The pieces wait in a queue under a standard mutex and the
// event carries no captured data: the hand-over is one the thread checker
// can follow, where a queued lambda passes its captures through the
// toolkit's own event queue, out of its sight.
class PostedWork : public QObject
{
    Q_OBJECT
public:
    explicit PostedWork(QObject *parent = nullptr);

    void post(std::function<void()> work);

private:
    Q_INVOKABLE void runOne();

    std::mutex fLock;
    std::deque<std::function<void()>> fQueue;
};
