#pragma once

#include <QList>
#include <QString>

// What one order check did, order by order: for the console, the log and
// the orders command, which support staff use to answer "why was this
// order not delivered?".
struct OrderCheckReport {
    struct Order {
        QString label;   // "imageid 77, orderid 9001", "order D1 (client 12345)"
        QString found;   // where the file(s) are, or why none was taken
        QString outcome; // uploaded, delivered, confirmed, skipped...
        QString hint;    // a dry run's clue for an order not found
        bool delivered = false;
        bool confirmed = false;
        bool deliverable = false; // a dry run found what it would deliver
    };

    bool confirms = false; // digital downloads are confirmed; hi-res uploads are not
    bool dryRun = false;
    QString problem; // why the check ended before serving orders; empty when it served them
    QString status;  // the reply's status and message
    QString message;
    QList<Order> orders;

    int deliveredCount() const;
    int confirmedCount() const;
    // One line: how many orders, delivered, confirmed, or the problem.
    QString summary() const;
};
