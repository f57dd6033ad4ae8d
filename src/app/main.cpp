/*
 * Chooses between the desktop program and the console at start. The open-file limit is raised
 * first. Arguments that name no command (none, --start-now, -fromcrashagent, or an existing folder
 * not starting with '-') start the window runner under QApplication. Otherwise a QCoreApplication
 * lets CommandLine take the arguments; a negative status means it took none, and then only
 * --headless is left, or else the unknown option is reported with exit status 2.
 */
#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/windows/WindowRunner.h"
#include "platform/Log.h"
#include "platform/ProcessLimits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {
// No command, or only what a relaunch or the crash agent carries over (a
// folder to open, the agent's marker, --start-now): the desktop program.
bool isWindowProgram(int argc, char *argv[])
{
    if (argc < 2)
        return true;
    const QString first = QString::fromLocal8Bit(argv[1]);
    if (first == QLatin1String("--start-now") || first == QLatin1String("-fromcrashagent"))
        return true;
    // A path that is not an existing folder, or anything starting with '-', is left to the command
    // line.
    return !first.startsWith(QLatin1Char('-')) && QFileInfo(first).isDir();
}

int runWindowProgram(int argc, char *argv[], const QString &limits)
{
    // Checked before QApplication is constructed, so without a display the process exits with
    // status 2 and a hint to use --headless.
    if (!WindowRunner::hasDisplay()) {
        QTextStream(stderr) << "ardo-veridevuzare: no display to show the windows on (DISPLAY and WAYLAND_DISPLAY "
                               "are unset); run 'ardo-veridevuzare --headless' for the station without windows\n";
        return 2;
    }
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    WindowRunner::Options options;
    // arguments.mid(1) drops the program's own path; a non-empty answer is a parse error and ends
    // with status 2 and the usage.
    const QString error = WindowRunner::parse(arguments.mid(1), options);
    if (!error.isEmpty()) {
        QTextStream(stderr) << "ardo-veridevuzare: " << error << "\n\n" << WindowRunner::usage();
        return 2;
    }
    Log::line(QStringLiteral("argc = %1").arg(argc));
    Log::line(limits);
    WindowRunner runner(options, arguments.mid(1));
    return runner.exec();
}
} // namespace

int main(int argc, char *argv[])
{
    // Raised before either runner starts; the returned text only reaches the log once a runner's
    // options have parsed.
    const QString limits = ProcessLimits::raiseOpenFileLimit();
    if (isWindowProgram(argc, argv))
        return runWindowProgram(argc, argv, limits);

    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    // A status of 0 or more means a console command ran, and it becomes the exit status; a
    // negative status lets main go on to --headless.
    const int status = CommandLine::run(arguments);
    if (status >= 0)
        return status;

    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--headless")) {
        HeadlessRunner::Options options;
        const QStringList rest = arguments.mid(2);
        // --help anywhere after --headless prints the headless usage to stdout and exits with 0
        // before any parsing.
        if (rest.contains(QLatin1String("--help"))) {
            QTextStream(stdout) << HeadlessRunner::usage();
            return 0;
        }
        const QString error = HeadlessRunner::parse(rest, options);
        if (!error.isEmpty()) {
            QTextStream(stderr) << "ardo-veridevuzare: " << error << "\n\n" << HeadlessRunner::usage();
            return 2;
        }
        Log::line(QStringLiteral("argc = %1").arg(argc));
        Log::line(limits);
        // The runner gets the arguments from --headless on, not only the parsed rest.
        HeadlessRunner runner(options, arguments.mid(1));
        return runner.exec();
    }
    QTextStream(stderr) << "ardo-veridevuzare: unknown option '" << arguments.value(1)
                        << "'; run 'ardo-veridevuzare --help' for the list\n";
    return 2;
}
