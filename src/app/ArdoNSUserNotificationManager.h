#pragma once

#include "platform/UserNotificationCentre.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class PreferenceStore;

// The operator's banners: that the station started, that an upload failed,
// and that it has been idle (no successful upload) for a while. They are
// queued and handed to the notification centre one at a time, at most one a
// second, and only one stays on screen. Everything runs on the thread that
// owns the manager (the main thread); the cycle's notifications hop there.
// "prefEnableTimer3" switches the banners on and off.
class ArdoNSUserNotificationManager : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kPollMs = 1000;
    static constexpr int kMinIdleSeconds = 5;
    static constexpr int fMaxNotifications = 1;
    // A queue that the centre cannot empty never grows past this.
    static constexpr int kMaxQueued = 50;
    // A note the centre failed to take this often is given up.
    static constexpr int kMaxAttempts = 3;

    // centre: not owned. clock: the time the idle rule reads (tests step it).
    ArdoNSUserNotificationManager(UserNotificationCentre *centre, PreferenceStore &store, Clock clock = {},
                                  QObject *parent = nullptr);
    ~ArdoNSUserNotificationManager() override;

    static QString getAppName();

    void sendStartupNSUserNotification();
    // Starts the send poll (about once a second until tearDown).
    void startTimer();
    void tearDown();

    // The send poll: one note to the centre, and the idle rule.
    void timer1Fired();
    void attemptToSendNextItem();
    void resetTimer3();
    void timer3Fired();
    QDateTime idleWarningDue() const { return fIdleDue; }

    void addToQueue(const UserNotificationCentre::Note &note);
    int queued() const { return int(fArrayQueue.size()); }
    QString generateUniqueTransactionID();

    // The failure banner of an upload ("UploadFailNotification").
    void handleUploadFail(const QVariantMap &record);
    void handleUploadSuccess();

private:
    struct Entry {
        UserNotificationCentre::Note note;
        QDateTime dateAdded;
        bool inFlight = false;
        int attempts = 0;
    };
    void doSendUserNotification3();
    void didDeliverNotification(const QString &transactionId);
    void didFailNotification(const QString &transactionId, const QString &error, bool noServer);
    qsizetype indexOf(const QString &transactionId) const;
    int idlePeriodSeconds() const;

    UserNotificationCentre *fCentre;
    PreferenceStore &fStore;
    Clock fClock;
    QList<Entry> fArrayQueue; // newest first
    qint64 fCount = 0;
    QString fAppName;
    QTimer fTimer1;
    QDateTime fIdleDue;
    bool fToldNoServer = false;
    bool fTornDown = false;
};
