/*
 * Implements the relaunch command: it connects to the running station over D-Bus, sends it
 * Relaunch and waits for the reply. The lock file is read only to give the station's number in
 * messages and to tell an absent station from one that cannot be reached.
 */
#include "RelaunchCommand.h"

#include "StationInterface.h"

#include "app/InstanceGuard.h"
#include "ctl/StationClient.h"

#include <QTextStream>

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
    const std::unique_ptr<StationInterface> station = StationClient::connect(&error);
    qint64 pid = 0;
    // pid stays 0 when the lock cannot be read, so the messages may show pid 0.
    const bool locked = InstanceGuard::isStationRunning(&pid);
    if (!station) {
        if (!locked)
            err << "ardo-veridevuzare relaunch: no station runs for this user\n";
        else
            err << "ardo-veridevuzare relaunch: the station (pid " << pid << ") cannot be reached (" << error << ")\n";
        return 1;
    }
    QDBusPendingReply<> reply = station->Relaunch();
    // Blocks until the station answers or the call fails.
    reply.waitForFinished();
    if (reply.isError()) {
        err << "ardo-veridevuzare relaunch: the station (pid " << pid << ") did not answer (" << reply.error().message() << ")\n";
        return 1;
    }
    out << "the station (pid " << pid << ") quits in order and starts again\n";
    return 0;
}
