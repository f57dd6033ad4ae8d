/*
 * Gives the default window steps of the launch and the quit. Each step only logs, through
 * noWindow, that this build has nothing to show. The steps that answer something give the answer
 * that needs no window: no login panel, the event name is used, no panel is visible.
 */
#include "AppShell.h"

#include "platform/Log.h"

AppShell::~AppShell() = default;

void AppShell::noWindow(const char *operation, const QString &detail)
{
    // With an empty detail the line ends after "build"; otherwise ": " and the detail follow, e.g.
    // " no window in this build: [a] [b]" from setFolderTooltips.
    Log::inside("AppShell", operation, QStringLiteral(" no window in this build%1").arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
}

void AppShell::registerValueTransformers()
{
    noWindow("registerValueTransformers");
}

void AppShell::awakeFromNib(const QString &fuseAction, bool disableQuitKey)
{
    noWindow("awakeFromNib", QStringLiteral("fuse action [%1], Quit key %2").arg(fuseAction, disableQuitKey ? QStringLiteral("off") : QStringLiteral("\"q\"")));
}

void AppShell::showProgressPanelAgain()
{
    noWindow("showProgressPanelAgain");
}

void AppShell::showVersion(const QString &versionField, const QString &copyright, const QString &systemVersion)
{
    noWindow("showVersion", QStringLiteral("%1, %2, %3").arg(versionField, copyright, systemVersion));
}

bool AppShell::openLoginPanel()
{
    noWindow("openLoginPanel");
    // False: there is no login panel to wait for.
    return false;
}

void AppShell::setFolderTooltips(const QString &source, const QString &mirror)
{
    noWindow("setFolderTooltips", QStringLiteral("[%1] [%2]").arg(source, mirror));
}

void AppShell::hideApplication()
{
    noWindow("hideApplication");
}

bool AppShell::confirmEventName(const QString &eventName)
{
    noWindow("confirmEventName", QStringLiteral("the event name [%1] is used").arg(eventName));
    // True: the event name is used as it stands, so the automatic start is not skipped.
    return true;
}

void AppShell::observeWindowNotifications()
{
    noWindow("observeWindowNotifications");
}

void AppShell::hideProgressPanel()
{
    noWindow("hideProgressPanel");
}

void AppShell::comeForward()
{
    noWindow("comeForward");
}

bool AppShell::isLoginOrProgressPanelVisible() const
{
    // Without windows neither panel can be visible, so this step has nothing to log.
    return false;
}

void AppShell::openSettingsPanel()
{
    noWindow("openSettingsPanel");
}

void AppShell::alert(const QString &title, const QString &text)
{
    noWindow("alert", title + QLatin1Char(' ') + text);
}

// Deliberately silent: no sheet can exist here, so there is nothing to end or report.
void AppShell::endLoginSheet()
{
}
