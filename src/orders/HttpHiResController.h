#pragma once

#include "net/SynchronousExchange.h"
#include "orders/HiResOrderFinder.h"
#include "orders/HiResOrderReply.h"
#include "orders/OrderCheckReport.h"

#include <QVariantMap>

class OrderProgress;

// One hi-res order check: asks the Nox service for the orders that need a
// hi-res file, finds each file on the local disks and uploads it with the
// order's identifiers, one synchronous request after the other on the
// calling thread. The files are read where they lie and never moved. The
// outcome of an upload is logged only: an order the service still lists is
// served again at the next check. With dryRun nothing is uploaded and no
// copy of the traffic is written; the query is still sent.
class HttpHiResController
{
public:
    struct Options {
        bool dryRun = false;
        SynchronousExchange::ShouldStop shouldStop;
    };

    HttpHiResController(OrderProgress *progress, const Options &options);

    // info holds "edUser" and "edPasswd"; it is emptied before returning.
    OrderCheckReport doQueryAndUploadHiResWithInfo(QVariantMap &info);
    // The orders of a v4 reply, and of the older form.
    void parseDataVers4(const HiResOrderReply &reply, const QVariantMap &info, OrderCheckReport &report);
    void parseDataOlder(const HiResOrderReply &reply, const QVariantMap &info, OrderCheckReport &report);
    // Uploads one found file ("edUser", "edPasswd", "edFileName",
    // "edImageId", "edOrderId", "edPictureId"); the outcome for the report.
    OrderCheckReport::Order doRunVeriDevuzareHiResWithInfo(const QVariantMap &item);

    // The reply of an upload: the first child of the root is the status,
    // the second the message. Nothing when there are fewer than two.
    static std::optional<QPair<QString, QString>> uploadStatusPair(const QByteArray &reply);

private:
    void line2(const QString &text, bool isError = false) const;
    bool stopping() const;
    void serveAll(const QList<HiResOrder> &orders, bool v4, const QVariantMap &info, OrderCheckReport &report);
    void serve(const HiResOrder &order, const HiResOrderFinder::Decision &decision, const QVariantMap &info,
               bool withPictureId, OrderCheckReport &report);

    OrderProgress *fProgressDelegate;
    Options fOptions;
    HiResOrderFinder fFinder;
    QString fServiceUrl;
};
