#include "ConsoleShell.h"

#include "app/ConsoleStatusView.h"

bool ConsoleShell::confirmEventName(const QString &eventName)
{
    // Nobody can answer a prompt here: the event name is shown and used.
    fView->printLine(QStringLiteral("event"), QStringLiteral("Current EVENT Name is set to: \"%1\"").arg(eventName));
    return true;
}

void ConsoleShell::comeForward()
{
    fView->printLine(QStringLiteral("status"), QStringLiteral("another launch asked for this station: it is running here"));
}

void ConsoleShell::alert(const QString &title, const QString &text)
{
    fView->printLine(QStringLiteral("alert"), QStringLiteral("%1 %2").arg(title, text.trimmed()), true);
}
