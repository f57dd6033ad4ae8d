#include "MaintenanceWindow.h"

#include "platform/PreferenceStore.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>

MaintenanceWindow::MaintenanceWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , fLine1(new QLabel(this))
    , fLine2(new QLabel(this))
    , fIndicator(new QProgressBar(this))
{
    setObjectName(QStringLiteral("maintenanceWindow"));
    fLine1->setObjectName(QStringLiteral("functionNameLine"));
    fLine2->setObjectName(QStringLiteral("statusLine"));
    QFont bold = fLine1->font();
    bold.setBold(true);
    fLine1->setFont(bold);
    fLine1->setWordWrap(true);
    fLine2->setWordWrap(true);
    // A long path must wrap anywhere, not widen the window.
    fLine2->setTextFormat(Qt::PlainText);
    // Three lines of height are reserved, so a wrapping path does not resize the window.
    fLine2->setMinimumHeight(fLine2->fontMetrics().lineSpacing() * 3);
    fLine2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A range of 0 to 0 makes the bar a busy indicator; it is shown only after setAnimating(true).
    fIndicator->setRange(0, 0);
    fIndicator->setTextVisible(false);
    fIndicator->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fLine1);
    layout->addWidget(fLine2, 1);
    layout->addWidget(fIndicator);
    resize(480, 150);
}

QString MaintenanceWindow::frameKey(const QString &frameName)
{
    // For example, the frame name "Purge" gives the key "NSWindow Frame Purge".
    return QStringLiteral("NSWindow Frame ") + frameName;
}

void MaintenanceWindow::onOwnThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MaintenanceWindow::open(const QString &frameName, const QString &title, const QString &line1, const QString &line2)
{
    // Line 2 goes in now, in the caller's order: a later line from the same
    // thread must win over it.
    setLine2(line2);
    onOwnThread([this, frameName, title, line1] {
        fFrameName = frameName;
        setWindowTitle(title);
        fLine1->setText(line1);
        restoreFrame();
        show();
        raise();
    });
}

void MaintenanceWindow::setTitle(const QString &title)
{
    onOwnThread([this, title] { setWindowTitle(title); });
}

void MaintenanceWindow::setLine1(const QString &text)
{
    onOwnThread([this, text] { fLine1->setText(text); });
}

void MaintenanceWindow::setLine2(const QString &text, bool isError)
{
    {
        std::lock_guard lock(fPendingMutex);
        fPendingLine2 = text;
        fPendingIsError = isError;
        // An update is already posted and will read this newer text, so no second update is
        // posted.
        if (fLine2Pending)
            return;
        fLine2Pending = true;
    }
    onOwnThread([this] { showPendingLine2(); });
}

void MaintenanceWindow::showPendingLine2()
{
    QString text;
    bool isError = false;
    {
        std::lock_guard lock(fPendingMutex);
        text = fPendingLine2;
        isError = fPendingIsError;
        // The flag is cleared under the lock before the text is shown, so a setLine2 that arrives
        // after this point posts a fresh update.
        fLine2Pending = false;
    }
    // Zero-width spaces after each "/" let a long path wrap at its folders.
    QString shown = text;
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    fLine2->setText(shown);
    fLine2->setProperty("isError", isError);
    fLine2->setStyleSheet(isError ? QStringLiteral("color: #c00000;") : QString());
}

void MaintenanceWindow::setAnimating(bool on)
{
    onOwnThread([this, on] { fIndicator->setVisible(on); });
}

void MaintenanceWindow::closeWindow()
{
    onOwnThread([this] {
        rememberFrame();
        fIndicator->hide();
        hide();
    });
}

QString MaintenanceWindow::line1() const
{
    return fLine1->text();
}

QString MaintenanceWindow::line2() const
{
    return fLine2->text().remove(QChar(0x200B));
}

bool MaintenanceWindow::isLine2Error() const
{
    return fLine2->property("isError").toBool();
}

bool MaintenanceWindow::isAnimating() const
{
    return !fIndicator->isHidden();
}

void MaintenanceWindow::closeEvent(QCloseEvent *event)
{
    rememberFrame();
    QWidget::closeEvent(event);
}

void MaintenanceWindow::rememberFrame()
{
    if (fFrameName.isEmpty())
        return;
    const QRect frame = geometry();
    // The frame is stored as "x y width height", for example "100 200 480 150".
    const QString value = QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    PreferenceStore &store = PreferenceStore::standard();
    // The value is written only when it has changed, so closing a window that was not moved leaves
    // the store alone.
    if (store.stringValue(frameKey(fFrameName)) != value)
        store.setValue(frameKey(fFrameName), value);
}

void MaintenanceWindow::restoreFrame()
{
    const QStringList parts = PreferenceStore::standard().stringValue(frameKey(fFrameName)).split(QLatin1Char(' '));
    // A missing or malformed value leaves the current geometry as it is: one without four parts,
    // with a part that is not a number, or with a zero size.
    if (parts.size() != 4)
        return;
    bool ok[4] = {};
    const QRect frame(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]), parts[3].toInt(&ok[3]));
    if (ok[0] && ok[1] && ok[2] && ok[3] && frame.width() > 0 && frame.height() > 0)
        setGeometry(frame);
}
