#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class StationInterface;

// Reaches the running station over the session bus (ctl, a later launch,
// relaunch): the proxy generated from the station's interface description.
class StationClient
{
public:
    static constexpr int kCallTimeoutMs = 5000;

    // The station's proxy, or nothing with the reason ("no station runs on
    // this session bus", "no session bus: ...").
    static std::unique_ptr<StationInterface> connect(QString *error,
                                                     const QDBusConnection &bus = QDBusConnection::sessionBus());
    // Whether the station's name has an owner on the bus.
    static bool isRunning(const QDBusConnection &bus = QDBusConnection::sessionBus());
    // Waits until the station's name has an owner (a station early in its
    // launch) or msecs have passed.
    static bool waitForStation(int msecs, const QDBusConnection &bus = QDBusConnection::sessionBus());
    // Waits until no process owns the station's name any more.
    static bool waitForStationToEnd(int msecs, const QDBusConnection &bus = QDBusConnection::sessionBus());
};
