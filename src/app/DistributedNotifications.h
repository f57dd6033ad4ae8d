#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <optional>

// The messages sibling programs broadcast on the session bus. A sibling
// asks with a signal named "ardoEmailerNotification" (any object, any
// interface) carrying its user info (a{sv}); the one request answered is
// "getToBeUploadedFolderPath", with the signal "ardoVeriDevuzareNotification"
// from the station's object "/".
class DistributedNotifications : public QObject
{
    Q_OBJECT
public:
    static inline const QString kRequestName = QStringLiteral("ardoEmailerNotification");
    static inline const QString kReplyName = QStringLiteral("ardoVeriDevuzareNotification");
    // The application's own name in these messages.
    static inline const QString kAppName = QStringLiteral("Ardo-VeriDevuzare.app");
    static inline const QString kSenderApp = QStringLiteral("senderApp");
    static inline const QString kIntendedApp = QStringLiteral("intendedApp");
    static inline const QString kAction = QStringLiteral("action");
    static inline const QString kGetToBeUploadedFolderPath = QStringLiteral("getToBeUploadedFolderPath");

    explicit DistributedNotifications(QObject *parent = nullptr);
    ~DistributedNotifications() override;

    // Starts and stops listening; false (logged) without a bus.
    bool observe(const QDBusConnection &bus = QDBusConnection::sessionBus());
    void stopObserving();

    // The reply to a request, or nothing when it is not for this station;
    // folder: the source upload folder (empty when not set).
    static std::optional<QVariantMap> replyTo(const QVariantMap &userInfo, const QString &folder);

public slots:
    void handleDistNotification(const QVariantMap &userInfo);

private:
    QDBusConnection fBus;
    bool fObserving = false;
};
