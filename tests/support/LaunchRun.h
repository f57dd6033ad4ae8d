#pragma once

#include "support/RecordingShell.h"
#include "support/RecordingStatusView.h"

#include "app/AppController.h"

#include <QStringList>

#include <memory>

// One launch of the application controller in the test process, with a
// recording shell and view and the later launch steps shortened (tenths of
// a second instead of seconds). The trail holds the controller's steps and
// the shell's "shell:" steps in the order they happened.
class LaunchRun
{
public:
    explicit LaunchRun(const AppController::LaunchOptions &options = {});
    ~LaunchRun();

    // The shortened delays: hides at 10, 40 and 80 ms, the automatic start at
    // 150 ms (600 ms with the window), the crash agent again at 300 ms.
    static AppController::LaunchTimings shortTimings();

    AppController &controller() { return *fController; }
    RecordingShell &shell() { return fShell; }
    RecordingStatusView &view() { return fView; }
    QStringList trail() const { return fTrail; }

    AppController::LaunchOutcome launch();
    bool waitForStep(const QString &step, int timeoutMs = 10000) const;
    // Quits in order; answers whether the quit finished in time.
    bool quit(int timeoutMs = 20000);

private:
    QStringList fTrail;
    RecordingShell fShell{&fTrail};
    RecordingStatusView fView;
    std::unique_ptr<AppController> fController;
    bool fQuitDone = false;
};
