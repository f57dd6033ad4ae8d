#pragma once

#include <QString>

// What a cleanup pass shows while it runs: the maintenance window with its
// two lines and running indicator, or status lines on a console. The pass
// may call it from its own thread; an implementation that touches widgets
// forwards to the main thread without waiting.
class CleanupProgress
{
public:
    virtual ~CleanupProgress() = default;

    // The window opens: line 1 says what runs, line 2 is empty.
    virtual void open(const QString &line1) = 0;
    // Line 2: the item at hand.
    virtual void setLine2(const QString &text) = 0;
    // The window closes; summary says what the pass did.
    virtual void close(const QString &summary) = 0;
};
