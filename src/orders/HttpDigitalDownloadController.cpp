/*
 * Runs one digital-download check against the order service. doQueryAndUploadHiResWithInfo sends
 * the search query and checks that the reply is XML, and parseDataVers4 puts the reply and its
 * order list into a working map. processHiResOrder walks the orders, pausing between them, and
 * serveOrder filters each by event and finds its pictures with the bundle's shell script.
 * deliverPictures hands them to DigitalDownloadDelivery and, when all were delivered,
 * doSendOrderComplete posts the confirmation. Progress goes to the optional OrderProgress, and
 * both loops poll the shouldStop callback.
 */
#include "HttpDigitalDownloadController.h"

#include "config/Preferences.h"
#include "net/PlainHttpWarning.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadRequestBuilder.h"
#include "orders/DigitalDownloadDelivery.h"
#include "orders/DigitalDownloadFinder.h"
#include "orders/DigitalDownloadRequests.h"
#include "orders/OrderDiagnostics.h"
#include "orders/OrderKeys.h"
#include "orders/OrderProgress.h"
#include "orders/OrderReplyDocument.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QDateTime>

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "HttpDigitalDownloadController";

// For example, ID 9001 and client C12 give "order 9001 (client C12)"; a missing key leaves its
// slot empty.
QString orderLabel(const QVariantMap &order)
{
    return QStringLiteral("order %1 (client %2)")
        .arg(order.value(OrderKeys::kDdId).toString(), order.value(OrderKeys::kDdClient).toString());
}
} // namespace

HttpDigitalDownloadController::HttpDigitalDownloadController(OrderProgress *progress, const Options &options)
    : fProgressDelegate(progress)
    , fOptions(options)
    , fApiBase(Bundle::mainBundle().deploymentString(QStringLiteral("OrderServiceAPIURL")))
{
}

void HttpDigitalDownloadController::line2(const QString &text, bool isError) const
{
    if (fProgressDelegate)
        fProgressDelegate->setLine2(text, isError);
}

bool HttpDigitalDownloadController::stopping() const
{
    // Without a callback, the check never stops early.
    return fOptions.shouldStop && fOptions.shouldStop();
}

bool HttpDigitalDownloadController::eventMatches(const QString &orderEvent, const QString &currentEvent)
{
    const QString order = orderEvent.trimmed();
    // Only the current event has "+" read as a blank: "Spring+Fair " matches an order's " spring
    // fair", but an order event "Spring+Fair" does not match "Spring Fair".
    const QString current = QString(currentEvent).replace(QLatin1Char('+'), QLatin1Char(' ')).trimmed();
    return !order.isEmpty() && !current.isEmpty() && order.compare(current, Qt::CaseInsensitive) == 0;
}

std::optional<QVariantMap> HttpDigitalDownloadController::accountFromPreferences(QString *problem)
{
    PreferenceStore &store = PreferenceStore::standard();
    const QString user = store.stringValue(PrefKey::userLoginName1).trimmed();
    const QString password = store.stringValue(PrefKey::userLoginPassword1).trimmed();
    const QVariant event = store.value(PrefKey::userEnteredEventName1);
    if (!user.isEmpty() && !password.isEmpty() && event.isValid())
        return QVariantMap{{Key::kEdUser, user}, {Key::kEdPasswd, password}, {Key::kEdEventName, event.toString().trimmed()}};
    // The log shows the name and the event as they are, and the password only as the mask, or as
    // empty when it is empty.
    Log::line(QStringLiteral("Missing Login INFO get DigitalDownlaod Orders!!!! [%1] [%2] [%3]")
                  .arg(user, password.isEmpty() ? password : QString::fromLatin1(LogMask::kMask), event.toString()));
    *problem = QStringLiteral("login set 1 is not set (userLoginName1, userLoginPassword1, userEnteredEventName1): "
                              "set them with 'ardo-veridevuzare defaults write KEY VALUE'");
    return std::nullopt;
}

