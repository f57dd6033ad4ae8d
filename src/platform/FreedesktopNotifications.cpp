/*
 * Posts notes to the desktop notification server as asynchronous D-Bus calls and turns each answer
 * into a delivered or failed signal carrying the note's transaction id. It keeps the ids the
 * server handed back, in the order the answers arrived, so that the oldest can be closed first or
 * all of them closed. A missing bus is reported through the same signal, queued, so deliver itself
 * never emits.
 */
#include "FreedesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

FreedesktopNotifications::FreedesktopNotifications(const QString &appName, const QDBusConnection &bus, QObject *parent)
    : UserNotificationCentre(parent), fAppName(appName), fBus(bus)
{
}

void FreedesktopNotifications::deliver(const Note &note)
{
    const QString id = note.transactionId;
    if (!fBus.isConnected()) {
        // Queued, so failed arrives after deliver has returned, just as an asynchronous answer
        // would. The true flag marks the failure as no server being there.
        QMetaObject::invokeMethod(this, [this, id] { emit failed(id, QStringLiteral("no session bus"), true); },
                                  Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    if (note.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The Notify arguments in order: application name, replaces-id 0 for a new notification, no
    // icon, summary, body, no actions, hints, and expire time-out -1 for the server's default.
    call << fAppName << uint(0) << QString() << note.title << note.text << QStringList() << hints << int(-1);
    // The watcher is a child of this object, so any watchers still pending are destroyed with it.
    auto *watcher = new QDBusPendingCallWatcher(fBus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            const QDBusError::ErrorType type = reply.error().type();
            // These error kinds mean nothing answered or the server lacks the interface. Any other
            // error, a time-out for instance, is reported with noServer false.
            const bool noServer = type == QDBusError::ServiceUnknown || type == QDBusError::NoServer
                                  || type == QDBusError::Disconnected || type == QDBusError::UnknownObject
                                  || type == QDBusError::UnknownMethod || type == QDBusError::UnknownInterface;
            emit failed(id, reply.error().message(), noServer);
            return;
        }
        // Ids are appended in the order the replies arrive, which can differ from the order of the
        // deliver calls.
        fShown << reply.value();
        emit delivered(id);
    });
}

void FreedesktopNotifications::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    // Nobody waits for the answer.
    auto *watcher = new QDBusPendingCallWatcher(fBus.asyncCall(call, kCallTimeoutMs), this);
    // The watcher deletes itself once the answer comes. The answer itself is ignored.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

void FreedesktopNotifications::removeOldestDelivered()
{
    // The id leaves fShown before the server has answered the close, so deliveredCount drops at
    // once.
    if (!fShown.isEmpty())
        close(fShown.takeFirst());
}

void FreedesktopNotifications::removeAll()
{
    // Each pass removes one id, so the loop ends after as many passes as there were ids.
    while (!fShown.isEmpty())
        removeOldestDelivered();
}
