#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One order of a hi-res order reply: the texts of the first element of each
// name inside the order's element; absent elements stay absent.
struct HiResOrder {
    std::optional<QString> imageId;
    std::optional<QString> orderId;
    std::optional<QString> pictureId;
    std::optional<QString> location; // "localfilelocation", percent-encoded
    std::optional<QString> fileName; // v4 only
    std::optional<QString> event;    // v4 only
    // "imageid 77, orderid 9001" for the log and the orders command.
    QString label() const;
};

// The reply of the hi-res order query, in its two forms: v4 (the query's
// fuse action is "orders.v4check": "image" elements, with the event and the
// file name) and the older one ("order" elements).
struct HiResOrderReply {
    QString status;
    QString message;
    QList<HiResOrder> orders;

    // Nothing, with the reason in *error, when the reply is no readable XML.
    static std::optional<HiResOrderReply> parse(const QByteArray &data, bool v4, QString *error);
    static bool isV4(const QString &queryFuseAction);
};