OrderCheckReport HttpDigitalDownloadController::doQueryAndUploadHiResWithInfo(QVariantMap &info)
{
    Log::inside(kClass, "doQueryAndUploadHiResWithInfo:");
    OrderCheckReport report;
    report.confirms = true;
    report.dryRun = fOptions.dryRun;
    // The working copy is taken before clearing, so the caller's map is empty on every return, the
    // early ones included.
    QVariantMap work = info;
    info.clear();
    // Checked before any request, so a missing search folder costs no query; the user also gets an
    // alert.
    if (DigitalDownloadFinder::getSearchPaths().isEmpty()) {
        report.problem = QStringLiteral("Please Set a Valid Path to Search for Photos for Digital Download Orders...");
        if (fProgressDelegate)
            fProgressDelegate->alert(QStringLiteral("ERROR:"), report.problem);
        Log::line(report.problem);
        return report;
    }
    const QUrl url = DigitalDownloadRequests::searchUrl(fApiBase, work.value(Key::kEdUser).toString(),
                                                        work.value(Key::kEdPasswd).toString(),
                                                        work.value(Key::kEdEventName).toString());
    line2(QStringLiteral("Sending Query to %1").arg(Preferences::getPrefCheckHiResOrderFuseActionDD()));
    PlainHttpWarning::noteRequest(url, {work.value(Key::kEdPasswd).toString()});
    const SynchronousExchange::Reply reply =
        SynchronousExchange::get(UploadRequestBuilder::baseRequest(url), fOptions.shouldStop);
    Log::line(QStringLiteral("Inside %1 => query [%2]: %3 headers=%4")
                  .arg(QLatin1String(kClass), LogMask::url(url), reply.summary(), LogMask::describe(reply.headers)));
    // The raw reply is kept on disk for diagnosis, except in a dry run, which writes nothing.
    if (!reply.data.isEmpty() && !fOptions.dryRun)
        OrderDiagnostics::writeCopy(OrderKeys::kDdResponseFile, reply.data);
    // The reply's status, headers and error go into the working map, which processHiResOrder later
    // writes out as the masked last-orders plist.
    work.insert(Key::kHttpStatusCode, reply.httpStatus);
    work.insert(Key::kHttpAllHeaderFields, reply.headers);
    work.insert(Key::kHttpError, reply.error.toVariant());
    work.insert(Key::kWhichUploader, Key::kFromDigitalDownloadUploader);
    QString error;
    // The parsed document only serves as a test here, and parseDataVers4 reads the raw bytes
    // again. A reply that never came and one that is not XML get different problem texts, and only
    // the second is logged as a parse error.
    if (!reply.answered() || !OrderReplyDocument::parse(reply.data, &error)) {
        if (reply.answered())
            Log::line(QStringLiteral("responseString converted to xmlDoc with Error1: [%1]").arg(error));
        report.problem = reply.answered() ? QStringLiteral("the reply (HTTP %1) is no order list: %2").arg(reply.httpStatus).arg(error)
                                          : QStringLiteral("no reply from %1: %2").arg(fApiBase, reply.summary());
        line2(report.problem, true);
        return report;
    }
    parseDataVers4(reply, work, report);
    return report;
}

void HttpDigitalDownloadController::parseDataVers4(const SynchronousExchange::Reply &reply, QVariantMap &work,
                                                   OrderCheckReport &report)
{
    const QString text = OrderReplyDocument::text(reply.data);
    const bool typed = std::any_of(reply.headers.keyBegin(), reply.headers.keyEnd(), [](const QString &name) {
        return name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
    });
    // A typed reply without a digitaldownload element is kept as the message, cut to 500
    // characters for the report; processing still goes on.
    if (typed && !text.contains(QLatin1String("<digitaldownload"), Qt::CaseInsensitive)) {
        work.insert(Key::kHttpOurCustomMessage, text);
        report.message = text.trimmed().left(500);
        Log::line(QStringLiteral("Inside %1 => the reply holds no order: %2").arg(QLatin1String(kClass), OrderReplyDocument::forLog(reply.data)));
    }
    QString error;
    const std::optional<QVariantList> orders = DigitalDownloadRequests::orderList(reply.data, &error);
    // A list that cannot be read marks the report FAIL but does not return: processHiResOrder
    // still runs, writes the plist and then finds no orders.
    if (!orders) {
        work.insert(Key::kHttpOurCustomStatus, QStringLiteral("FAIL"));
        work.insert(Key::kHttpOurCustomMessage, error);
        report.status = QStringLiteral("FAIL");
        report.message = error;
    }
    // The same text is stored under three keys and the raw bytes under a fourth, all for the plist
    // written next.
    work.insert(OrderKeys::kHttpResponseAsString, text);
    work.insert(OrderKeys::kMyXmlDocAsString, text);
    work.insert(OrderKeys::kHttpReturnDataAsString, text);
    work.insert(Key::kHttpReturnData, reply.data);
    // An empty list is left out, so processHiResOrder treats it the same way as a list that
    // failed.
    if (orders && !orders->isEmpty())
        work.insert(Key::kHiResOrderList, *orders);
    processHiResOrder(work, report);
}

