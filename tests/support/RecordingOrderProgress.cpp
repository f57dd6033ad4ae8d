/*
 * Records each progress call as one text line and tracks whether the panel is open, all under one
 * mutex, so that calls from any thread can be read by the test.
 */
#include "RecordingOrderProgress.h"

#include <mutex>

void RecordingOrderProgress::record(const QString &line)
{
    std::lock_guard locker(fMutex);
    fLines << line;
}

void RecordingOrderProgress::open(const QString &frameName, const QString &title, const QString &line1, const QString &line2)
{
    // record() takes the lock itself and std::mutex is not recursive, so the flag is set under a
    // second, separate lock.
    record(QStringLiteral("open: %1 | %2 | %3 | %4").arg(frameName, title, line1, line2));
    std::lock_guard locker(fMutex);
    fOpen = true;
}

void RecordingOrderProgress::setLine2(const QString &text, bool isError)
{
    record((isError ? QStringLiteral("error: ") : QStringLiteral("line2: ")) + text);
}

void RecordingOrderProgress::alert(const QString &title, const QString &message)
{
    record(QStringLiteral("alert: %1 %2").arg(title, message));
}

void RecordingOrderProgress::close(const QString &summary)
{
    record(QStringLiteral("close: ") + summary);
    std::lock_guard locker(fMutex);
    fOpen = false;
}

QStringList RecordingOrderProgress::lines() const
{
    std::lock_guard locker(fMutex);
    return fLines;
}

bool RecordingOrderProgress::isOpen() const
{
    std::lock_guard locker(fMutex);
    return fOpen;
}
