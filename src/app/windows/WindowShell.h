#pragma once

#include "app/AppShell.h"

#include <memory>

class AppController;
class MainWindow;
class MaintenanceWindow;
class SettingsPanel;
class StartAtLogin;
class UploadCycle;
class WindowCleanupProgress;
class WindowOrderProgress;

// The launch and quit steps that concern the windows, for the window
// program: the main window, the settings (login) panel, the maintenance
// windows, the event-name alert. It also turns the windows' actions into
// the cycle's and the controller's operations; the cycle itself knows only
// the main window's StatusView.
class WindowShell : public AppShell
{
public:
    WindowShell();
    ~WindowShell() override;

    // The controller whose cycle the buttons drive and whose quit the Quit
    // command runs; set before the launch.
    void setController(AppController *controller);

    MainWindow *mainWindow() const { return fMain.get(); }
    SettingsPanel *settingsPanel() const { return fSettings; }
    MaintenanceWindow *hiResWindow() const { return fHiResWindow.get(); }
    MaintenanceWindow *downloadsWindow() const { return fDownloadsWindow.get(); }
    MaintenanceWindow *cleanupWindow() const { return fCleanupWindow.get(); }
    WindowOrderProgress *hiResProgress() const { return fHiResProgress.get(); }
    WindowOrderProgress *downloadsProgress() const { return fDownloadsProgress.get(); }
    WindowCleanupProgress *cleanupProgress() const { return fCleanupProgress.get(); }

    // Whether windows may be hidden at all: only with another way back (the
    // tray item). Tests may say so.
    void setCanHideWindows(bool can) { fCanHideWindows = can; }

    // --- AppShell -------------------------------------------------------------
    void registerValueTransformers() override;
    void awakeFromNib(const QString &fuseAction, bool disableQuitKey) override;
    void showProgressPanelAgain() override;
    void showVersion(const QString &versionField, const QString &copyright, const QString &systemVersion) override;
    bool openLoginPanel() override;
    void setFolderTooltips(const QString &source, const QString &mirror) override;
    void hideApplication() override;
    bool confirmEventName(const QString &eventName) override;
    void observeWindowNotifications() override;
    void hideProgressPanel() override;
    void comeForward() override;
    bool isLoginOrProgressPanelVisible() const override;
    void openSettingsPanel() override;
    void alert(const QString &title, const QString &text) override;
    void endLoginSheet() override;

private:
    void connectActions();
    UploadCycle *cycle() const;

    std::unique_ptr<MainWindow> fMain;
    SettingsPanel *fSettings; // owned by the main window
    std::unique_ptr<MaintenanceWindow> fHiResWindow;
    std::unique_ptr<MaintenanceWindow> fDownloadsWindow;
    std::unique_ptr<MaintenanceWindow> fCleanupWindow;
    std::unique_ptr<WindowOrderProgress> fHiResProgress;
    std::unique_ptr<WindowOrderProgress> fDownloadsProgress;
    std::unique_ptr<WindowCleanupProgress> fCleanupProgress;
    AppController *fController = nullptr;
    bool fCanHideWindows;
    bool fQuitting = false;
};
