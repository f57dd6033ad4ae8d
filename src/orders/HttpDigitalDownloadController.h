#pragma once

#include "net/SynchronousExchange.h"
#include "orders/OrderCheckReport.h"

#include <QVariantList>
#include <QVariantMap>

class OrderProgress;

// One digital-download check: asks the order service for the orders of
// the account and location, finds the pictures of each order's base ID,
// delivers re-encoded copies into the source folder for the upload cycle,
// and confirms an order once every one of its pictures was delivered (an
// order delivered in part is served again at a later check). Synchronous,
// on the calling thread. With dryRun the query is sent, the pictures are
// looked for, and nothing is copied, dropped, confirmed or written.
class HttpDigitalDownloadController
{
public:
    struct Options {
        bool dryRun = false;
        int pauseBetweenOrdersMs = 3000;
        SynchronousExchange::ShouldStop shouldStop;
    };

    HttpDigitalDownloadController(OrderProgress *progress, const Options &options);

    // info holds "edUser", "edPasswd" and "edEventName"; it is emptied
    // before returning.
    OrderCheckReport doQueryAndUploadHiResWithInfo(QVariantMap &info);
    // The reply's orders into the working dictionary, then processHiResOrder.
    void parseDataVers4(const SynchronousExchange::Reply &reply, QVariantMap &work, OrderCheckReport &report);
    void processHiResOrder(QVariantMap &work, OrderCheckReport &report);
    // Sends the confirmation of an order; true when a reply came back.
    bool doSendOrderComplete(const QVariantMap &order, const QString &status, const QString &message);

    // The account of the query: login set 1 ("userLoginName1",
    // "userLoginPassword1", "userEnteredEventName1"), trimmed, as "edUser",
    // "edPasswd", "edEventName". Nothing, with the reason (logged), when the
    // name or password is empty or no event is stored (an event stored
    // empty is a location of its own).
    static std::optional<QVariantMap> accountFromPreferences(QString *problem);

    // The current event against an order's: "+" in the current event reads
    // as a blank, both trimmed, case ignored; an empty one never matches.
    static bool eventMatches(const QString &orderEvent, const QString &currentEvent);

private:
    OrderCheckReport::Order serveOrder(const QVariantMap &order, const QVariantMap &work);
    void deliverPictures(const QVariantMap &order, const QStringList &pictures, const QVariantMap &work,
                         OrderCheckReport::Order &entry);
    void line2(const QString &text, bool isError = false) const;
    bool stopping() const;

    OrderProgress *fProgressDelegate;
    Options fOptions;
    QString fApiBase;
};
