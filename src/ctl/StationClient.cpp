/*
 * Finds the running station by asking the bus whether its service name has an owner, then builds
 * the generated proxy for it. Both wait functions poll that same check every 50 ms until a
 * QDeadlineTimer runs out.
 */
#include "StationClient.h"

#include "StationInterface.h"

#include "ctl/StationBus.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

std::unique_ptr<StationInterface> StationClient::connect(QString *error, const QDBusConnection &bus)
{
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
        return nullptr;
    }
    if (!isRunning(bus)) {
        *error = QStringLiteral("no station runs on this session bus");
        return nullptr;
    }
    auto station = std::make_unique<StationInterface>(StationBus::kServiceName, StationBus::kObjectPath, bus);
    // Each call through the proxy then gives up after kCallTimeoutMs, 5000 ms.
    station->setTimeout(kCallTimeoutMs);
    return station;
}

bool StationClient::isRunning(const QDBusConnection &bus)
{
    return bus.isConnected() && bus.interface()->isServiceRegistered(StationBus::kServiceName).value();
}

bool StationClient::waitForStation(int msecs, const QDBusConnection &bus)
{
    const QDeadlineTimer deadline(msecs);
    while (!isRunning(bus)) {
        // Also gives up as soon as the bus connection drops, because the name could then never
        // appear.
        if (deadline.hasExpired() || !bus.isConnected())
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool StationClient::waitForStationToEnd(int msecs, const QDBusConnection &bus)
{
    const QDeadlineTimer deadline(msecs);
    // isRunning answers false on a disconnected bus, so a lost connection ends this wait with
    // true.
    while (isRunning(bus)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}
