#pragma once

#include "files/CleanupProgress.h"

class MaintenanceWindow;

// A cleanup pass's progress in the maintenance window; the pass runs on its
// own thread and never waits for the window.
class WindowCleanupProgress : public CleanupProgress
{
public:
    static constexpr const char *kFrameName = "ArdoMaintenanceCleanupWindow";

    explicit WindowCleanupProgress(MaintenanceWindow *window) : fWindow(window) {}

    void open(const QString &line1) override;
    void setLine2(const QString &text) override;
    void close(const QString &summary) override;

private:
    MaintenanceWindow *fWindow;
};
