/*
 * Answers the shell's window requests by appending each to a shared trail, then calling onStep, so
 * the trail already holds the step.
 */
#include "RecordingShell.h"

void RecordingShell::record(const QString &step)
{
    fTrail->append(QStringLiteral("shell:") + step);
    if (onStep)
        onStep(step);
}

void RecordingShell::awakeFromNib(const QString &fuseAction, bool)
{
    fuseActionAtAwake = fuseAction;
    record(QStringLiteral("awakeFromNib"));
}

bool RecordingShell::openLoginPanel()
{
    record(QStringLiteral("openLoginPanel"));
    return false;
}

bool RecordingShell::confirmEventName(const QString &)
{
    record(QStringLiteral("confirmEventName"));
    // A refused name also records openSettingsPanel.
    if (!useEventName)
        openSettingsPanel();
    return useEventName;
}
