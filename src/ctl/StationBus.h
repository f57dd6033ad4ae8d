#pragma once

#include <QString>

// The names by which the station answers on the session bus, shared by the
// station (its scripting service) and its clients (ctl, a later launch,
// relaunch). The methods themselves are described in
// app/dbus/com.zanthera.ArdoVeriDevuzare.xml.
class StationBus
{
public:
    static inline const QString kServiceName = QStringLiteral("com.zanthera.ArdoVeriDevuzare");
    static inline const QString kObjectPath = QStringLiteral("/");
    static inline const QString kInterface = QStringLiteral("com.zanthera.ArdoVeriDevuzare");

    // The answer of SynchronizeAgain and Pause.
    static inline const QString kAccepted = QStringLiteral("ACCEPTED");
    // The answers of Settings.
    static inline const QString kSettingsSuccess = QStringLiteral("COMMAND SUCCESS");
    static inline const QString kSettingsFailed = QStringLiteral("COMMAND FAILED");

    // The keys of Status.
    static inline const QString kState = QStringLiteral("state");
    static inline const QString kCountRemaining = QStringLiteral("countremaining");
    static inline const QString kCurrentItem = QStringLiteral("currentitem");
    static inline const QString kLastError = QStringLiteral("lasterror");
    static inline const QString kPid = QStringLiteral("pid");
};
