/*
 * Runs one hi-res order check against the main order service. doQueryAndUploadHiResWithInfo posts
 * the query, parses the reply in the v4 or older form chosen by the query's fuse action, and hands
 * the orders to serveAll. serveAll lets the HiResOrderFinder, built once from the preferences,
 * decide each order's file. serve then records the order in the report and, outside a dry run,
 * uploads the file through doRunVeriDevuzareHiResWithInfo, whose verdict comes from the reply's
 * first two elements.
 */
#include "HttpHiResController.h"

#include "config/Preferences.h"
#include "files/ImageNameSearch.h"
#include "net/PlainHttpWarning.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadRequestComposer.h"
#include "orders/HiResOrderRequests.h"
#include "orders/OrderDiagnostics.h"
#include "orders/OrderKeys.h"
#include "orders/OrderProgress.h"
#include "orders/OrderReplyDocument.h"
#include "platform/Log.h"
#include "platform/LogMask.h"

#include <QFileInfo>

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "HttpHiResController";
// Support's clue for an order that was not found: a picture of its name
// deeper in the alternate folder than the resolution looks.
QString whereANameLies(const QString &location)
{
    // Empty and bracketed locations are not looked up by name; only dry runs call this, to add a
    // hint to the report.
    if (location.isEmpty() || location.startsWith(QLatin1Char('[')))
        return QString();
    const ImageNameSearch::Result found = ImageNameSearch::search(location, std::nullopt, ImageNameSearch::Options());
    if (found.path)
        return QStringLiteral("a picture of that name lies at [%1] (%2)").arg(*found.path, found.note);
    return QStringLiteral("no picture of that name either (%1)").arg(found.note);
}

QString masked(const QString &password)
{
    // A non-empty password becomes the mask, while an empty one stays empty, so the log still
    // shows that none was given.
    return password.isEmpty() ? password : QString::fromLatin1(LogMask::kMask);
}
} // namespace

HttpHiResController::HttpHiResController(OrderProgress *progress, const Options &options)
    : fProgressDelegate(progress)
    , fOptions(options)
    , fFinder(HiResOrderFinder::Settings::fromPreferences())
    , fServiceUrl(UploadRequestComposer::mainServiceUrl())
{
}

void HttpHiResController::line2(const QString &text, bool isError) const
{
    if (fProgressDelegate)
        fProgressDelegate->setLine2(text, isError);
}

bool HttpHiResController::stopping() const
{
    return fOptions.shouldStop && fOptions.shouldStop();
}

OrderCheckReport HttpHiResController::doQueryAndUploadHiResWithInfo(QVariantMap &info)
{
    Log::inside(kClass, "doQueryAndUploadHiResWithInfo:");
    OrderCheckReport report;
    report.dryRun = fOptions.dryRun;
    // The account is copied before info is cleared, so the caller's map is empty on every return.
    const QVariantMap account = info;
    info.clear();
    const QString fuseAction = Preferences::getPrefCheckHiResOrderFuseAction();
    const QString user = account.value(Key::kEdUser).toString();
    const QString password = account.value(Key::kEdPasswd).toString();
    // The diagnostic copy of the query carries the masked password, so it is built separately from
    // the body that is actually sent below.
    if (!fOptions.dryRun)
        OrderDiagnostics::writeCopy(OrderKeys::kHiResPostBodyFile,
                                    HiResOrderRequests::queryBody(fuseAction, user, masked(password)).data().value_or(QByteArray()));
    line2(QStringLiteral("Sending Query to %1").arg(fuseAction));
    PlainHttpWarning::noteRequest(QUrl(fServiceUrl), {password});
    const SynchronousExchange::Reply reply = SynchronousExchange::post(
        HiResOrderRequests::request(fServiceUrl), HiResOrderRequests::queryBody(fuseAction, user, password), fOptions.shouldStop);
    Log::line(QStringLiteral("Inside %1 => query [%2] to [%3]: %4 headers=%5")
                  .arg(QLatin1String(kClass), fuseAction, fServiceUrl, reply.summary(), LogMask::describe(reply.headers)));
    if (!reply.data.isEmpty()) {
        if (!fOptions.dryRun)
            OrderDiagnostics::writeCopy(OrderKeys::kHiResResponseFile, reply.data);
        Log::line(QStringLiteral("Inside %1 => reply:\n%2").arg(QLatin1String(kClass), OrderReplyDocument::forLog(reply.data)));
    }
    // An empty reply counts as no reply, so the parser never sees empty data.
    if (!reply.answered() || reply.data.isEmpty()) {
        report.problem = QStringLiteral("no reply from %1: %2").arg(fServiceUrl, reply.summary());
        line2(report.problem, true);
        return report;
    }
    QString error;
    // The form is chosen by the fuse action that was sent, not by anything in the reply.
    const bool v4 = HiResOrderReply::isV4(fuseAction);
    const std::optional<HiResOrderReply> orders = HiResOrderReply::parse(reply.data, v4, &error);
    if (!orders) {
        Log::line(QStringLiteral("responseString converted to xmlDoc with Error1: [%1]").arg(error));
        report.problem = QStringLiteral("the reply (HTTP %1) is no order list: %2").arg(reply.httpStatus).arg(error);
        line2(report.problem, true);
        return report;
    }
    // Status and message reach the report even when there are no orders.
    report.status = orders->status;
    report.message = orders->message;
    if (v4)
        parseDataVers4(*orders, account, report);
    else
        parseDataOlder(*orders, account, report);
    return report;
}

