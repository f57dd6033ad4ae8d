#pragma once

#include "net/MultipartBody.h"

#include <QNetworkRequest>
#include <QString>
#include <QVariantMap>

#include <optional>

// The two requests of the hi-res order service: the query and the upload of
// one hi-res file. Both are multipart POSTs to the Nox service with the
// shared boundary; each part is introduced by a boundary line and the body
// ends with the closing delimiter.
class HiResOrderRequests
{
public:
    HiResOrderRequests() = delete;

    // fuseaction, username, password.
    static MultipartBody queryBody(const QString &fuseAction, const QString &user, const QString &password);
    // fuseaction, username, password, orderid (when the item has one),
    // imageid, pictureid (when it has one), then the file as "imgfile".
    // Nothing, with the reason, when the file cannot be read.
    static std::optional<MultipartBody> uploadBody(const QString &fuseAction, const QVariantMap &item, QString *error);
    static QNetworkRequest request(const QString &address);
};
