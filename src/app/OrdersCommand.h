#pragma once

#include "orders/OrderCheckReport.h"

#include <QStringList>

class QTextStream;

// `ardo-veridevuzare orders [--hires|--downloads] [--dry-run]`: one order
// check now, as the station runs it, and what it found, delivered and
// confirmed, order by order; support staff use it to answer "why was this
// order not delivered?". --dry-run sends the queries only: nothing is
// uploaded, dropped, confirmed or written, and an order not found says where
// a picture of its name lies. A real run refuses while the station runs
// (it checks by itself). Exits 0 when every check asked got an answer, 1
// when one could not ask or got none, 2 on a usage error, 3 when the
// station is running.
class OrdersCommand
{
public:
    static constexpr const char *kSynopsis = "orders [--hires|--downloads] [--dry-run]";
    static constexpr const char *kSummary = "run one order check now and show what was found, delivered and confirmed";

    static int run(const QStringList &args);
    static void printReport(const OrderCheckReport &report, QTextStream &out);

private:
    static OrderCheckReport runHiRes(bool dryRun, QTextStream &out);
    static OrderCheckReport runDownloads(bool dryRun, QTextStream &out);
};
