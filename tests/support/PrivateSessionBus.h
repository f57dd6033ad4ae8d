#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A session bus of its own (a dbus-daemon started for it), so that stations
// started by parallel test programs never meet on one bus.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const { return !fAddress.isEmpty(); }
    QString address() const { return fAddress; }
    QString error() const { return fError; }
    // A connection of this process to the bus.
    QDBusConnection connection() const;

private:
    QProcess fDaemon;
    QString fAddress;
    QString fName;
    QString fError;
};
