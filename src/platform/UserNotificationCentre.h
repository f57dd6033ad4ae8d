#pragma once

#include <QObject>
#include <QString>

// Where the operator's banners go: the desktop's notification server, or a
// recording one in tests. Handing over is asynchronous: the answer comes as
// delivered() or failed(), never by waiting.
class UserNotificationCentre : public QObject
{
    Q_OBJECT
public:
    struct Note {
        QString title;
        QString text;
        bool sound = false;    // the default sound; false: none
        QString transactionId; // names the note in delivered() and failed()
    };

    using QObject::QObject;
    ~UserNotificationCentre() override = default;

    virtual void deliver(const Note &note) = 0;
    // How many delivered notes are still shown.
    virtual int deliveredCount() const = 0;
    // Takes the oldest delivered note off the screen.
    virtual void removeOldestDelivered() = 0;
    // Takes every note of this process off the screen.
    virtual void removeAll() = 0;

signals:
    void delivered(const QString &transactionId);
    // noServer: nothing on this bus shows notes at all.
    void failed(const QString &transactionId, const QString &error, bool noServer);
};
