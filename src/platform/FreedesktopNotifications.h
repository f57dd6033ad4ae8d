#pragma once

#include "platform/UserNotificationCentre.h"

#include <QDBusConnection>
#include <QList>

// The desktop's notification server (org.freedesktop.Notifications on the
// session bus). Every call is asynchronous with a time-out of its own, so a
// slow or hung server never holds up the caller.
class FreedesktopNotifications : public UserNotificationCentre
{
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static constexpr int kCallTimeoutMs = 5000;

    // appName: the application name the server shows.
    explicit FreedesktopNotifications(const QString &appName, const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                      QObject *parent = nullptr);

    void deliver(const Note &note) override;
    int deliveredCount() const override { return int(fShown.size()); }
    void removeOldestDelivered() override;
    void removeAll() override;

private:
    void close(uint id);

    QString fAppName;
    QDBusConnection fBus;
    QList<uint> fShown; // ids the server gave, oldest first
};
