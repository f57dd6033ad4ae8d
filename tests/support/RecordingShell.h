#pragma once

#include "app/AppShell.h"

#include <QStringList>

#include <functional>

// An AppShell for tests: each window step it is asked for is appended to a
// trail as "shell:<step>", and a test may look at the world at that moment.
class RecordingShell : public AppShell
{
public:
    explicit RecordingShell(QStringList *trail) : fTrail(trail) {}

    // Called with the step's name as each step is recorded.
    std::function<void(const QString &step)> onStep;
    // The answer to the event-name prompt: use it (true) or change it.
    bool useEventName = true;
    QString fuseActionAtAwake;

    void registerValueTransformers() override { record(QStringLiteral("registerValueTransformers")); }
    void awakeFromNib(const QString &fuseAction, bool) override;
    void showProgressPanelAgain() override { record(QStringLiteral("showProgressPanelAgain")); }
    void showVersion(const QString &, const QString &, const QString &) override { record(QStringLiteral("showVersion")); }
    bool openLoginPanel() override;
    void setFolderTooltips(const QString &, const QString &) override { record(QStringLiteral("setFolderTooltips")); }
    void hideApplication() override { record(QStringLiteral("hideApplication")); }
    bool confirmEventName(const QString &eventName) override;
    void observeWindowNotifications() override { record(QStringLiteral("observeWindowNotifications")); }
    void hideProgressPanel() override { record(QStringLiteral("hideProgressPanel")); }
    void comeForward() override { record(QStringLiteral("comeForward")); }
    void openSettingsPanel() override { record(QStringLiteral("openSettingsPanel")); }
    void alert(const QString &title, const QString &) override { record(QStringLiteral("alert ") + title); }

private:
    void record(const QString &step);

    QStringList *fTrail;
};