void HttpDigitalDownloadController::processHiResOrder(QVariantMap &work, OrderCheckReport &report)
{
    work.insert(Key::kEdProcessDate, QDateTime::currentDateTimeUtc());
    // The masked plist is written only outside a dry run and only when DigitalDownloadDelivery
    // gives a temporary folder, even when there are no orders.
    if (!fOptions.dryRun)
        if (const auto temporary = DigitalDownloadDelivery::temporaryFolder())
            OrderDiagnostics::writeMaskedPlist(work, *temporary + QLatin1Char('/') + OrderKeys::kLastDownloadOrdersFile);
    const QVariantList orders = work.value(Key::kHiResOrderList).toList();
    if (orders.isEmpty()) {
        Log::inside(kClass, "processHiResOrder:", QStringLiteral("NO Hi RES ORDER TO PROCESS..."));
        return;
    }
    line2(QStringLiteral("Found %1 Orders...").arg(orders.size()));
    // The stop is checked before each order, and the pause comes only between two orders: three
    // orders give two pauses of pauseBetweenOrdersMs. When sleepUnlessShuttingDown returns false,
    // the remaining orders are left unserved.
    for (qsizetype i = 0; i < orders.size(); ++i) {
        if (stopping())
            break;
        report.orders.append(serveOrder(orders.at(i).toMap(), work));
        if (i + 1 < orders.size() && !ThreadRegistry::shared().sleepUnlessShuttingDown(fOptions.pauseBetweenOrdersMs))
            break;
    }
}

OrderCheckReport::Order HttpDigitalDownloadController::serveOrder(const QVariantMap &order, const QVariantMap &work)
{
    OrderCheckReport::Order entry;
    entry.label = orderLabel(order);
    const QString event = order.value(OrderKeys::kDdEvent).toString();
    const QString current = PreferenceStore::standard().stringValue(PrefKey::userEnteredEventName);
    // The filter runs only when prefSearchOnlyIfEventIdMatchesDD is on, and it compares with
    // userEnteredEventName, not the login set's userEnteredEventName1.
    if (PreferenceStore::standard().boolValue(PrefKey::prefSearchOnlyIfEventIdMatchesDD) && !eventMatches(event, current)) {
        entry.found = QStringLiteral("skipped: its event [%1] is not the current event [%2]").arg(event, current);
        // A mismatch caused by an empty event is only recorded in the entry; the progress line
        // appears only when both sides hold text.
        if (!event.trimmed().isEmpty() && !current.trimmed().isEmpty())
            line2(QStringLiteral("Found an order[%1] that does NOT belong to this location/event[%2]").arg(event, current));
        return entry;
    }
    const QString client = order.value(OrderKeys::kDdClient).toString();
    line2(QStringLiteral("Looking for Hi Res Items with Base ID: [%1]").arg(client));
    const QString script = DigitalDownloadFinder::script();
    // Without the bundled script, no search is made and the order stays unconfirmed.
    if (script.isEmpty()) {
        Log::line(QStringLiteral("Unable to find Shell Script named: %1").arg(OrderKeys::kFindFilesScript));
        Log::line(QStringLiteral("WARNING => Unable to find images with baseID = [%1]").arg(client));
        entry.found = QStringLiteral("not searched: the bundle has no %1").arg(OrderKeys::kFindFilesScript);
        return entry;
    }
    // The search covers every configured search path for the client's base ID, and the local
    // source upload folder is passed to it as well.
    const DigitalDownloadFinder::Found found = DigitalDownloadFinder::find(
        script, DigitalDownloadFinder::getSearchPaths(), client, Preferences::getLocalSourceUploadFolder());
    entry.found = found.note;
    if (found.pictures.isEmpty()) {
        Log::line(QStringLiteral("WARNING => Unable to find images with baseID = [%1]").arg(client));
        return entry;
    }
    deliverPictures(order, found.pictures, work, entry);
    return entry;
}

