#pragma once

#include "net/MultipartBody.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The exchanges of the digital-download order service: the query (a GET
// with the account and the location), the reading of its order list, and
// the confirmation of a delivered order (a multipart POST of one XML part).
class DigitalDownloadRequests
{
public:
    DigitalDownloadRequests() = delete;

    // <api>/digitaldownloads/search/?photographer=..&password=..&location=..
    // Every value is percent-encoded as UTF-8, so that a password holding
    // "&", "+" or "#" reaches the service as it was typed.
    static QUrl searchUrl(const QString &apiBase, const QString &user, const QString &password, const QString &location);
    static QUrl confirmUrl(const QString &apiBase);

    // The orders of a search reply: every "digitaldownload" element as a
    // dictionary of its fields. Nothing, with the reason, when the reply
    // cannot be read; a reply without such elements has no orders.
    static std::optional<QVariantList> orderList(const QByteArray &reply, QString *error);

    // The confirmation document: the order without "email", with "ddid",
    // "status" and "msg".
    static QVariantMap confirmationRecord(const QVariantMap &order, const QString &status, const QString &message);
    static QByteArray confirmationXml(const QVariantMap &record);
    static MultipartBody confirmationBody(const QByteArray &xml);
};
