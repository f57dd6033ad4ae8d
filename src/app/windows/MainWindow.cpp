/*
 * Builds the main window and implements StatusView on it. Each status setter wraps its widget
 * update in onOwnThread, so a call from another thread is queued to the window's thread and a call
 * on that thread runs at once. The window also listens to the preference store for the event name
 * and the quit-key switch, and to the notification center for the remaining count. It turns button
 * clicks and close requests into signals. The read-back getters undo changes made only for
 * display, such as the zero-width spaces put into paths, so tests see the text that was set.
 */
#include "MainWindow.h"

#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/SystemInfo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {
// This is the preview bound: a picture is scaled to fit 320 by 240 with its aspect ratio kept, and
// the preview label is never smaller than half of that.
const QSize kPreviewSize(320, 240);

QLabel *wrappingLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Ignored horizontal policy lets long text wrap inside its column instead of setting the
    // window's width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A path wraps at its folders instead of widening the window.
QString breakablePath(const QString &path)
{
    QString shown = path;
    // For example, "/a/b" becomes "/", ZWSP, "a/", ZWSP, "b". unbroken() strips them again for the
    // getters.
    return shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

QString unbroken(QString text)
{
    return text.remove(QChar(0x200B));
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Ardo-VeriDevuzare"));
    buildLayout();
    PreferenceStore &store = PreferenceStore::standard();
    // The connection is queued, so the handler runs later from the event loop. The quit rule
    // re-reads the store rather than taking the value from the signal.
    connect(&store, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == PrefKey::userEnteredEventName)
            showEventName();
        else if (key == PrefKey::prefDisableCmdQ)
            applyQuitKeyRule(PreferenceStore::standard().boolValue(PrefKey::prefDisableCmdQ));
    }, Qt::QueuedConnection);
    // Both steps run once now, so the label and the shortcut match the store before any change
    // arrives.
    showEventName();
    applyQuitKeyRule(store.boolValue(PrefKey::prefDisableCmdQ));
    // The observer may be called on any thread. Only notes that carry a remaining count update the
    // label, and the text is captured by value before the hop to the window's thread.
    NotificationCenter::defaultCenter().addObserver(this, CycleNotifications::kStatusInfo, [this](const Notification &note) {
        const QVariant count = note.userInfo.value(CycleNotifications::kCountRemainingKey);
        if (count.isValid())
            onOwnThread([this, text = count.toString()] { showRemainingCount(text); });
    });
    resize(560, 420);
}

