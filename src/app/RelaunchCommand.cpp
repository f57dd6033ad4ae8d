#include "RelaunchCommand.h"

#include "app/InstanceGuard.h"

#include <QTextStream>

namespace {
constexpr int kAnswerTimeoutMs = 5000;
}

int RelaunchCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        const bool help = args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h");
        (help ? out : err) << "Usage: ardo-veridevuzare relaunch\n\n"
                           << "Asks the running station to quit in order (the upload in flight ends first)\n"
                           << "and to start again with the same arguments.\n";
        return help ? 0 : 2;
    }
    QString error;
    const QVariantMap answer = InstanceGuard::send(InstanceGuard::kRelaunch, {}, kAnswerTimeoutMs, &error);
    if (answer.value(QStringLiteral("answer")).toString() != QLatin1String("ok")) {
        qint64 pid = 0;
        if (!InstanceGuard::isStationRunning(&pid))
            err << "ardo-veridevuzare relaunch: no station runs for this user\n";
        else
            err << "ardo-veridevuzare relaunch: the station (pid " << pid << ") did not answer ("
                << (error.isEmpty() ? answer.value(QStringLiteral("answer")).toString() : error) << ")\n";
        return 1;
    }
    out << "the station (pid " << answer.value(QStringLiteral("pid")).toLongLong()
        << ") quits in order and starts again\n";
    return 0;
}
