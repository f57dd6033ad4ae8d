/*
 * Turns the XML reply of the hi-res order query into a HiResOrderReply. parse reads the document
 * once and takes the status and message from the root's first children of those names. It then
 * makes one HiResOrder per order element through orderFrom, and label gives the text that names an
 * order in the log.
 */
#include "HiResOrderReply.h"

#include "orders/OrderKeys.h"
#include "orders/OrderReplyDocument.h"

namespace {
HiResOrder orderFrom(const QDomElement &element, bool v4)
{
    // Each field takes the text of the element's first child of that name, so a missing child
    // leaves the field absent; the older form never reads the file name or the event.
    auto text = [&element](QLatin1String name) { return OrderReplyDocument::firstChildText(element, name); };
    HiResOrder order;
    order.imageId = text(OrderKeys::kImageId);
    order.orderId = text(OrderKeys::kOrderId);
    order.pictureId = text(OrderKeys::kPictureId);
    order.location = text(OrderKeys::kLocalFileLocation);
    if (v4) {
        order.fileName = text(OrderKeys::kFileName);
        order.event = text(OrderKeys::kEvent);
    }
    return order;
}
} // namespace

QString HiResOrder::label() const
{
    QStringList parts{QStringLiteral("imageid %1").arg(imageId.value_or(QStringLiteral("(none)")))};
    if (orderId)
        parts << QStringLiteral("orderid %1").arg(*orderId);
    return parts.join(QStringLiteral(", "));
}

bool HiResOrderReply::isV4(const QString &queryFuseAction)
{
    return queryFuseAction.compare(OrderKeys::kV4QueryFuseAction, Qt::CaseInsensitive) == 0;
}

std::optional<HiResOrderReply> HiResOrderReply::parse(const QByteArray &data, bool v4, QString *error)
{
    const std::optional<QDomDocument> document = OrderReplyDocument::parse(data, error);
    if (!document)
        return std::nullopt;
    const QDomElement root = document->documentElement();
    HiResOrderReply reply;
    const std::optional<QString> status = OrderReplyDocument::firstChildText(root, OrderKeys::kStatus);
    const std::optional<QString> message = OrderReplyDocument::firstChildText(root, OrderKeys::kMessage);
    // With no status element, a v4 reply reads as "OK" and an older one as empty; a v4 reply
    // without a message is then marked bad, whatever its status said.
    reply.status = status.value_or(v4 ? QStringLiteral("OK") : QString());
    reply.message = message.value_or(QString());
    if (v4 && !message)
        reply.status = QStringLiteral("Bad Response from Server.");
    const QString orderName = v4 ? QString(OrderKeys::kImage) : QString(OrderKeys::kOrder);
    // Only direct children of the root with the form's element name count, in document order.
    for (QDomElement e = root.firstChildElement(orderName); !e.isNull(); e = e.nextSiblingElement(orderName))
        reply.orders.append(orderFrom(e, v4));
    return reply;
}
