/*
 * Runs a private dbus-daemon for the lifetime of the object. The constructor starts it, reads the
 * address it prints as its first output line and picks a connection name unique within the
 * process. The destructor drops that connection and stops the daemon. On failure the address stays
 * empty and error() says why.
 */
#include "PrivateSessionBus.h"

#include <QAtomicInt>

namespace {
QAtomicInt gBuses;
}

PrivateSessionBus::PrivateSessionBus()
{
    fDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!fDaemon.waitForStarted(10000)) {
        fError = QStringLiteral("dbus-daemon did not start: %1").arg(fDaemon.errorString());
        return;
    }
    while (!fDaemon.canReadLine()) {
        if (!fDaemon.waitForReadyRead(10000)) {
            fError = QStringLiteral("dbus-daemon printed no address");
            return;
        }
    }
    fAddress = QString::fromUtf8(fDaemon.readLine()).trimmed();
    // The atomic counter gives private-bus-0, private-bus-1 and so on, even across threads.
    fName = QStringLiteral("private-bus-%1").arg(gBuses.fetchAndAddRelaxed(1));
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (!fName.isEmpty())
        QDBusConnection::disconnectFromBus(fName);
    fDaemon.terminate();
    if (!fDaemon.waitForFinished(5000)) {
        fDaemon.kill();
        fDaemon.waitForFinished();
    }
}

QDBusConnection PrivateSessionBus::connection() const
{
    return QDBusConnection::connectToBus(fAddress, fName);
}
