#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Runs command-line tools and the bundle's own scripts: always an
// executable with an argument list, never a shell command line, so that no
// argument (a base ID from an order, a folder name) is ever read by a shell.
// The tool's output is read while it runs, to its end, whatever its length;
// a tool that does not end within its time is killed, and so is one still
// running when the application quits.
class ProcessRunner
{
public:
    ProcessRunner() = delete;

    struct Limits {
        int timeoutMs = 10 * 60 * 1000;
        // Output past this is read and dropped (logged), so that a runaway
        // tool cannot fill the memory.
        qint64 maxOutputBytes = 64 * 1024 * 1024;
    };
    struct Run {
        bool started = false;
        bool ended = false;    // exited on its own (not killed for time or quit)
        bool crashed = false;
        int exitCode = -1;
        QByteArray output;     // standard output
        QByteArray errorText;  // the beginning of its error output
        QString problem;       // why it did not start or end, for the log
    };

    // The tool at executable with these arguments, to its end.
    static Run run(const QString &executable, const QStringList &arguments, const Limits &limits);

    // The output as UTF-8 text whatever the exit status; nothing when there
    // is no executable, or it did not start or end. A non-zero exit status
    // is logged.
    static std::optional<QString> runShellScript2(const QString &executable,
                                                  const std::optional<QStringList> &arguments);
    static std::optional<QString> runShellScript2(const QString &executable,
                                                  const std::optional<QStringList> &arguments, const Limits &limits);
    // The same with its own log words for success and failure.
    static std::optional<QString> runThisShellScript(const QString &executable,
                                                     const std::optional<QStringList> &arguments);
    // A script of the bundle, found by name: true unless it cannot be found
    // or run, or its output says "not connected" (any case).
    static bool runShellScript(const QString &scriptName, const std::optional<QStringList> &arguments);

    // Where the bundle keeps a script or helper of that name: beside the
    // program itself (its auxiliary executables), else in its resources.
    // Empty when neither has it.
    static QString pathForBundleScript(const QString &name);
    // The program and arguments that run the file: itself when it may be
    // executed, else /bin/sh with the file first (a resource copied without
    // its execute bit).
    static QPair<QString, QStringList> invocation(const QString &script, const QStringList &arguments);

private:
    static std::optional<QString> runAndDecode(const char *caller, const QString &executable,
                                               const std::optional<QStringList> &arguments,
                                               const Limits &limits, bool logSuccess);
};
