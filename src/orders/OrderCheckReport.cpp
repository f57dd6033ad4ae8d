/*
 * Counts and summarizes the orders of one report; both counts rescan the list at each call, and
 * summary gives the problem alone, a dry-run tally or the delivered tally.
 */
#include "OrderCheckReport.h"

#include <algorithm>

int OrderCheckReport::deliveredCount() const
{
    return int(std::count_if(orders.cbegin(), orders.cend(), [](const Order &o) { return o.delivered; }));
}

int OrderCheckReport::confirmedCount() const
{
    return int(std::count_if(orders.cbegin(), orders.cend(), [](const Order &o) { return o.confirmed; }));
}

QString OrderCheckReport::summary() const
{
    // A non-empty problem hides every count, even in a dry run.
    if (!problem.isEmpty())
        return problem;
    if (dryRun) {
        const auto deliverable = std::count_if(orders.cbegin(), orders.cend(), [](const Order &o) { return o.deliverable; });
        return QStringLiteral("%1 order(s): %2 would be delivered, %3 would not").arg(orders.size()).arg(deliverable).arg(orders.size() - deliverable);
    }
    // With 3 orders, 2 delivered and confirms off, this ends as "3 order(s): 2 delivered, 1 not
    // delivered".
    QString text = QStringLiteral("%1 order(s): %2 delivered").arg(orders.size()).arg(deliveredCount());
    if (confirms)
        text += QStringLiteral(", %1 confirmed").arg(confirmedCount());
    return text + QStringLiteral(", %1 not delivered").arg(orders.size() - deliveredCount());
}
