#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

// The upload ledger: one JSON object a line for every ended upload exchange,
// in one file a day ("<application>_ledger_<yyyy_MM_dd>.jsonl", the day
// beginning at 03:00 like the daily log's) in the log folder, so that the
// log retention keeps it exactly as long as the logs. Each line is appended
// with one write; a line torn by a crash or a full disk is closed off before
// the next one is appended, and a reader skips it (and counts it) instead of
// failing.
class UploadLedger
{
public:
    // The ledger of this user, in the log folder under the application's name.
    static UploadLedger &standard();
    UploadLedger(const QString &folder, const QString &applicationName);

    QString folder() const { return fFolder; }
    QString fileFor(const QDateTime &when) const;

    // Appends the entry as one line of the file of when's day. False (why
    // says the reason) when the line could not be written whole.
    bool append(const QJsonObject &entry, const QDateTime &when, QString *why = nullptr);

    struct Reading {
        QList<QJsonObject> entries; // oldest file first, lines in file order
        int skipped = 0;            // lines that are not a ledger entry
        QStringList files;          // the files read
        QStringList problems;       // files that could not be read, one line each
    };
    // Every entry whose "time" is at or after since (all with an invalid since).
    Reading read(const QDateTime &since = QDateTime()) const;

    // An entry's time as the ledger writes it (ISO 8601, milliseconds, offset).
    static QString timeText(const QDateTime &when);
    // Whether a parsed line is a ledger entry: an object with a time and an item.
    static bool isEntry(const QJsonObject &object);

private:
    QStringList ledgerFiles() const;
    static void readFile(const QString &path, const QDateTime &since, Reading &reading);

    const QString fFolder;
    const QString fApplicationName;
    std::mutex fMutex;
};
