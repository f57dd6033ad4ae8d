/*
 * Runs one AppController in the test. Its steps are appended to the trail and its quit signal sets
 * a flag. The destructor quits, destroys the controller and resets the thread registry and cycle
 * flags for the next run.
 */
#include "LaunchRun.h"

#include "engine/CycleFlags.h"
#include "platform/ThreadRegistry.h"

#include <QObject>
#include <QTest>

LaunchRun::LaunchRun(const AppController::LaunchOptions &options)
    : fController(std::make_unique<AppController>(&fView, &fShell))
{
    fController->setLaunchOptions(options);
    fController->setLaunchTimings(shortTimings());
    // The lambdas capture this; the controller they listen to is destroyed in the destructor,
    // before the trail.
    QObject::connect(fController.get(), &AppController::stepTaken, [this](const QString &step) { fTrail << step; });
    QObject::connect(fController.get(), &AppController::quitFinished, [this] { fQuitDone = true; });
}

LaunchRun::~LaunchRun()
{
    quit();
    fController.reset();
    ThreadRegistry::shared().reopen();
    CycleFlags::shared().reset();
}

AppController::LaunchTimings LaunchRun::shortTimings()
{
    AppController::LaunchTimings timings;
    timings.hideAfterWillFinishMs = 10;
    timings.hideProgressPanelMs = 40;
    timings.hideAfterDidFinishMs = 80;
    timings.autoStartMs = 150;
    timings.crashAgentReinstallMs = 300;
    timings.autoStartWithWindowMs = 600;
    return timings;
}

AppController::LaunchOutcome LaunchRun::launch()
{
    return fController->launch();
}

bool LaunchRun::waitForStep(const QString &step, int timeoutMs) const
{
    return QTest::qWaitFor([this, step] { return fTrail.contains(step); }, timeoutMs);
}

bool LaunchRun::quit(int timeoutMs)
{
    // A quit that has already finished, or a missing controller, returns at once, so the
    // destructor's call after an explicit quit does nothing.
    if (!fController || fQuitDone)
        return true;
    fController->terminate(3000);
    return QTest::qWaitFor([this] { return fQuitDone; }, timeoutMs);
}
