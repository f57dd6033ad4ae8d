/*
 * Finds a named script among the bundle's resources and runs it under /bin/sh, passing each
 * argument as its own entry rather than through a command line. It collects the merged output and
 * exit code into a Result and logs the outcome. A script that overruns its time limit is killed,
 * and its partial output is still returned.
 */
#include "BundleScript.h"

#include "Bundle.h"
#include "Log.h"

#include <QFileInfo>
#include <QProcess>

QString BundleScript::pathOf(const QString &name)
{
    const QFileInfo file(name);
    const QString suffix = file.suffix();
    // Splits at the last dot, the way QFileInfo::suffix does: "loadlaunchagent.sh" gives base
    // "loadlaunchagent" and type "sh", and "a.b.sh" gives "a.b" and "sh". A name with no dot is
    // looked up whole with an empty type.
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return Bundle::mainBundle().pathForResource(base, suffix);
}

BundleScript::Result BundleScript::runShellScript(const QString &name, const QStringList &arguments, int timeoutMs)
{
    Result result;
    const QString path = pathOf(name);
    if (path.isEmpty()) {
        Log::line(QStringLiteral("\n\nrunShellScript FAILED => UNABLE to find script named: [%1]!\n\n").arg(name));
        // The result keeps its defaults: found, finished and answer are false, and exitCode is -1.
        return result;
    }
    result.found = true;
    QProcess task;
    task.setProcessChannelMode(QProcess::MergedChannels);
    task.start(QStringLiteral("/bin/sh"), QStringList{path} + arguments);
    result.finished = task.waitForFinished(timeoutMs);
    if (!result.finished) {
        // A script that hangs must not hold up a launch or a quit.
        task.kill();
        // After kill the process is given up to two seconds to be reaped. The log divides by 1000
        // with truncation, so a 1500 ms limit reads as 1 second.
        task.waitForFinished(2000);
        Log::line(QStringLiteral("runShellScript => [%1] did not end within %2 seconds: stopped").arg(name).arg(timeoutMs / 1000));
    }
    // A crashed or killed script yields -1 instead of whatever exitCode holds.
    result.exitCode = task.exitStatus() == QProcess::NormalExit ? task.exitCode() : -1;
    Log::line(result.finished && result.exitCode == 0 ? QStringLiteral("Task succeeded.") : QStringLiteral("Task failed."));
    result.output = QString::fromUtf8(task.readAll());
    Log::line(QStringLiteral("runShellScript => [%1] said: %2").arg(name, result.output.trimmed()));
    // answer depends only on the text of the output. A script that failed or timed out but never
    // printed "not connected" still answers true.
    result.answer = !result.output.contains(QLatin1String("not connected"), Qt::CaseInsensitive);
    return result;
}
