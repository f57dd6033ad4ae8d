/*
 * Implements the AppShell steps for the window program and turns the main window's and settings
 * panel's signals into operations of the controller's upload cycle. The shell owns the main
 * window, the three maintenance windows and their progress adapters, while the settings panel is
 * parented to the main window. Each action looks the cycle up through the controller at the moment
 * it fires, so with no controller or cycle it falls back or does nothing. Hiding is allowed only
 * when a system tray was available at construction, and fQuitting, set by endLoginSheet, keeps a
 * closing settings panel from resuming the cycle.
 */
#include "WindowShell.h"

#include "app/AppController.h"
#include "app/windows/EventNameAlert.h"
#include "app/windows/MainWindow.h"
#include "app/windows/MaintenanceWindow.h"
#include "app/windows/SettingsPanel.h"
#include "app/windows/WindowCleanupProgress.h"
#include "app/windows/WindowOrderProgress.h"
#include "engine/CycleFlags.h"
#include "engine/UploadCycle.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {
const char *kClass = "WindowShell";
}

WindowShell::WindowShell()
    : fMain(std::make_unique<MainWindow>())
    , fSettings(new SettingsPanel(PreferenceStore::standard(), fMain.get()))
    , fHiResWindow(std::make_unique<MaintenanceWindow>())
    , fDownloadsWindow(std::make_unique<MaintenanceWindow>())
    , fCleanupWindow(std::make_unique<MaintenanceWindow>())
    , fHiResProgress(std::make_unique<WindowOrderProgress>(fHiResWindow.get()))
    , fDownloadsProgress(std::make_unique<WindowOrderProgress>(fDownloadsWindow.get()))
    , fCleanupProgress(std::make_unique<WindowCleanupProgress>(fCleanupWindow.get()))
    , fCanHideWindows(QSystemTrayIcon::isSystemTrayAvailable())
{
    fMain->setHidesOnClose(fCanHideWindows);
    connectActions();
}

WindowShell::~WindowShell() = default;

void WindowShell::setController(AppController *controller)
{
    fController = controller;
}

UploadCycle *WindowShell::cycle() const
{
    // Null before setController and after the runner clears the pointer on teardown.
    return fController ? fController->cycle() : nullptr;
}

void WindowShell::connectActions()
{
    // fMain is the context object, so these connections end when the main window is destroyed.
    QObject::connect(fMain.get(), &MainWindow::synchronizeClicked, fMain.get(), [this] {
        if (UploadCycle *c = cycle())
            c->ibUserClickedOnSynchronize();
    });
    QObject::connect(fMain.get(), &MainWindow::pauseClicked, fMain.get(), [this] {
        if (UploadCycle *c = cycle())
            c->ibClickedOnHalt();
    });
    QObject::connect(fMain.get(), &MainWindow::settingsClicked, fMain.get(), [this] {
        UploadCycle *c = cycle();
        // With no cycle yet, the panel opens directly.
        if (!c) {
            openSettingsPanel();
            return;
        }
        // The cycle gets a way to open the panel itself, so its ibClickedOnOpenPref decides when
        // the panel appears.
        c->setPreferencesOpener([this] { openSettingsPanel(); });
        c->setProgressPanelVisible(fMain->isVisible());
        // During an upload the settings open once the item is through; the
        // button waits with them.
        if (fMain->isVisible() && CycleFlags::shared().startedUploadProcess())
            fMain->settingsButton()->setEnabled(false);
        c->ibClickedOnOpenPref();
    });
    QObject::connect(fMain.get(), &MainWindow::quitRequested, fMain.get(), [this] {
        if (fController)
            fController->ibClickedOnQuit();
        else
            QApplication::quit();
    });
    QObject::connect(fSettings, &SettingsPanel::closed, fMain.get(), [this] {
        // A pause made for the settings ends with them; not when they close
        // because the station quits.
        UploadCycle *c = cycle();
        // fController is non-null here because cycle() returned a cycle through it.
        if (c && !fQuitting && !fController->isQuitting())
            c->doHandlePauseResumeButtonAsResume();
    });
    // Saving passes when there is no cycle; otherwise the cycle validates the login info, and
    // after the save the second action has it reload that info.
    fSettings->setSaveActions([this] { return !cycle() || cycle()->validateUserInfoBeforeUploading(); },
                              [this] {
                                  if (UploadCycle *c = cycle())
                                      c->getCurrentLoginInfo();
                              });
    fSettings->setCycleRunningTest([] { return CycleFlags::shared().startedUploadProcess(); });
}

