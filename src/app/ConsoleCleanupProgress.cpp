/*
 * Prints the cleanup pass's progress as "cleanup" lines on the console view. The second line is
 * shown at most once a second, measured by a timer guarded by a mutex.
 */
#include "ConsoleCleanupProgress.h"

#include "app/ConsoleStatusView.h"

#include <mutex>

namespace {
const QString kKind = QStringLiteral("cleanup");
constexpr qint64 kLine2IntervalMs = 1000;
}

ConsoleCleanupProgress::ConsoleCleanupProgress(ConsoleStatusView *view)
    : fView(view)
{
}

void ConsoleCleanupProgress::open(const QString &line1)
{
    fView->printLine(kKind, line1);
    std::lock_guard locker(fMutex);
    // Invalidated so the first second line after open prints at once.
    fSinceLine2.invalidate();
}

void ConsoleCleanupProgress::setLine2(const QString &text)
{
    if (text.isEmpty())
        return;
    {
        std::lock_guard locker(fMutex);
        // Example: calls at 0, 400 and 1200 ms print the first and third.
        if (fSinceLine2.isValid() && fSinceLine2.elapsed() < kLine2IntervalMs)
            return;
        fSinceLine2.start();
    }
    fView->printLine(kKind, QStringLiteral("  ") + text);
}

void ConsoleCleanupProgress::close(const QString &summary)
{
    fView->printLine(kKind, summary);
}
