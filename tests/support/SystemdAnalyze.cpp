#include "SystemdAnalyze.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

bool SystemdAnalyze::isAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty();
}

QString SystemdAnalyze::verify(const QString &unitPath)
{
    // The user mode needs a runtime folder, even with no user manager.
    QTemporaryDir runtime;
    QProcess analyze;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    analyze.setProcessEnvironment(environment);
    analyze.setProcessChannelMode(QProcess::MergedChannels);
    analyze.start(QStringLiteral("systemd-analyze"), {QStringLiteral("--user"), QStringLiteral("verify"), unitPath});
    if (!analyze.waitForFinished(30000))
        return QStringLiteral("systemd-analyze did not end");
    const QString output = QString::fromUtf8(analyze.readAll()).trimmed();
    // It warns of a setting it ignores, and exits 0 all the same.
    if (analyze.exitStatus() == QProcess::NormalExit && analyze.exitCode() == 0 && output.isEmpty())
        return QString();
    return QStringLiteral("exit %1: %2").arg(analyze.exitCode()).arg(output);
}
