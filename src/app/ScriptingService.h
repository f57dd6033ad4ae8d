#pragma once

#include "ctl/StationBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class StationStatus;

// The station's scripting interface on the session bus: service
// com.zanthera.ArdoVeriDevuzare, object "/". Sibling programs, the ctl
// client and a later launch call these methods; each runs the same action
// as the user interface. The interface itself is described once, in
// dbus/com.zanthera.ArdoVeriDevuzare.xml, and the adaptor is generated
// from it. Calls arrive on the main thread.
class ScriptingService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    static inline const QString kServiceName = StationBus::kServiceName;
    static inline const QString kObjectPath = StationBus::kObjectPath;
    static inline const QString kInterface = StationBus::kInterface;
    static inline const QString kAccepted = StationBus::kAccepted;

    // What the methods do in the station.
    struct Actions {
        std::function<void()> synchronizeAgain;
        std::function<void()> pause;
        std::function<void()> quit;
        std::function<void()> relaunch;
        std::function<void(const QStringList &documents)> activate;
    };

    ScriptingService(Actions actions, StationStatus *status, QObject *parent = nullptr);
    ~ScriptingService() override;

    // Puts the object and the service name on the bus; false (logged) when
    // there is no bus or another process has the name.
    bool setupForAppleEventsForThisApp(const QDBusConnection &bus = QDBusConnection::sessionBus());
    // Gives the name and the object back (quitting: a relaunched station
    // takes them over).
    void removeFromBus();
    bool isOnBus() const { return fRegistered; }

public slots:
    QString SynchronizeAgain();
    QString Pause();
    QString Settings(const QString &command, const QString &key, const QString &value, QStringList &values);
    void Quit();
    void Relaunch();
    void Activate(const QStringList &documents);
    QVariantMap Status();

signals:
    void StatusChanged(const QVariantMap &info);
    void ardoVeriDevuzareNotification(const QVariantMap &userInfo);

private:
    void handleTestAEHandler(const char *eventClass, const char *eventId);
    // Runs an action after the reply has gone.
    void afterReply(std::function<void()> action);

    Actions fActions;
    StationStatus *fStatus;
    QDBusConnection fBus;
    bool fRegistered = false;
};
