#pragma once

#include "app/AppShell.h"

class ConsoleStatusView;

// The launch steps of the windows for --headless: there is no window, so
// they do nothing, except what the operator at the console must still see
// (an alert, the event name the station uses, a later launch that asked
// for this station).
class ConsoleShell : public AppShell
{
public:
    explicit ConsoleShell(ConsoleStatusView *view) : fView(view) {}

    void registerValueTransformers() override {}
    void awakeFromNib(const QString &, bool) override {}
    void showProgressPanelAgain() override {}
    void showVersion(const QString &, const QString &, const QString &) override {}
    bool openLoginPanel() override { return false; }
    void setFolderTooltips(const QString &, const QString &) override {}
    void hideApplication() override {}
    bool confirmEventName(const QString &eventName) override;
    void observeWindowNotifications() override {}
    void hideProgressPanel() override {}
    void comeForward() override;
    void openSettingsPanel() override {}
    void alert(const QString &title, const QString &text) override;

private:
    ConsoleStatusView *fView;
};
