/*
 * Forwards a cleanup pass's progress calls to one maintenance window. It opens the window under a
 * fixed frame name with an empty second line and the animation running, and it logs the summary
 * before closing the window.
 */
#include "WindowCleanupProgress.h"

#include "app/windows/MaintenanceWindow.h"
#include "platform/Log.h"

void WindowCleanupProgress::open(const QString &line1)
{
    fWindow->open(QLatin1String(kFrameName), QStringLiteral("Maintenance"), line1, QString());
    fWindow->setAnimating(true);
}

void WindowCleanupProgress::setLine2(const QString &text)
{
    fWindow->setLine2(text);
}

void WindowCleanupProgress::close(const QString &summary)
{
    Log::line(QStringLiteral("Inside WindowCleanupProgress => close...%1").arg(summary));
    fWindow->closeWindow();
}