MainWindow::~MainWindow()
{
    // The observer lambda captures this, so it is removed before the window goes.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MainWindow::buildLayout()
{
    auto *fileMenu = menuBar()->addMenu(QStringLiteral("&Station"));
    QAction *settings = fileMenu->addAction(QStringLiteral("Settings..."));
    connect(settings, &QAction::triggered, this, &MainWindow::settingsClicked);
    fileMenu->addSeparator();
    fQuit = fileMenu->addAction(QStringLiteral("Quit"));
    fQuit->setMenuRole(QAction::QuitRole);
    connect(fQuit, &QAction::triggered, this, &MainWindow::quitRequested);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    // With stretch factor 1, the status box takes the extra height while the preview and the
    // buttons keep theirs.
    layout->addWidget(buildStatusBox(), 1);

    fPreview = new QLabel(central);
    fPreview->setObjectName(QStringLiteral("preview"));
    fPreview->setAlignment(Qt::AlignCenter);
    fPreview->setMinimumSize(kPreviewSize / 2);
    fPreview->hide();
    layout->addWidget(fPreview, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    fSynchronize = new QPushButton(QStringLiteral("Synchronize"), central);
    fSynchronize->setObjectName(QStringLiteral("synchronizeButton"));
    fSynchronize->setDefault(true);
    fPause = new QPushButton(QStringLiteral("Pause"), central);
    fPause->setObjectName(QStringLiteral("pauseButton"));
    fSettings = new QPushButton(QStringLiteral("Settings..."), central);
    fSettings->setObjectName(QStringLiteral("settingsButton"));
    connect(fSynchronize, &QPushButton::clicked, this, &MainWindow::synchronizeClicked);
    connect(fPause, &QPushButton::clicked, this, &MainWindow::pauseClicked);
    connect(fSettings, &QPushButton::clicked, this, &MainWindow::settingsClicked);
    buttons->addWidget(fSynchronize);
    buttons->addWidget(fPause);
    buttons->addStretch(1);
    buttons->addWidget(fSettings);
    layout->addLayout(buttons);
    layout->addWidget(buildFooter());
    setCentralWidget(central);
}

QWidget *MainWindow::buildStatusBox()
{
    auto *box = new QGroupBox(this);
    auto *grid = new QGridLayout(box);
    auto caption = [box](const QString &text) {
        auto *label = new QLabel(text, box);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        return label;
    };
    fEventName = wrappingLabel(QStringLiteral("eventNameField"), box);
    QFont strong = fEventName->font();
    strong.setBold(true);
    fEventName->setFont(strong);
    fRemaining = new QLabel(QStringLiteral("-"), box);
    fRemaining->setObjectName(QStringLiteral("remainingField"));
    fSourceFolder = wrappingLabel(QStringLiteral("sourceFolderField"), box);
    fCallbackStatus = wrappingLabel(QStringLiteral("callbackStatusField"), box);
    // Two lines of height are reserved, so switching between a one-line and a two-line status does
    // not make the layout jump.
    fCallbackStatus->setMinimumHeight(fCallbackStatus->fontMetrics().lineSpacing() * 2);
    fCallbackStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fUploadStatus = wrappingLabel(QStringLiteral("uploadStatusField"), box);
    fFileName = wrappingLabel(QStringLiteral("fileNameField"), box);
    fProgress = new QProgressBar(box);
    fProgress->setObjectName(QStringLiteral("progressBar"));
    // A range of 0 to 1 at value 0 is the idle, empty bar. setProgressRunning switches it to 0 to
    // 0, which Qt draws as a busy bar.
    fProgress->setRange(0, 1);
    fProgress->setValue(0);
    fProgress->setTextVisible(false);

    int row = 0;
    grid->addWidget(caption(QStringLiteral("Event:")), row, 0);
    grid->addWidget(fEventName, row, 1);
    grid->addWidget(caption(QStringLiteral("Remaining:")), row, 2);
    grid->addWidget(fRemaining, row++, 3);
    grid->addWidget(caption(QStringLiteral("Source:")), row, 0);
    grid->addWidget(fSourceFolder, row++, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Status:")), row, 0);
    grid->addWidget(fCallbackStatus, row++, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Upload:")), row, 0);
    grid->addWidget(fUploadStatus, row++, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("File:")), row, 0);
    grid->addWidget(fFileName, row++, 1, 1, 3);
    grid->addWidget(fProgress, row++, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    // The empty row after the last widget takes the spare height, which keeps the rows at the top.
    grid->setRowStretch(row, 1);
    return box;
}

QWidget *MainWindow::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    fSystem = new QLabel(footer);
    fSystem->setObjectName(QStringLiteral("systemField"));
    fVersion = new QLabel(footer);
    fVersion->setObjectName(QStringLiteral("versionField"));
    fCopyright = wrappingLabel(QStringLiteral("copyrightField"), footer);
    fCopyright->setAlignment(Qt::AlignRight);
    QFont small = fSystem->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    for (QLabel *label : {fSystem, fVersion, fCopyright})
        label->setFont(small);
    row->addWidget(fSystem);
    row->addWidget(fVersion);
    row->addWidget(fCopyright, 1);
    return footer;
}

void MainWindow::onOwnThread(std::function<void()> work)
{
    // A call on the window's thread runs at once, so the change is made before the setter returns.
    // From another thread the work is posted as a queued call and the caller does not wait; work
    // posted from one thread keeps its order.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ------------------------------------------------------------ StatusView

void MainWindow::setCallbackStatus(const QString &text, bool isError)
{
    onOwnThread([this, text, isError] {
        fCallbackStatus->setText(text);
        // isError is kept as a property so isCallbackStatusError() can read it back. The style
        // sheet turns the text red, or back to the normal text colour.
        fCallbackStatus->setProperty("isError", isError);
        fCallbackStatus->setStyleSheet(isError ? QStringLiteral("color: #c00000;") : QStringLiteral("color: palette(window-text);"));
    });
}

void MainWindow::setUploadStatus(const QString &text)
{
    onOwnThread([this, text] { fUploadStatus->setText(text); });
}

void MainWindow::setFileName(const QString &text)
{
    onOwnThread([this, text] { fFileName->setText(breakablePath(text)); });
}

void MainWindow::setProgressRunning(bool running)
{
    // The request's progress is not reported: the bar runs while the item
    // is on its way.
    onOwnThread([this, running] {
        // A maximum of 0 makes the bar busy, and isProgressRunning() tests exactly that maximum.
        fProgress->setRange(0, running ? 0 : 1);
        fProgress->setValue(0);
    });
}

void MainWindow::setPauseButton(const QString &title, bool enabled)
{
    onOwnThread([this, title, enabled] {
        fPause->setText(title);
        fPause->setEnabled(enabled);
    });
}

void MainWindow::setSourcePaths(const QString &, const QString &sourceFolder)
{
    onOwnThread([this, sourceFolder] {
        fSourceFolder->setText(breakablePath(sourceFolder));
        // The tooltip shows the path without the inserted wrap points.
        fSourceFolder->setToolTip(sourceFolder);
    });
}

void MainWindow::beep()
{
    onOwnThread([] { QApplication::beep(); });
}

void MainWindow::showPreview(const QString &picturePath)
{
    onOwnThread([this, picturePath] {
        if (picturePath.isEmpty()) {
            fPreview->clear();
            fPreview->hide();
            return;
        }
        // Decoded at the preview's size: a large JPEG is scaled while it is
        // read, so the window never holds the whole picture.
        QImageReader reader(picturePath);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // If the size can't be read, scaling stays off and the picture is read at full size. For
        // example, 4000x3000 scales to 320x240, and 3000x4000 scales to 180x240.
        if (full.isValid())
            reader.setScaledSize(full.scaled(kPreviewSize, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        // A file that can't be decoded hides the preview instead of leaving the last picture on
        // show.
        if (image.isNull()) {
            fPreview->hide();
            return;
        }
        fPreview->setPixmap(QPixmap::fromImage(image));
        fPreview->show();
    });
}

// ------------------------------------------------------------ launch fields

void MainWindow::showVersion(const QString &versionField, const QString &copyright, const QString &systemVersion)
{
    const QString name = SystemInfo().systemName();
    // For example, the name "Name" and the version "1.2" give "System: Name 1.2"; an empty name
    // shows the version alone.
    fSystem->setText(QStringLiteral("System: %1").arg(name.isEmpty() ? systemVersion : name + QLatin1Char(' ') + systemVersion));
    fVersion->setText(versionField);
    fCopyright->setText(copyright);
}

void MainWindow::applyQuitKeyRule(bool disableQuitKey)
{
    fQuit->setShortcut(disableQuitKey ? QKeySequence() : QKeySequence(QStringLiteral("Ctrl+Q")));
}

void MainWindow::showEventName()
{
    const QString name = PreferenceStore::standard().stringValue(PrefKey::userEnteredEventName);
    // An empty name shows "(none)", so eventName() then returns "(none)" and not an empty string.
    fEventName->setText(name.isEmpty() ? QStringLiteral("(none)") : name);
}

void MainWindow::showRemainingCount(const QString &count)
{
    fRemaining->setText(count);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // When there is another way back, closing only hides the window, and the event is ignored so
    // the window stays alive.
    if (fHidesOnClose) {
        hide();
        event->ignore();
        return;
    }
    // Otherwise the close is still ignored: the window stays until the handler of quitRequested
    // ends the program.
    event->ignore();
    emit quitRequested();
}

// ------------------------------------------------------------ read back

QString MainWindow::callbackStatus() const
{
    return fCallbackStatus->text();
}

bool MainWindow::isCallbackStatusError() const
{
    return fCallbackStatus->property("isError").toBool();
}

QString MainWindow::uploadStatus() const
{
    return fUploadStatus->text();
}

QString MainWindow::fileName() const
{
    // Removes the zero-width spaces that setFileName put in, giving back the text as it was set.
    return unbroken(fFileName->text());
}

bool MainWindow::isProgressRunning() const
{
    return fProgress->maximum() == 0;
}

QString MainWindow::eventName() const
{
    return fEventName->text();
}

QString MainWindow::remainingCount() const
{
    return fRemaining->text();
}

bool MainWindow::isShowingPreview() const
{
    // This uses isHidden, not isVisible, so the answer does not depend on whether the window
    // itself is shown.
    return !fPreview->isHidden();
}