void HttpHiResController::parseDataVers4(const HiResOrderReply &reply, const QVariantMap &info, OrderCheckReport &report)
{
    Log::inside(kClass, "parseDataVers4:withDictionary:",
                QStringLiteral("status=[%1] message=[%2]").arg(reply.status, reply.message));
    // When the reply has no orders, the v4 form skips serveAll and so the "Found 0 Orders..."
    // line; the older form always shows that line.
    if (!reply.orders.isEmpty())
        serveAll(reply.orders, true, info, report);
}

void HttpHiResController::parseDataOlder(const HiResOrderReply &reply, const QVariantMap &info, OrderCheckReport &report)
{
    serveAll(reply.orders, false, info, report);
    Log::inside(kClass, "parseData:withDictionary:",
                QStringLiteral("status=[%1] message=[%2]").arg(reply.status, reply.message));
}

void HttpHiResController::serveAll(const QList<HiResOrder> &orders, bool v4, const QVariantMap &info,
                                   OrderCheckReport &report)
{
    line2(QStringLiteral("Found %1 Orders...").arg(orders.size()));
    fFinder.expect(orders, v4);
    for (const HiResOrder &order : orders) {
        // A stop leaves the remaining orders out of the report.
        if (stopping())
            break;
        // The older form sends the picture ID back; the v4 form does not.
        serve(order, v4 ? fFinder.findV4(order) : fFinder.findOlder(order), info, !v4, report);
    }
}

void HttpHiResController::serve(const HiResOrder &order, const HiResOrderFinder::Decision &decision,
                                const QVariantMap &info, bool withPictureId, OrderCheckReport &report)
{
    OrderCheckReport::Order entry;
    entry.label = order.label();
    entry.found = decision.reason;
    // A decision whose location is a null string gets no progress line.
    if (!decision.location.isNull())
        line2(QStringLiteral("Looking for Hi Res Item: [%1]").arg(decision.location));
    // The branches are tried in order: no file, no imageid, dry run, upload. An order that lacks
    // both a file and an imageid is therefore reported as not found.
    if (!decision.path) {
        Log::line(QStringLiteral("WARNING => Unable to find item = [%1] (%2)").arg(decision.location, decision.reason));
        entry.outcome = QStringLiteral("not uploaded");
        // Only a dry run spends the extra name search on the hint.
        if (fOptions.dryRun)
            entry.hint = whereANameLies(decision.location);
    } else if (!order.imageId) {
        Log::line(QStringLiteral("WARNING => the order for [%1] has no imageid: not uploaded").arg(*decision.path));
        entry.outcome = QStringLiteral("not uploaded: the order has no imageid");
    } else if (fOptions.dryRun) {
        // The size is read from the file that was found, and nothing is sent.
        entry.outcome = QStringLiteral("would upload %1 bytes").arg(QFileInfo(*decision.path).size());
        entry.deliverable = true;
    } else {
        line2(QStringLiteral("Uploading Hi Res Item: [%1]").arg(*decision.path));
        QVariantMap item{{Key::kEdUser, info.value(Key::kEdUser)},
                         {Key::kEdPasswd, info.value(Key::kEdPasswd)},
                         {Key::kEdFileName, *decision.path},
                         {Key::kEdImageId, *order.imageId},
                         {Key::kWhichUploader, Key::kFromHighResUploader}};
        // The order ID is sent whenever the order has one; the picture ID is sent only for the
        // older form.
        if (order.orderId)
            item.insert(Key::kEdOrderId, *order.orderId);
        if (withPictureId && order.pictureId)
            item.insert(Key::kEdPictureId, *order.pictureId);
        // Only the outcome and the delivered flag are taken from the upload; the entry keeps the
        // finder's reason as found.
        const OrderCheckReport::Order uploaded = doRunVeriDevuzareHiResWithInfo(item);
        entry.outcome = uploaded.outcome;
        entry.delivered = uploaded.delivered;
    }
    report.orders.append(entry);
}

