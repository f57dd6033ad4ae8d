#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class AppController;
class SignalWatcher;
class StartAtLogin;
class WindowShell;

// ardo-veridevuzare with no command: the desktop program. The same launch and
// quit as --headless (AppController), with the windows: the main window is
// the cycle's StatusView, the settings panel is the login panel, the order
// checks and cleanups show in maintenance windows. A second launch asks the
// running station to come forward and ends with status 3.
class WindowRunner : public QObject
{
    Q_OBJECT
public:
    struct Options {
        bool startNow = false;
        bool fromCrashAgent = false;
        QStringList documents;
    };

    static QString parse(const QStringList &arguments, Options &options);
    static QString usage();
    // Whether a display is there to show windows on (or a platform is named).
    static bool hasDisplay();

    WindowRunner(const Options &options, const QStringList &arguments, QObject *parent = nullptr);
    ~WindowRunner() override;

    // Runs the event loop; answers the exit status.
    int exec();
    // The launch without the event loop (tests run the loop themselves);
    // false when this process is not the station.
    bool launch();

    WindowShell *shell() const { return fShell.get(); }
    AppController *controller() const { return fController.get(); }

    static constexpr int kCannotStart = 3;

private:
    Options fOptions;
    QStringList fArguments;
    std::unique_ptr<WindowShell> fShell;
    std::unique_ptr<AppController> fController;
    std::unique_ptr<StartAtLogin> fStartAtLogin;
    std::unique_ptr<SignalWatcher> fSignals;
    int fExitStatus = 0;
    int fOutcome = -1;
    bool fQuitDone = false;
};
