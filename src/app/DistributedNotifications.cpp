/*
 * Listens on a D-Bus connection for the request signal that sibling programs broadcast, turns its
 * marshalled a{sv} payload into plain nested maps and lists, and answers the one request it
 * recognises with a reply signal. observe hooks the slot handleDistNotification to that signal
 * from any sender, path and interface, and stopObserving (also called by the destructor) unhooks
 * it. The slot makes the payload plain with plainMap and lets the static replyTo decide whether to
 * answer and with what, using the source upload folder from the preferences. It then sends the
 * reply over the same connection, from the scripting service's object path and interface.
 */
#include "DistributedNotifications.h"

#include "app/ScriptingService.h"
#include "config/Preferences.h"
#include "platform/Log.h"
#include "platform/LogMask.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace {
const char *const kClass = "DistributedNotifications";
// Nested dictionaries of a request go back into the reply's "context".
constexpr int kMaxDepth = 16;

// What arrives as a marshalled argument (a nested dictionary or list) as
// plain values, so that it can be sent again.
QVariant plain(const QVariant &value, int depth = 0)
{
    // The depth guard stops the recursion after kMaxDepth nested levels: at depth 17 and beyond a
    // value becomes an empty string instead of being unpacked further.
    if (depth > kMaxDepth)
        return QString();
    // A value wrapped in a D-Bus variant is unwrapped and counts as one level of nesting.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant(), depth + 1);
    // Anything that is neither a wrapped variant nor a marshalled argument, such as a string or a
    // number, is already plain and goes back unchanged.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    // A dictionary: each key is taken as text, and each value is made plain in turn, one level
    // deeper.
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            QVariant key;
            QVariant item;
            argument.beginMapEntry();
            argument >> key >> item;
            argument.endMapEntry();
            map.insert(key.toString(), plain(item, depth + 1));
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariant item;
            argument >> item;
            list << plain(item, depth + 1);
        }
        argument.endArray();
        return list;
    }
    // Other marshalled kinds, structures for example, are not carried over; they become an empty
    // string.
    default:
        return QString();
    }
}

// The top level was already unmarshalled into a QVariantMap by the slot's parameter type, so only
// its values need making plain, starting at depth 0.
QVariantMap plainMap(const QVariantMap &map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), plain(it.value()));
    return result;
}
} // namespace

// fBus starts as a connection under an empty name, which is not connected until observe assigns a
// real one.
DistributedNotifications::DistributedNotifications(QObject *parent)
    : QObject(parent), fBus(QString())
{
}

DistributedNotifications::~DistributedNotifications()
{
    stopObserving();
}

bool DistributedNotifications::observe(const QDBusConnection &bus)
{
    fBus = bus;
    if (!fBus.isConnected()) {
        Log::inside(kClass, "observe", QStringLiteral(" no session bus: \"%1\" requests are not heard").arg(kRequestName));
        return false;
    }
    // fObserving records whether the connect succeeded; stopObserving relies on it to decide
    // whether there is anything to undo.
    fObserving = fBus.connect(QString(), QString(), QString(), kRequestName, QStringLiteral("a{sv}"), this,
                              SLOT(handleDistNotification(QVariantMap)));
    if (!fObserving)
        Log::inside(kClass, "observe", QStringLiteral(" cannot listen for \"%1\": %2").arg(kRequestName, fBus.lastError().message()));
    return fObserving;
}

void DistributedNotifications::stopObserving()
{
    // Only undo a connection that was made, so a second call, or the destructor after a failed
    // observe, does nothing.
    if (!fObserving)
        return;
    fObserving = false;
    // The disconnect must name the same signal signature and slot as the connect, or it would
    // match nothing.
    fBus.disconnect(QString(), QString(), QString(), kRequestName, QStringLiteral("a{sv}"), this,
                    SLOT(handleDistNotification(QVariantMap)));
}

// The tests run in order: the station's own broadcasts are dropped first, then requests meant for
// another program, then any action other than the folder request. Names are compared without
// regard to case, so "ardo-veridevuzare.app" as sender is treated as self.
std::optional<QVariantMap> DistributedNotifications::replyTo(const QVariantMap &userInfo, const QString &folder)
{
    const QString sender = userInfo.value(kSenderApp).toString();
    const QString intended = userInfo.value(kIntendedApp).toString();
    if (sender.compare(kAppName, Qt::CaseInsensitive) == 0) {
        Log::line(QStringLiteral("Inside %1 => handleDistNotification:...IGNORE - sent from self...").arg(QLatin1String(kClass)));
        return std::nullopt;
    }
    if (intended.compare(kAppName, Qt::CaseInsensitive) != 0) {
        Log::line(QStringLiteral("Inside %1 => handleDistNotification:...IGNORE - intendedApp was for: [%2]...")
                      .arg(QLatin1String(kClass), intended));
        return std::nullopt;
    }
    if (userInfo.value(kAction).toString().compare(kGetToBeUploadedFolderPath, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The reply is addressed back to the asker and echoes the whole request under "context".
    QVariantMap reply{{kSenderApp, kAppName},
                      {kIntendedApp, sender},
                      {QStringLiteral("replyToAction"), kGetToBeUploadedFolderPath},
                      {QStringLiteral("context"), userInfo}};
    // An empty folder still gets a reply, marked ERROR, so the asker is told rather than left
    // waiting.
    if (folder.isEmpty()) {
        reply.insert(QStringLiteral("error"), QStringLiteral("ERROR - nil folderPath"));
        reply.insert(QStringLiteral("result"), QStringLiteral("ERROR"));
    } else {
        reply.insert(QStringLiteral("value"), folder);
        reply.insert(QStringLiteral("result"), QStringLiteral("OK"));
    }
    return reply;
}

void DistributedNotifications::handleDistNotification(const QVariantMap &userInfo)
{
    const QVariantMap request = plainMap(userInfo);
    Log::line(QStringLiteral("Inside %1 => handleDistNotification:...%2 %3").arg(QLatin1String(kClass), kRequestName, LogMask::describe(request)));
    const std::optional<QVariantMap> reply = replyTo(request, Preferences::getLocalSourceUploadFolder());
    if (!reply)
        return;
    // The answer goes out as a broadcast signal rather than a method reply; a failed send is only
    // logged.
    QDBusMessage signal = QDBusMessage::createSignal(ScriptingService::kObjectPath, ScriptingService::kInterface, kReplyName);
    signal << *reply;
    if (!fBus.send(signal))
        Log::inside(kClass, "handleDistNotification:", QStringLiteral(" the reply could not be sent: %1").arg(fBus.lastError().message()));
}
