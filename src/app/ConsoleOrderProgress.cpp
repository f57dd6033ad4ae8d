/*
 * Turns an order check's progress calls into status lines of one kind on the console view. The
 * frame name and the opening second line are not shown.
 */
#include "ConsoleOrderProgress.h"

#include "app/ConsoleStatusView.h"

ConsoleOrderProgress::ConsoleOrderProgress(ConsoleStatusView *view, const QString &kind)
    : fView(view)
    , fKind(kind)
{
}

void ConsoleOrderProgress::open(const QString &, const QString &title, const QString &line1, const QString &)
{
    // One line, "title: line1".
    fView->printLine(fKind, QStringLiteral("%1: %2").arg(title, line1));
}

void ConsoleOrderProgress::setLine2(const QString &text, bool isError)
{
    // An empty second line prints nothing; the error flag is passed on.
    if (!text.isEmpty())
        fView->printLine(fKind, QStringLiteral("  ") + text, isError);
}

void ConsoleOrderProgress::alert(const QString &title, const QString &message)
{
    // Alerts are always printed as errors.
    fView->printLine(fKind, QStringLiteral("%1 %2").arg(title, message), true);
}

void ConsoleOrderProgress::close(const QString &summary)
{
    fView->printLine(fKind, summary);
}
