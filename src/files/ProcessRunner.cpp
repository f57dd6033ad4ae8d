/*
 * Runs a tool from an explicit argument list and drains its standard output and error in short
 * polls until it exits, runs out of time or the application quits; run() fills a Run record.
 * runAndDecode turns that record into text for runShellScript2 and runThisShellScript, which
 * differ only in their log name and whether success is logged. runShellScript first finds the
 * script with pathForBundleScript, then lets invocation decide whether to run it directly or
 * through /bin/sh.
 */
#include "ProcessRunner.h"

#include "platform/Bundle.h"
#include "platform/FrontProgram.h"
#include "platform/Log.h"
#include "platform/ThreadRegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

namespace {
// The longest wait for the tool to end before the pipes are drained again, and so also how late a
// deadline or a quit is noticed.
constexpr int kPollMs = 50;
constexpr qint64 kMaxErrorText = 4096;

// Appends what fits under cap and flags the rest as dropped: with cap 10, 8 bytes held and a
// 5-byte chunk, room is 2, so two bytes are kept and *dropped is set; qMax keeps a negative room
// from reaching left().
void appendCapped(QByteArray &to, const QByteArray &chunk, qint64 cap, bool *dropped)
{
    const qint64 room = cap - to.size();
    if (chunk.size() > room)
        *dropped = true;
    to.append(chunk.left(qMax<qint64>(0, room)));
}

// Brackets each argument in log lines so that empty arguments and arguments with spaces stay
// visible, as in tool [a b] [].
QString described(const QString &executable, const QStringList &arguments)
{
    QStringList shown{executable};
    for (const QString &a : arguments)
        shown << QLatin1Char('[') + a + QLatin1Char(']');
    return shown.join(QLatin1Char(' '));
}
} // namespace

ProcessRunner::Run ProcessRunner::run(const QString &executable, const QStringList &arguments, const Limits &limits)
{
    Run result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(executable, arguments, QIODevice::ReadOnly);
    // A tool not started within ten seconds is given up: started and ended stay false and problem
    // holds Qt's reason.
    if (!process.waitForStarted(10000)) {
        result.problem = QStringLiteral("could not start %1: %2").arg(executable, process.errorString());
        return result;
    }
    result.started = true;
    bool dropped = false;
    // Counts from the start, not from the last output, so a tool that keeps writing is still
    // killed at its limit.
    const QDeadlineTimer deadline(limits.timeoutMs);
    auto drain = [&] {
        appendCapped(result.output, process.readAllStandardOutput(), limits.maxOutputBytes, &dropped);
        bool ignored = false;
        appendCapped(result.errorText, process.readAllStandardError(), kMaxErrorText, &ignored);
    };
    // Draining on every turn keeps the pipes from filling, which would block the tool so that it
    // never ends.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(kPollMs);
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
        const bool quitting = ThreadRegistry::shared().isShuttingDown();
        if (quitting || deadline.hasExpired()) {
            // With the default 600000 ms this reads killed after 600 seconds; ended stays false,
            // so callers treat the run as failed even though output was read.
            result.problem = quitting ? QStringLiteral("stopped: the application is quitting")
                                      : QStringLiteral("killed after %1 seconds").arg(limits.timeoutMs / 1000.0);
            process.kill();
            process.waitForFinished(5000);
            drain();
            return result;
        }
    }
    drain();
    result.ended = true;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    if (dropped)
        Log::line(QStringLiteral("ProcessRunner => the output of %1 was longer than %2 bytes: the rest was read and dropped")
                      .arg(executable)
                      .arg(limits.maxOutputBytes));
    return result;
}

// Nothing for an empty executable or a run that did not start or end; otherwise the output
// whatever the exit status, with a crash or non-zero status logged alongside the trimmed error
// text. A missing argument list is logged and run as no arguments.
std::optional<QString> ProcessRunner::runAndDecode(const char *caller, const QString &executable,
                                                   const std::optional<QStringList> &arguments,
                                                   const Limits &limits, bool logSuccess)
{
    const QString name = QLatin1String(caller);
    if (executable.isEmpty()) {
        Log::line(QStringLiteral("%1 FAILED => scriptName==nil!").arg(name));
        return std::nullopt;
    }
    if (!arguments)
        Log::line(QStringLiteral("%1 => NO param").arg(name));
    const QStringList args = arguments.value_or(QStringList());
    const Run r = run(executable, args, limits);
    if (!r.started || !r.ended) {
        Log::line(QStringLiteral("%1 Task failed. %2: %3").arg(name, described(executable, args), r.problem));
        return std::nullopt;
    }
    if (r.crashed || r.exitCode != 0)
        Log::line(QStringLiteral("%1 Task failed. %2 ended with status %3%4")
                      .arg(name, described(executable, args))
                      .arg(r.exitCode)
                      .arg(r.errorText.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(r.errorText).trimmed()));
    else if (logSuccess)
        Log::line(QStringLiteral("%1 Task succeeded.").arg(name));
    return QString::fromUtf8(r.output);
}

std::optional<QString> ProcessRunner::runShellScript2(const QString &executable, const std::optional<QStringList> &arguments)
{
    return runShellScript2(executable, arguments, Limits());
}

std::optional<QString> ProcessRunner::runShellScript2(const QString &executable, const std::optional<QStringList> &arguments,
                                                      const Limits &limits)
{
    return runAndDecode("runShellScript2", executable, arguments, limits, false);
}

std::optional<QString> ProcessRunner::runThisShellScript(const QString &executable, const std::optional<QStringList> &arguments)
{
    return runAndDecode("runThisShellScript", executable, arguments, Limits(), true);
}

// A crash or non-zero status is logged but still answers true unless the output mentions not
// connected; only a failure to start or end returns false early.
bool ProcessRunner::runShellScript(const QString &scriptName, const std::optional<QStringList> &arguments)
{
    const QString script = pathForBundleScript(scriptName);
    if (script.isEmpty()) {
        Log::line(QStringLiteral("runShellScript FAILED => UNABLE to find script named: [%1]!").arg(scriptName));
        return false;
    }
    const auto [program, args] = invocation(script, arguments.value_or(QStringList()));
    const Run r = run(program, args, Limits());
    if (!r.started || !r.ended || r.crashed || r.exitCode != 0) {
        Log::line(QStringLiteral("Task failed. %1 %2").arg(described(program, args), r.problem));
        if (!r.started || !r.ended)
            return false;
    } else {
        Log::line(QStringLiteral("Task succeeded."));
    }
    if (QString::fromUtf8(r.output).contains(QLatin1String("not connected"), Qt::CaseInsensitive)) {
        Log::line(QStringLiteral("THERE IS NO INTERNET CONNECTION on ftp shell level..."));
        return false;
    }
    return true;
}

// A name with a slash is refused, so it cannot reach outside the bundle's folders. The program's
// folder is consulted only when an application object exists, and only for an executable plain
// file; resources are found by base name and suffix, so a.b.sh gives a.b and sh.
QString ProcessRunner::pathForBundleScript(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    if (QCoreApplication::instance()) {
        const QFileInfo beside(FrontProgram::dirPath() + QLatin1Char('/') + name);
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    const QFileInfo info(name);
    return Bundle::mainBundle().pathForResource(info.completeBaseName(), info.suffix());
}

QPair<QString, QStringList> ProcessRunner::invocation(const QString &script, const QStringList &arguments)
{
    // A script without execute permission for this process goes to /bin/sh as its first argument.
    if (QFileInfo(script).isExecutable())
        return {script, arguments};
    return {QStringLiteral("/bin/sh"), QStringList{script} + arguments};
}
