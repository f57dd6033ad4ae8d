#pragma once

#include "ctl/StationBus.h"
#include "platform/PostedWork.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// What the station is doing, as the scripting interface reports it: the
// cycle's state (the badge's status: "running", "uploading", "paused",
// "waitingtopause", "resumed", "error"; and "idle" when a pass found nothing
// to upload, "stopped" when the folders were not usable), the pictures
// remaining, the picture in flight and the last error. Fed by the cycle's notifications,
// which may come on any thread; it changes and signals on its own thread.
class StationStatus : public QObject
{
    Q_OBJECT
public:
    static inline const QString kState = StationBus::kState;
    static inline const QString kCountRemaining = StationBus::kCountRemaining;
    static inline const QString kCurrentItem = StationBus::kCurrentItem;
    static inline const QString kLastError = StationBus::kLastError;
    static inline const QString kPid = StationBus::kPid;
    static inline const QString kStateIdle = QStringLiteral("idle");
    static inline const QString kStateStopped = QStringLiteral("stopped");

    explicit StationStatus(QObject *parent = nullptr);
    ~StationStatus() override;

    QVariantMap status() const;

    // An upload failure: its HTTP status code (-9999 when the reply had
    // none), what went wrong (the error's description, else the service's
    // own status and message, else nothing), and both as one line.
    static qint64 failureCode(const QVariantMap &record);
    static QString failureDescription(const QVariantMap &record);
    static QString failureText(const QVariantMap &record);

signals:
    // What "ArdoUploaderStatusInfoNotification" carried ("status",
    // "countremaining").
    void statusChanged(const QVariantMap &info);

private:
    void onStatusInfo(const QVariantMap &info);

    // Work from the cycle's threads, run on this object's thread in order.
    PostedWork *fPosted = new PostedWork(this);

    QString fState = QStringLiteral("running");
    QString fCountRemaining = QStringLiteral("0");
    QString fCurrentItem;
    QString fLastError;
};
