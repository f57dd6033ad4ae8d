#pragma once

#include "log/UploadLedger.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The end-of-event account: what went up, what was refused and why, what
// still waits. It is made from the upload ledger and from the source folder
// as it is now, so that it tells the truth after a crash too: a picture is
// "in the source folder" when it lies there, whatever the ledger last said
// of it, and a picture whose exchange never ended has no line yet and is
// counted as never sent.
class UploadReport
{
public:
    // What became of one picture.
    enum class State {
        Uploaded,          // sent, and in the mirror folder
        UploadedNotMoved,  // sent, but still in the source folder
        Refused,           // refused for good, in the problem folder
        RefusedNotMoved,   // refused for good, but still in the source folder
        Waiting,           // tried, in the source folder for another try
        NeverSent,         // in the source folder, no exchange ended for it
        Gone,              // tried and failed, and no longer in the source folder
    };
    struct Item {
        QString path;        // root + item path
        QString item;        // item path
        State state = State::NeverSent;
        int attempts = 0;    // ledger lines in the period
        QJsonObject last;    // the latest ledger line, if any
    };
    struct Summary {
        QDateTime since;
        QDateTime now;
        QDateTime first;     // the first and last ledger lines of the period
        QDateTime last;
        QString sourceFolder;
        QString sourceProblem; // why the source folder could not be read (fully)
        QStringList ledgerFiles;
        QStringList ledgerProblems;
        int ledgerLines = 0;
        int skippedLines = 0;
        int total = 0;       // pictures known: from the ledger and the source folder
        int uploaded = 0;    // Uploaded and UploadedNotMoved
        int uploadedNotMoved = 0;
        int refused = 0;     // Refused and RefusedNotMoved
        int refusedNotMoved = 0;
        int waiting = 0;
        int inSource = 0;    // pictures in the source folder now
        int neverSent = 0;
        int gone = 0;
        int otherFilesInSource = 0; // movies and files of other types
        int retries = 0;     // exchanges that left their picture for another try
        qint64 bytesSent = 0;     // request bodies, every exchange
        qint64 bytesUploaded = 0; // pictures that went up
        double hours = 0;         // from the first exchange's start to the last one's end
        double picturesPerHour = 0;
        double bytesPerHour = 0;
        QMap<QString, int> refusalReasons;
        QList<Item> items;   // sorted by path
    };

    static Summary make(const UploadLedger::Reading &reading, const QString &sourceFolder,
                        const QDateTime &since, const QDateTime &now);

    static QString stateName(State state);
    // "HTTP 403 FAIL Invalid code": what the service or the network said.
    static QString reasonOf(const QJsonObject &line);

private:
    static void addLedger(const UploadLedger::Reading &reading, Summary &summary, QMap<QString, Item> &items);
    static QStringList listSource(Summary &summary);
    static State stateOf(const Item &item, bool inSource);
    static void count(Summary &summary, const QMap<QString, Item> &items);
};
