/*
 * Runs the window program. launch() builds the WindowShell and the AppController, links them both
 * ways, and hands the controller the progress adapters and launch options before calling the
 * controller's own launch, returning whether this process became the station. exec() first
 * installs a signal watcher that turns a signal into a Quit. It then either enters the Qt event
 * loop, hands over to the crash-agent standby, or returns kCannotStart. The controller's
 * initialized signal creates the start-at-login keeper and shows the main window, and quitFinished
 * ends the loop with the recorded exit status.
 */
#include "WindowRunner.h"

#include "app/AppController.h"
#include "app/CrashAgentStandby.h"
#include "app/CrashLaunchAgent.h"
#include "app/windows/MainWindow.h"
#include "app/windows/StartAtLogin.h"
#include "app/windows/WindowCleanupProgress.h"
#include "app/windows/WindowOrderProgress.h"
#include "app/windows/WindowShell.h"
#include "platform/FrontProgram.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"
#include "platform/SignalWatcher.h"

#include <QApplication>
#include <QIcon>

QString WindowRunner::usage()
{
    return QStringLiteral("Usage: ardo-veridevuzare [--start-now] [FOLDER]\n\n"
                          "Starts the station with its windows. --start-now starts a pass at once;\n"
                          "FOLDER starts a first pass over that folder. Without a display, run\n"
                          "'ardo-veridevuzare --headless' instead.\n");
}

QString WindowRunner::parse(const QStringList &arguments, Options &options)
{
    // Example: "--start-now /data/ev" sets startNow and adds one document; "-x" stops at once with
    // "unknown option '-x'", leaving options partly filled.
    for (const QString &a : arguments) {
        if (a == QLatin1String("--start-now"))
            options.startNow = true;
        else if (a == QLatin1String("-fromcrashagent"))
            options.fromCrashAgent = true;
        else if (!a.startsWith(QLatin1Char('-')))
            options.documents << a;
        else
            return QStringLiteral("unknown option '%1'").arg(a);
    }
    return QString();
}

bool WindowRunner::hasDisplay()
{
    // Any one non-empty variable is enough; QT_QPA_PLATFORM=offscreen alone counts.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

WindowRunner::WindowRunner(const Options &options, const QStringList &arguments, QObject *parent)
    : QObject(parent), fOptions(options), fArguments(arguments)
{
}

WindowRunner::~WindowRunner()
{
    // The shell's controller pointer is cleared first, so shell actions that fire while teardown
    // runs find no controller; the controller then goes before the shell it was handed.
    if (fShell)
        fShell->setController(nullptr);
    fController.reset();
    fShell.reset();
}

bool WindowRunner::launch()
{
    // Closing the last window does not quit; the loop ends only through quitFinished.
    QApplication::setQuitOnLastWindowClosed(false);
    // The installed icon (hicolor theme); nothing when run from the build.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ardo-veridevuzare")));
    fShell = std::make_unique<WindowShell>();
    fController = std::make_unique<AppController>(fShell->mainWindow(), fShell.get());
    // Must come before fController->launch(), since the shell's actions and cycle() read this
    // pointer.
    fShell->setController(fController.get());
    fController->setCleanupProgress(fShell->cleanupProgress());
    fController->setLaunchOptions({fArguments, fOptions.documents, fOptions.fromCrashAgent, fOptions.startNow});
    fController->setOrderProgress(fShell->hiResProgress(), fShell->downloadsProgress());
    connect(fController.get(), &AppController::quitFinished, this, [this] {
        fQuitDone = true;
        QCoreApplication::exit(fExitStatus);
    });
    connect(fController.get(), &AppController::initialized, this, [this] {
        // Created only on initialized, so the entry is synced once here and afterwards on each
        // change of its key.
        fStartAtLogin = std::make_unique<StartAtLogin>(PreferenceStore::standard(), FrontProgram::filePath());
        fStartAtLogin->sync();
        // Only the station shows its window: the single-instance check is through.
        fShell->mainWindow()->show();
    });
    const AppController::LaunchOutcome outcome = fController->launch();
    // Kept as an int so exec() can tell StandBy apart from the other failed outcomes.
    fOutcome = int(outcome);
    if (outcome != AppController::LaunchOutcome::Launched)
        return false;
    // Queued, so the pass starts once an event loop runs, whether exec()'s or a test's.
    if (fOptions.startNow)
        QMetaObject::invokeMethod(this, [this] { fController->startNow(); }, Qt::QueuedConnection);
    return true;
}

int WindowRunner::exec()
{
    fSignals = std::make_unique<SignalWatcher>();
    connect(fSignals.get(), &SignalWatcher::quitRequested, this, [this](int number) {
        // A second signal during a quit already under way is ignored.
        if (fController->isQuitting())
            return;
        // The shell convention of 128 plus the signal number: signal 15 gives 143.
        fExitStatus = 128 + number;
        Log::line(QStringLiteral("Inside WindowRunner => quit...signal %1 received").arg(number));
        fController->ibClickedOnQuit();
    });
    if (!launch()) {
        if (fOutcome == int(AppController::LaunchOutcome::StandBy)) {
            // The watcher is dropped before the standby runs its own exec().
            fSignals.reset();
            CrashAgentStandby standby(FrontProgram::filePath(), fArguments,
                                      CrashLaunchAgent::pathToCrashLaunchAgentPlist());
            return standby.exec();
        }
        return kCannotStart;
    }
    // A quit asked while the launch ran a modal alert (the event-name
    // prompt) has ended that alert's loop; there is no main loop to run.
    if (fQuitDone)
        return fExitStatus;
    return QApplication::exec();
}
