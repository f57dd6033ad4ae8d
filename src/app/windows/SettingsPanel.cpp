/*
 * Builds the settings dialog: six tabs, each tagged with an identifier property, under a checkable
 * lock button, with a message line and a row of buttons below. Controls write their keys as they
 * change, so Save only checks the folders through the injected validator, runs the saved action,
 * locks and hides; every hide emits closed. The lock enables or disables each tab, and then the
 * order tabs re-apply their own switches. Export and import ask for a path through replaceable
 * functions, file dialogs by default, and report the outcome in the message line, in red on error.
 */
#include "SettingsPanel.h"

#include "app/windows/FolderField.h"
#include "app/windows/FoldersTab.h"
#include "app/windows/LoginsTab.h"
#include "app/windows/OrdersTab.h"
#include "app/windows/ServiceTab.h"
#include "app/windows/StationTab.h"
#include "config/SettingsController.h"
#include "config/SettingsFile.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
const char *kClass = "SettingsPanel";
// The property name under which addTab stores each page's identifier, read back by selectTab and
// onTabChanged.
const char *kIdentifier = "identifier";

// "NSAlertWindow_9003": a folder cannot change under a running cycle.
const QString kRunningAlertTitle = QStringLiteral("An Upload Is in Progress");
// Shown both in the message line and in the warning box of alertWhileRunning.
const QString kRunningAlertText = QStringLiteral(
    "The folders cannot change while a picture is being uploaded.\n\n"
    "Press Pause in the main window, wait for \"Process Paused...\", then choose the folder again.");

QString desktopFolder()
{
    // The folder is not checked to exist; it only seeds the file dialogs.
    return QDir::home().filePath(QStringLiteral("Desktop"));
}
} // namespace

SettingsPanel::SettingsPanel(PreferenceStore &store, QWidget *parent)
    : QDialog(parent)
    , fStore(store)
    , fTabs(new QTabWidget(this))
    , fLock(new QPushButton(this))
    , fMessage(new QLabel(this))
{
    setObjectName(QStringLiteral("settingsPanel"));
    setWindowTitle(QStringLiteral("Ardo-VeriDevuzare Settings"));
    fTabs->setObjectName(QStringLiteral("maintabview"));
    fLogins = new LoginsTab(store, fTabs);
    fFolders = new FoldersTab(store, fTabs);
    fHiRes = new OrdersTab(OrdersTab::Check::HiRes, store, fTabs);
    fDownloads = new OrdersTab(OrdersTab::Check::Downloads, store, fTabs);
    fService = new ServiceTab(store, fTabs);
    addTab(fLogins, kLoginsTab, QStringLiteral("Logins"));
    addTab(fFolders, kFoldersTab, QStringLiteral("Folders"));
    // The station tab keeps no member; it is reached only through fTabs.
    addTab(new StationTab(store, fTabs), kStationTab, QStringLiteral("Station"));
    addTab(fHiRes, kHiResTab, QStringLiteral("Hi-Res Orders"));
    addTab(fDownloads, kDownloadsTab, QStringLiteral("Downloads"));
    addTab(fService, kServiceTab, QStringLiteral("Service"));
    // Connected after the tabs are added, so adding the first tab does not run onTabChanged during
    // construction.
    connect(fTabs, &QTabWidget::currentChanged, this, &SettingsPanel::onTabChanged);

    fLock->setObjectName(QStringLiteral("lockButton"));
    // Checked means unlocked, and toggled drives ibClickedOnLockIcon.
    fLock->setCheckable(true);
    connect(fLock, &QPushButton::toggled, this, &SettingsPanel::ibClickedOnLockIcon);
    fMessage->setObjectName(QStringLiteral("messageLabel"));
    fMessage->setWordWrap(true);
    // Plain text keeps file paths and problem texts from being read as markup.
    fMessage->setTextFormat(Qt::PlainText);
    fMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *top = new QHBoxLayout;
    top->addWidget(fLock);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fTabs, 1);
    layout->addWidget(fMessage);
    layout->addWidget(buildButtons());

    // Only the source and mirror fields raise the running alert.
    for (FolderField *field : {fFolders->sourceField(), fFolders->mirrorField()})
        connect(field, &FolderField::refusedWhileRunning, this, &SettingsPanel::alertWhileRunning);
    // The default asker is a modal save dialog on the Desktop that adds .plist when no suffix is
    // typed; it answers the first chosen file, or an empty string on cancel.
    fSavePath = [this] {
        QFileDialog dialog(this, QStringLiteral("Saving the Current Preferences to File..."), desktopFolder());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("plist"));
        dialog.setNameFilter(QStringLiteral("Settings files (*.plist)"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    fOpenPath = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Please Choose A Preference File..."), desktopFolder(),
                                            QStringLiteral("Settings files (*.plist);;All files (*)"));
    };
    // Called directly because setChecked(false) on an unchecked button emits no toggled, so the
    // locked state would otherwise never be applied.
    ibClickedOnLockIcon(false);
    resize(640, 520);
}

