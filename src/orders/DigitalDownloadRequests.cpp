/*
 * Builds the addresses and bodies the order service is sent, and reads its replies; nothing here
 * talks to the network or keeps state. searchUrl and confirmUrl give the two addresses. orderList
 * turns a search reply into order dictionaries. confirmationRecord, confirmationXml and
 * confirmationBody are applied in turn to make the POST body that confirms one order.
 */
#include "DigitalDownloadRequests.h"

#include "net/ArdoNSXmlParser.h"
#include "net/ArdoXmlWriter.h"
#include "orders/OrderKeys.h"

#include <QUrlQuery>

namespace {
// Strips every trailing slash, so a base ending in "api//" still joins as
// "api/digitaldownloads/…".
QString withoutTrailingSlash(QString base)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

// toPercentEncoding leaves only unreserved characters, so "a&b" becomes "a%26b". The string is
// then already encoded and is taken as it stands in StrictMode.
QUrl DigitalDownloadRequests::searchUrl(const QString &apiBase, const QString &user, const QString &password,
                                        const QString &location)
{
    const QString address = QStringLiteral("%1/digitaldownloads/search/?photographer=%2&password=%3&location=%4")
                                .arg(withoutTrailingSlash(apiBase), encoded(user), encoded(password), encoded(location));
    return QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
}

QUrl DigitalDownloadRequests::confirmUrl(const QString &apiBase)
{
    return QUrl(withoutTrailingSlash(apiBase) + QStringLiteral("/digitaldownloads/confirm/"));
}

// Any parse result that is not a list gives an empty list, not nothing. Only a reply the parser
// rejects gives nothing, with the parser's message or a generic one in error.
std::optional<QVariantList> DigitalDownloadRequests::orderList(const QByteArray &reply, QString *error)
{
    ArdoNSXmlParser parser(reply);
    parser.setRootKey(OrderKeys::kDigitalDownload);
    parser.setDoVerbose(true);
    // Every order of the reply, not only the last one: repeated elements
    // are gathered into a list.
    parser.repeatedItemsGathered().insert(OrderKeys::kDigitalDownload);
    if (!parser.parse()) {
        *error = parser.parserError().value_or(QStringLiteral("the reply could not be read"));
        return std::nullopt;
    }
    const QVariant result = parser.result();
    if (result.typeId() != QMetaType::QVariantList)
        return QVariantList();
    return result.toList();
}

QVariantMap DigitalDownloadRequests::confirmationRecord(const QVariantMap &order, const QString &status,
                                                        const QString &message)
{
    // Starts from every field of the order. status and msg replace any order fields of the same
    // names, and the id is copied under the confirmation key only when present.
    QVariantMap record = order;
    record.remove(OrderKeys::kDdEmail);
    if (order.contains(OrderKeys::kDdId))
        record.insert(OrderKeys::kConfirmId, order.value(OrderKeys::kDdId));
    record.insert(OrderKeys::kConfirmStatus, status);
    record.insert(OrderKeys::kConfirmMessage, message);
    return record;
}

QByteArray DigitalDownloadRequests::confirmationXml(const QVariantMap &record)
{
    ArdoXmlWriter writer;
    writer.setMLookupArrayName({{QString(OrderKeys::kConfirmArrayLookupKey), QString(OrderKeys::kConfirmArrayLookupName)}});
    // The writer's accumulated text is returned as UTF-8; the lookup mapping is set before
    // conversion starts.
    writer.doStartConversion(record);
    return writer.mString().toUtf8();
}

MultipartBody DigitalDownloadRequests::confirmationBody(const QByteArray &xml)
{
    // A single boundary, then one text/xml part named by the confirmation key.
    MultipartBody body;
    body.appendBoundary();
    body.appendData(xml, OrderKeys::kConfirmDataPart, QStringLiteral("text/xml"));
    return body;
}
