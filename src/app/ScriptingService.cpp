/*
 * Exposes the station's actions on a D-Bus connection. The constructor attaches the generated
 * adaptor and forwards status changes; setup registers the object and then the service name, and
 * removeFromBus undoes both. Each incoming call is logged with its caller. Settings and Status
 * answer at once; the other calls queue their action so the reply goes out before the action runs.
 */
#include "ScriptingService.h"

#include "StationAdaptor.h"

#include "app/ScriptingSettings.h"
#include "app/StationStatus.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace {
const char *const kClass = "ScriptingService";
}

ScriptingService::ScriptingService(Actions actions, StationStatus *status, QObject *parent)
    : QObject(parent), fActions(std::move(actions)), fStatus(status), fBus(QString())
{
    // The adaptor is a child of this object and is freed with it; it must exist before
    // registerObject, which exports this object's adaptors.
    new StationAdaptor(this);
    // Status changes are relayed as this object's own StatusChanged signal; without a
    // StationStatus there are none.
    if (fStatus)
        connect(fStatus, &StationStatus::statusChanged, this, &ScriptingService::StatusChanged);
}

ScriptingService::~ScriptingService()
{
    removeFromBus();
}

bool ScriptingService::setupForAppleEventsForThisApp(const QDBusConnection &bus)
{
    fBus = bus;
    if (!fBus.isConnected()) {
        Log::line(QStringLiteral("UNABLE setupForAppleEventsForThisApp\n"));
        Log::inside(kClass, "setupForAppleEventsForThisApp", QStringLiteral(" no session bus (%1): the station runs without its "
                                                                            "scripting interface").arg(fBus.lastError().message()));
        return false;
    }
    if (!fBus.registerObject(kObjectPath, this)) {
        Log::line(QStringLiteral("UNABLE setupForAppleEventsForThisApp\n"));
        Log::inside(kClass, "setupForAppleEventsForThisApp", QStringLiteral(" the object %1 is taken on this bus connection").arg(kObjectPath));
        return false;
    }
    // No queueing and no replacing: one station answers on the name.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        fBus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    // A refused or failed request, such as the name already being owned, undoes the object
    // registration so that a failed setup leaves nothing on this connection. The owner's process
    // id is fetched only for the log, and is 0 when the bus gives no answer.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        const uint owner = fBus.interface()->servicePid(kServiceName).value();
        fBus.unregisterObject(kObjectPath);
        Log::line(QStringLiteral("UNABLE setupForAppleEventsForThisApp\n"));
        Log::inside(kClass, "setupForAppleEventsForThisApp",
                    QStringLiteral(" the name %1 is held by process %2 on this bus (%3): the station runs without its scripting interface")
                        .arg(kServiceName).arg(owner).arg(reply.error().message()));
        return false;
    }
    // Set only once both registrations stand; removeFromBus gives nothing back without it.
    fRegistered = true;
    Log::line(QStringLiteral("setupForAppleEventsForThisApp\n"));
    return true;
}

void ScriptingService::removeFromBus()
{
    // Clearing the flag first makes a second call do nothing, such as the destructor's after a
    // quit.
    if (!fRegistered)
        return;
    fRegistered = false;
    fBus.unregisterService(kServiceName);
    fBus.unregisterObject(kObjectPath);
}

void ScriptingService::handleTestAEHandler(const char *eventClass, const char *eventId)
{
    // The caller is the D-Bus sender's name for a call over the bus, and "here" when code in this
    // process called the slot directly.
    Log::inside(kClass, "handleTestAEHandler:withReplyEvent:", QStringLiteral(" '%1' '%2' from %3")
                                                                   .arg(QLatin1String(eventClass), QLatin1String(eventId),
                                                                        calledFromDBus() ? message().service() : QStringLiteral("here")));
}

void ScriptingService::afterReply(std::function<void()> action)
{
    // A queued call runs from the event loop after the slot has returned, so the caller gets its
    // reply before a quit or relaunch takes the station down. An empty action is skipped.
    if (action)
        QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

QString ScriptingService::SynchronizeAgain()
{
    handleTestAEHandler("ardo", "upnw");
    afterReply(fActions.synchronizeAgain);
    return kAccepted;
}

QString ScriptingService::Pause()
{
    handleTestAEHandler("ardo", "paus");
    afterReply(fActions.pause);
    return kAccepted;
}

QString ScriptingService::Settings(const QString &command, const QString &key, const QString &value, QStringList &values)
{
    handleTestAEHandler("ardo", "1234");
    // A fresh handler on the standard store is used for each call. values gets command, key and
    // value only from a getValue that found all three, and is empty otherwise.
    ScriptingSettings settings(PreferenceStore::standard());
    const ScriptingSettings::Answer answer = settings.handle(command, key, value);
    values = answer.values;
    return answer.answer;
}

void ScriptingService::Quit()
{
    handleTestAEHandler("aevt", "quit");
    Log::line(QStringLiteral("\n\nReceived kAEQuitApplication...\n\n"));
    afterReply(fActions.quit);
}

void ScriptingService::Relaunch()
{
    handleTestAEHandler("ardo", "rlch");
    afterReply(fActions.relaunch);
}

void ScriptingService::Activate(const QStringList &documents)
{
    handleTestAEHandler("ardo", "actv");
    // Checked here so that no lambda is queued to call an empty function; documents are captured
    // by copy for the later run.
    if (fActions.activate)
        afterReply([this, documents] { fActions.activate(documents); });
}

QVariantMap ScriptingService::Status()
{
    // Without a StationStatus the answer is an empty map.
    return fStatus ? fStatus->status() : QVariantMap();
}