void SettingsPanel::addTab(QWidget *page, const char *identifier, const QString &title)
{
    page->setProperty(kIdentifier, QString::fromLatin1(identifier));
    fTabs->addTab(page, title);
}

QWidget *SettingsPanel::buildButtons()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto button = [row, layout](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, row);
        b->setObjectName(name);
        // With autoDefault off, focusing one of these buttons does not make it take Return away
        // from Save.
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    };
    connect(button(QStringLiteral("exportButton"), QStringLiteral("Export...")), &QPushButton::clicked, this, &SettingsPanel::ibSavePrefToFile);
    connect(button(QStringLiteral("importButton"), QStringLiteral("Import...")), &QPushButton::clicked, this, &SettingsPanel::ibLoadPrefFromFile);
    connect(button(QStringLiteral("revertButton"), QStringLiteral("Factory Values...")), &QPushButton::clicked, this, [this] {
        const auto answer = QMessageBox::question(this, QStringLiteral("Revert to the Factory Values?"),
                                                  QStringLiteral("Every setting goes back to its factory value, the logins and folders included."),
                                                  QMessageBox::Cancel | QMessageBox::Reset, QMessageBox::Cancel);
        if (answer == QMessageBox::Reset)
            revertToFactoryValues();
    });
    layout->addStretch(1);
    QPushButton *save = button(QStringLiteral("saveButton"), QStringLiteral("Save"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SettingsPanel::saveLoginInfo);
    return row;
}

void SettingsPanel::setSaveActions(std::function<bool()> validateFolders, std::function<void()> saved)
{
    // Either action may be empty; then Save skips the folder check or the notification.
    fValidateFolders = std::move(validateFolders);
    fSaved = std::move(saved);
}

void SettingsPanel::setCycleRunningTest(std::function<bool()> running)
{
    // The guard goes to the source and mirror fields only, not to the order tabs' search folders.
    for (FolderField *field : {fFolders->sourceField(), fFolders->mirrorField()})
        field->setGuard(running);
}

void SettingsPanel::setFileAskers(std::function<QString()> savePath, std::function<QString()> openPath)
{
    // An empty asker makes the matching button do nothing.
    fSavePath = std::move(savePath);
    fOpenPath = std::move(openPath);
}

// ------------------------------------------------------------------ the lock

void SettingsPanel::ibClickedOnLockIcon(bool unlocked)
{
    Log::inside(kClass, "ibClickedOnLockIcon:", unlocked ? QStringLiteral(" unlocked") : QStringLiteral(" locked"));
    fLock->setText(unlocked ? QStringLiteral("Unlocked: click to lock the settings")
                            : QStringLiteral("Locked: click to change the settings"));
    // Every tab page, the station tab included, takes the lock's state.
    for (int i = 0; i < fTabs->count(); ++i)
        fTabs->widget(i)->setEnabled(unlocked);
    // Run after the pages change state, so each order group matches its switch again.
    fHiRes->applySwitch();
    fDownloads->applySwitch();
}

void SettingsPanel::forceLockedIcon(bool unlocked)
{
    // setChecked emits toggled only on a change, and this check skips the call when the state
    // already matches.
    if (fLock->isChecked() != unlocked)
        fLock->setChecked(unlocked); // runs the action through toggled
}

bool SettingsPanel::isUnlocked() const
{
    return fLock->isChecked();
}

// ------------------------------------------------------------------ save

bool SettingsPanel::saveLoginInfo()
{
    // When the folders are invalid: beep, explain in red, jump to the Folders tab and stay open
    // without saving.
    if (fValidateFolders && !fValidateFolders()) {
        QApplication::beep();
        showMessage(QStringLiteral("Not saved: the source and mirror folders must both be chosen and exist (Folders tab)."), true);
        selectTab(QLatin1String(kFoldersTab));
        return false;
    }
    // The saved action runs before the panel hides, so it sees the values already stored.
    if (fSaved)
        fSaved();
    showMessage(QString(), false);
    forceLockedIcon(false);
    // Hiding triggers hideEvent, which emits closed.
    hide();
    return true;
}

