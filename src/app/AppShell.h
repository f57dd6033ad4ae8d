#pragma once

#include <QString>

// What the launch and the quit ask of the windows: the main window and its
// panels (login, settings, progress), the event-name prompt, hiding the
// application, alerts. The window program fills these in; --headless runs
// the same launch order with the console's version (ConsoleShell), which has
// no window. Until the windows exist, each step here only logs that it has
// nothing to show.
class AppShell
{
public:
    virtual ~AppShell();

    // Class initialisation: the value transformers of the settings bindings
    // ("LoginNameToFtpName", "ShowSpacesTransformer", "UpperStringTransformer").
    virtual void registerValueTransformers();
    // The main window's controller loaded: the code or password field by the
    // fuse action, the Quit key ("prefDisableCmdQ").
    virtual void awakeFromNib(const QString &fuseAction, bool disableQuitKey);
    // "ShowAppAgainNotification": the progress panel comes back unless the
    // login or progress panel is already visible.
    virtual void showProgressPanelAgain();
    virtual void showVersion(const QString &versionField, const QString &copyright, const QString &systemVersion);
    // The login panel at launch (lock icon, settings panel); answers whether
    // there is one.
    virtual bool openLoginPanel();
    virtual void setFolderTooltips(const QString &source, const QString &mirror);
    virtual void hideApplication();
    // The confirmation of the event name at launch; true: use it, false: the
    // settings panel was opened to change it (the automatic start is skipped).
    virtual bool confirmEventName(const QString &eventName);
    virtual void observeWindowNotifications();
    // From now on the status item is the way back to the window.
    virtual void hideProgressPanel();
    // Another launch asked this station to come forward.
    virtual void comeForward();
    virtual bool isLoginOrProgressPanelVisible() const;
    virtual void openSettingsPanel();
    // A modal alert with one button ("OK").
    virtual void alert(const QString &title, const QString &text);
    // The quit began: a login panel shown as a sheet is ended.
    virtual void endLoginSheet();

protected:
    // The log line of a step that has no window to act on.
    static void noWindow(const char *operation, const QString &detail = QString());
};