void HttpDigitalDownloadController::deliverPictures(const QVariantMap &order, const QStringList &pictures,
                                                    const QVariantMap &work, OrderCheckReport::Order &entry)
{
    // A dry run stops before anything is created: the entry is marked deliverable, and no folder,
    // copy or confirmation follows.
    if (fOptions.dryRun) {
        entry.outcome = QStringLiteral("would deliver %1 picture(s) and confirm").arg(pictures.size());
        entry.deliverable = true;
        return;
    }
    line2(QStringLiteral("Preparing Hi Res Digital Download Items..."));
    // When create gives nothing, the loop below ends at once, so no picture counts as delivered
    // and the order is not confirmed.
    std::optional<DigitalDownloadDelivery> delivery = DigitalDownloadDelivery::create(
        order, Preferences::getLocalSourceUploadFolder(), QDateTime::currentMSecsSinceEpoch());
    int delivered = 0;
    QStringList notes;
    for (const QString &picture : pictures) {
        // A stop midway leaves the later pictures undelivered, which also keeps the order from
        // being confirmed.
        if (!delivery || stopping())
            break;
        line2(QStringLiteral("Preparing Hi Res Item = [%1]...").arg(picture.section(QLatin1Char('/'), -1)));
        QString note;
        if (delivery->deliver(picture, &note))
            ++delivered;
        else
            notes << note;
    }
    entry.outcome = QStringLiteral("%1 of %2 picture(s) delivered%3")
                        .arg(delivered).arg(pictures.size())
                        .arg(delivery ? QStringLiteral(" into [%1]").arg(delivery->dropFolder()) : QString());
    if (!notes.isEmpty())
        entry.outcome += QStringLiteral("; ") + notes.join(QStringLiteral("; "));
    // Confirmation needs every picture: 3 of 3 sends it, while 2 of 3 leaves the order for a later
    // check. pictures is never empty here, because serveOrder returns first.
    entry.delivered = delivered == pictures.size();
    if (entry.delivered) {
        Log::line(QStringLiteral("Processed all the images from this order...."));
        entry.confirmed = doSendOrderComplete(order, QStringLiteral("OK"), QStringLiteral("DONE"));
        // The note says only whether a reply came back, which is all doSendOrderComplete reports.
        entry.outcome += entry.confirmed ? QStringLiteral("; confirmed") : QStringLiteral("; the confirmation got no reply");
    } else {
        entry.outcome += QStringLiteral("; not confirmed: the order is served again at a later check");
    }
    // Without a delivery there is no work folder, so no record is written.
    if (!delivery)
        return;
    // The second argument of safeNameComponent is the fallback text; the two parts name the record
    // dd_order_<client>_<id>.plist in the delivery's work folder.
    const QString client = DigitalDownloadDelivery::safeNameComponent(order.value(OrderKeys::kDdClient).toString(), QStringLiteral("unknownClient"));
    const QString id = DigitalDownloadDelivery::safeNameComponent(order.value(OrderKeys::kDdId).toString(), QStringLiteral("unknownId"));
    const QVariantMap record{{Key::kEdUser, work.value(Key::kEdUser)},
                             {Key::kEdPasswd, work.value(Key::kEdPasswd)},
                             {Key::kEdFileName, pictures.join(QLatin1Char('\n'))},
                             {OrderKeys::kLocalItems, pictures},
                             {Key::kEdImageId, order.value(OrderKeys::kDdClient)},
                             {Key::kEdOrderId, order.value(OrderKeys::kDdId)},
                             {Key::kEdDigitalDownloadOrder, order}};
    OrderDiagnostics::writeMaskedPlist(record, delivery->workFolder() + QStringLiteral("/dd_order_%1_%2.plist").arg(client, id));
}

bool HttpDigitalDownloadController::doSendOrderComplete(const QVariantMap &order, const QString &status,
                                                        const QString &message)
{
    // The order, status and message become a record, the record becomes XML, and the XML becomes a
    // multipart body.
    const QByteArray xml = DigitalDownloadRequests::confirmationXml(
        DigitalDownloadRequests::confirmationRecord(order, status, message));
    const MultipartBody body = DigitalDownloadRequests::confirmationBody(xml);
    // This is reached only outside a dry run, so the copy of the body is written on each
    // confirmation; a body without data is written as empty.
    OrderDiagnostics::writeCopy(OrderKeys::kDdConfirmBodyFile, body.data().value_or(QByteArray()));
    line2(QStringLiteral("Sending Confirmation for Order: %1").arg(order.value(OrderKeys::kDdId).toString()));
    const SynchronousExchange::Reply reply = SynchronousExchange::post(
        UploadRequestBuilder::baseRequest(DigitalDownloadRequests::confirmUrl(fApiBase)), body, fOptions.shouldStop);
    Log::line(QStringLiteral("Inside %1 => confirmation of %2: %3 %4")
                  .arg(QLatin1String(kClass), orderLabel(order), reply.summary(), OrderReplyDocument::forLog(reply.data)));
    if (!reply.data.isEmpty())
        OrderDiagnostics::writeCopy(OrderKeys::kDdConfirmResponseFile, reply.data);
    // The result is reply.answered() alone; what the reply says is logged and copied but not
    // checked.
    return reply.answered();
}
