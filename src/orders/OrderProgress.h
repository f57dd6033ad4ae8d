#pragma once

#include <QString>

// The maintenance window of an order check: a title, line 1 (what runs),
// line 2 (the step at hand) and a running indicator; or status lines on a
// console. The check calls it from its own thread; an implementation that
// touches widgets forwards to the main thread.
class OrderProgress
{
public:
    virtual ~OrderProgress() = default;

    // The window opens (or shows again) under its frame name.
    virtual void open(const QString &frameName, const QString &title, const QString &line1, const QString &line2) = 0;
    virtual void setLine2(const QString &text, bool isError = false) = 0;
    // A modal alert of the window ("ERROR:" and the message, button "OK").
    virtual void alert(const QString &title, const QString &message) = 0;
    // The window closes; summary says what the check did.
    virtual void close(const QString &summary) = 0;
};