void SettingsPanel::hideEvent(QHideEvent *event)
{
    // Any hide emits closed, whether it comes from Save or from the dialog being dismissed.
    QDialog::hideEvent(event);
    emit closed();
}

// ------------------------------------------------------------ files

void SettingsPanel::ibSavePrefToFile()
{
    const QString path = fSavePath ? fSavePath() : QString();
    // An empty path, as from a cancelled dialog, does nothing.
    if (!path.isEmpty())
        exportTo(path);
}

void SettingsPanel::ibLoadPrefFromFile()
{
    const QString path = fOpenPath ? fOpenPath() : QString();
    if (!path.isEmpty())
        importFrom(path);
}

QString SettingsPanel::exportTo(const QString &path)
{
    // The path is passed through SettingsFile::exportPath first. An empty answer means nothing was
    // written, and the failure message names that adjusted path.
    const QString written = SettingsFile::savePrefToFile(fStore, SettingsFile::exportPath(path));
    if (written.isEmpty())
        showMessage(QStringLiteral("The settings could not be saved to %1: check the folder and its permissions.")
                        .arg(SettingsFile::exportPath(path)), true);
    else
        showMessage(QStringLiteral("Settings saved to %1 (it holds the passwords: keep it safe).").arg(written), false);
    return written;
}

bool SettingsPanel::importFrom(const QString &path)
{
    QString problem;
    if (!SettingsFile::loadPrefFromFile(fStore, path, &problem)) {
        showMessage(QStringLiteral("Nothing was changed: %1 is not a settings file this program can load (%2).")
                        .arg(path, problem.isEmpty() ? QStringLiteral("unreadable") : problem), true);
        return false;
    }
    showMessage(QStringLiteral("Settings loaded from %1.").arg(path), false);
    return true;
}

void SettingsPanel::revertToFactoryValues()
{
    // No confirmation here: the Factory Values button asks before calling this.
    SettingsController::shared().revertToInitialValues(fStore);
    showMessage(QStringLiteral("Every setting is back at its factory value."), false);
}

// ------------------------------------------------------------ tabs

void SettingsPanel::selectTab(const QString &identifier)
{
    // Matching goes by the identifier property, not by tab index: selectTab("2") selects the
    // Folders tab at index 1. An unknown identifier leaves the current tab unchanged.
    for (int i = 0; i < fTabs->count(); ++i)
        if (fTabs->widget(i)->property(kIdentifier).toString() == identifier)
            fTabs->setCurrentIndex(i);
}

void SettingsPanel::onTabChanged(int index)
{
    // The validity colours are those of the folders as they are now.
    const QString identifier = fTabs->widget(index)->property(kIdentifier).toString();
    // Only the page being shown is re-checked; other pages refresh when they are opened.
    if (identifier == QLatin1String(kFoldersTab)) {
        fFolders->sourceField()->refreshValidity();
        fFolders->mirrorField()->refreshValidity();
    } else if (identifier == QLatin1String(kHiResTab) || identifier == QLatin1String(kDownloadsTab)) {
        OrdersTab *tab = identifier == QLatin1String(kHiResTab) ? fHiRes : fDownloads;
        for (FolderField *field : tab->folderFields())
            field->refreshValidity();
    }
}

void SettingsPanel::showMessage(const QString &text, bool isError)
{
    fMessage->setText(text);
    // The isError property is what isMessageError reads back; the colour is only for display. An
    // empty text clears the line.
    fMessage->setProperty("isError", isError);
    fMessage->setStyleSheet(isError ? QStringLiteral("color: #c00000;") : QString());
}

QString SettingsPanel::message() const
{
    return fMessage->text();
}

bool SettingsPanel::isMessageError() const
{
    return fMessage->property("isError").toBool();
}

void SettingsPanel::alertWhileRunning()
{
    QApplication::beep();
    showMessage(kRunningAlertText, true);
    // open() shows the box window-modal and returns at once, and WA_DeleteOnClose frees it when it
    // is dismissed, so the caller is not blocked.
    auto *box = new QMessageBox(QMessageBox::Warning, kRunningAlertTitle, kRunningAlertText, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