// ------------------------------------------------------------ AppShell

void WindowShell::registerValueTransformers()
{
    // The transformers are attached to their fields when the settings panel
    // is built; there is no registry to fill.
    Log::inside(kClass, "registerValueTransformers", QStringLiteral(" attached to the login fields"));
}

void WindowShell::awakeFromNib(const QString &, bool disableQuitKey)
{
    // The login fields follow the fuse action themselves.
    fMain->applyQuitKeyRule(disableQuitKey);
}

void WindowShell::showProgressPanelAgain()
{
    comeForward();
}

void WindowShell::showVersion(const QString &versionField, const QString &copyright, const QString &systemVersion)
{
    fMain->showVersion(versionField, copyright, systemVersion);
}

bool WindowShell::openLoginPanel()
{
    // The panel is unlocked before it opens: the forced lock is dropped, then the lock-icon click
    // runs with false.
    fSettings->forceLockedIcon(false);
    fSettings->ibClickedOnLockIcon(false);
    openSettingsPanel();
    return true;
}

void WindowShell::setFolderTooltips(const QString &source, const QString &mirror)
{
    // The settings' folder fields carry their paths as tooltips already.
    fMain->setSourcePaths(source + QLatin1Char('/'), source);
    Log::inside(kClass, "setFolderTooltips", QStringLiteral(" [%1] [%2]").arg(source, mirror));
}

void WindowShell::hideApplication()
{
    if (!fCanHideWindows) {
        Log::inside(kClass, "hideApplication", QStringLiteral(" the windows stay: there is no tray item to bring them back"));
        return;
    }
    // Every top-level widget is hidden, including the settings panel and the maintenance windows.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
}

bool WindowShell::confirmEventName(const QString &eventName)
{
    if (EventNameAlert::confirm(eventName, fMain.get()))
        return true;
    // A refused name leads to the settings on the logins tab, and false is returned.
    openSettingsPanel();
    fSettings->selectTab(QLatin1String(SettingsPanel::kLoginsTab));
    return false;
}

void WindowShell::observeWindowNotifications()
{
    Log::inside(kClass, "observeWindowNotifications");
}

void WindowShell::hideProgressPanel()
{
    if (!fCanHideWindows) {
        Log::inside(kClass, "hideProgressPanel", QStringLiteral(" the main window stays: there is no tray item to bring it back"));
        return;
    }
    fMain->hide();
}

void WindowShell::comeForward()
{
    fMain->show();
    // Clears only the minimized bit, so a maximized or full-screen state is kept.
    fMain->setWindowState(fMain->windowState() & ~Qt::WindowMinimized);
    fMain->raise();
    fMain->activateWindow();
}

bool WindowShell::isLoginOrProgressPanelVisible() const
{
    return fSettings->isVisible() || fMain->isVisible();
}

void WindowShell::openSettingsPanel()
{
    // Re-enables the settings button in case it was disabled while the cycle waited for an upload
    // to finish.
    fMain->settingsButton()->setEnabled(true);
    fSettings->show();
    fSettings->raise();
    fSettings->activateWindow();
}

void WindowShell::alert(const QString &title, const QString &text)
{
    // QMessageBox::warning is modal and returns only when the box is dismissed.
    QMessageBox::warning(fMain.get(), title, text);
}

void WindowShell::endLoginSheet()
{
    // Set before the hide, so a closed signal raised by the hide sees it and does not resume the
    // cycle.
    fQuitting = true;
    fSettings->hide();
}
