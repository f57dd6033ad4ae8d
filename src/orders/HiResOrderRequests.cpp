/*
 * Builds the multipart bodies of the hi-res order service. accountParts opens every body with a
 * boundary and the fuse action, user name and password. queryBody closes that at once, while
 * uploadBody first adds the order's IDs and the file. request wraps the service address in the
 * shared base request.
 */
#include "HiResOrderRequests.h"

#include "net/UploadItemInfoKeys.h"
#include "net/UploadRequestBuilder.h"
#include "orders/OrderKeys.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

namespace Key = UploadItemInfoKeys;

namespace {
// Leaves the body open, so each caller must end it with closeWithFinalDelimiter.
MultipartBody accountParts(const QString &fuseAction, const QString &user, const QString &password)
{
    MultipartBody body;
    body.appendBoundary();
    body.appendData(fuseAction, OrderKeys::kFuseAction);
    body.appendData(user, OrderKeys::kUserName);
    body.appendData(password, OrderKeys::kPassword);
    return body;
}

void appendWhenPresent(MultipartBody &body, const QVariantMap &item, QLatin1String key, QLatin1String field)
{
    // A key present with an empty value still sends an empty field; only an absent key sends none.
    if (item.contains(key))
        body.appendData(item.value(key).toString(), field);
}
} // namespace

MultipartBody HiResOrderRequests::queryBody(const QString &fuseAction, const QString &user, const QString &password)
{
    MultipartBody body = accountParts(fuseAction, user, password);
    body.closeWithFinalDelimiter();
    return body;
}

std::optional<MultipartBody> HiResOrderRequests::uploadBody(const QString &fuseAction, const QVariantMap &item,
                                                            QString *error)
{
    const QString path = item.value(Key::kEdFileName).toString();
    QFile file(path);
    // The file is opened only to learn that it can be read, and an empty path is refused first;
    // the body is given the path again below.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Error in Reading the Contents of file at path:\n%1\n\n").arg(path);
        return std::nullopt;
    }
    MultipartBody body = accountParts(fuseAction, item.value(Key::kEdUser).toString(), item.value(Key::kEdPasswd).toString());
    appendWhenPresent(body, item, Key::kEdOrderId, OrderKeys::kOrderId);
    // imageid is always sent; an item without it sends an empty text.
    body.appendData(item.value(Key::kEdImageId).toString(), OrderKeys::kImageId);
    appendWhenPresent(body, item, Key::kEdPictureId, OrderKeys::kPictureId);
    const bool appended = body.appendImageData2(path, OrderKeys::kImgFile);
    const auto &segments = body.segments();
    // Fails with the same text as an unreadable file when appendImageData2 reports false or no
    // segment holds a file.
    if (!appended || std::none_of(segments.cbegin(), segments.cend(), [](const auto &s) { return bool(s.file); })) {
        *error = QStringLiteral("Error in Reading the Contents of file at path:\n%1\n\n").arg(path);
        return std::nullopt;
    }
    body.closeWithFinalDelimiter();
    return body;
}

QNetworkRequest HiResOrderRequests::request(const QString &address)
{
    return UploadRequestBuilder::baseRequest(QUrl(address));
}