std::optional<QPair<QString, QString>> HttpHiResController::uploadStatusPair(const QByteArray &reply)
{
    QString error;
    const std::optional<QDomDocument> document = OrderReplyDocument::parse(reply, &error);
    if (!document)
        return std::nullopt;
    // The first two child elements of the root are read whatever their names:
    // <r><status>OK</status><message>Saved</message></r> gives ("OK", "Saved"), and fewer than two
    // give nothing.
    const QDomElement first = document->documentElement().firstChildElement();
    const QDomElement second = first.nextSiblingElement();
    if (first.isNull() || second.isNull())
        return std::nullopt;
    return QPair<QString, QString>{first.text(), second.text()};
}

OrderCheckReport::Order HttpHiResController::doRunVeriDevuzareHiResWithInfo(const QVariantMap &item)
{
    const QString path = item.value(Key::kEdFileName).toString();
    Log::inside(kClass, "doRunVeriDevuzareHiResWithInfo:", path);
    OrderCheckReport::Order outcome;
    QString error;
    const std::optional<MultipartBody> body =
        HiResOrderRequests::uploadBody(Preferences::getPrefUploadHiResOrderFuseAction(), item, &error);
    // An unreadable file ends the upload before any request is made.
    if (!body) {
        Log::line(error);
        outcome.outcome = QStringLiteral("not uploaded: the file cannot be read");
        return outcome;
    }
    PlainHttpWarning::noteRequest(QUrl(fServiceUrl), {item.value(Key::kEdPasswd).toString()});
    const SynchronousExchange::Reply reply =
        SynchronousExchange::post(HiResOrderRequests::request(fServiceUrl), *body, fOptions.shouldStop);
    Log::line(QStringLiteral("Inside %1 => upload of [%2]: %3").arg(QLatin1String(kClass), path, reply.summary()));
    if (!reply.answered()) {
        outcome.outcome = QStringLiteral("upload failed: %1").arg(reply.summary());
        line2(outcome.outcome, true);
        return outcome;
    }
    // A reply that came but has no two readable elements is reported as uploaded, yet not
    // delivered.
    const auto pair = uploadStatusPair(reply.data);
    if (!pair) {
        Log::line(QStringLiteral("NOT GETTING Enough data back from Response?????"));
        outcome.outcome = QStringLiteral("uploaded, but the reply (HTTP %1) says nothing readable").arg(reply.httpStatus);
        return outcome;
    }
    Log::line(QStringLiteral("Inside %1 => status=[%2] message=[%3]").arg(QLatin1String(kClass), pair->first, pair->second));
    // Delivered needs both HTTP 200 and a first text of OK in any case: 200 with "ok" counts, but
    // 500 with "OK" does not.
    outcome.delivered = reply.httpStatus == 200 && pair->first.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0;
    outcome.outcome = QStringLiteral("uploaded: %1 %2").arg(pair->first, pair->second);
    if (!outcome.delivered)
        line2(QStringLiteral("Hi Res Item [%1] not accepted: %2 %3").arg(path, pair->first, pair->second), true);
    return outcome;
}
