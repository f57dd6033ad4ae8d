#include "WindowOrderProgress.h"

#include "app/windows/MaintenanceWindow.h"
#include "platform/Log.h"

#include <QMessageBox>

void WindowOrderProgress::open(const QString &frameName, const QString &title, const QString &line1, const QString &line2)
{
    fWindow->open(frameName, title, line1, line2);
    fWindow->setAnimating(true);
}

void WindowOrderProgress::setLine2(const QString &text, bool isError)
{
    fWindow->setLine2(text, isError);
}

void WindowOrderProgress::alert(const QString &title, const QString &message)
{
    // Modal to the window, but the check does not wait for the answer: it
    // goes on with its next order.
    QMetaObject::invokeMethod(fWindow, [window = fWindow, title, message] {
        auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }, Qt::QueuedConnection);
}

void WindowOrderProgress::close(const QString &summary)
{
    Log::line(QStringLiteral("Inside WindowOrderProgress => close...%1").arg(summary));
    fWindow->closeWindow();
}
