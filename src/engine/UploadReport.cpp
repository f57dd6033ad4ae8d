/*
 * Builds the end-of-event Summary in three passes. addLedger folds the ledger lines into one Item
 * per cleaned root and item path, keeping a count and the last line, and adds the totals and
 * rates; listSource lists the pictures in the source folder now, keyed the same way so a picture
 * meets its own lines. make then adds pictures seen only in the folder, stateOf gives each item a
 * state from its last outcome and its presence, and count tallies them. Items sit in a QMap, so
 * summary.items comes out sorted by path.
 */
#include "UploadReport.h"

#include "engine/SourceFolderListing.h"
#include "engine/UploadLedgerRecorder.h"
#include "files/ItemPath.h"

#include <QDir>
#include <QSet>

namespace {
using Outcome = UploadLedgerRecorder::Outcome;

// Ledger lines and the folder listing both go through this, so the same picture gets the same key
// from either side.
QString keyOf(const QString &root, const QString &item)
{
    return QDir::cleanPath(ItemPath::join(root, item));
}

// A missing or unknown outcome name gives an empty optional, which matches no outcome: stateOf
// then calls it Waiting if in the source folder, else Gone.
std::optional<Outcome> outcomeOf(const QJsonObject &line)
{
    return UploadLedgerRecorder::outcomeFromName(line.value(QStringLiteral("outcome")).toString());
}

QDateTime timeOf(const QJsonObject &line)
{
    return QDateTime::fromString(line.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
}

bool wentUp(std::optional<Outcome> outcome)
{
    return outcome == Outcome::Mirror || outcome == Outcome::UploadedNotMoved;
}
} // namespace

QString UploadReport::stateName(State state)
{
    switch (state) {
    case State::Uploaded: return QStringLiteral("uploaded");
    case State::UploadedNotMoved: return QStringLiteral("uploaded-not-moved");
    case State::Refused: return QStringLiteral("refused");
    case State::RefusedNotMoved: return QStringLiteral("refused-not-moved");
    case State::Waiting: return QStringLiteral("waiting");
    case State::NeverSent: return QStringLiteral("never-sent");
    case State::Gone: return QStringLiteral("gone");
    }
    return QString();
}

// Each text is simplified and a repeat is dropped, so equal status and message give one word, as
// in "HTTP 403 FAIL Invalid code".
QString UploadReport::reasonOf(const QJsonObject &line)
{
    QStringList parts;
    if (line.contains(QStringLiteral("http")))
        parts << QStringLiteral("HTTP %1").arg(line.value(QStringLiteral("http")).toInt());
    for (const char *key : {"status", "message", "error", "note"}) {
        const QString text = line.value(QLatin1String(key)).toString().simplified();
        if (!text.isEmpty() && !parts.contains(text))
            parts << text;
    }
    return parts.isEmpty() ? QStringLiteral("no reason recorded") : parts.join(QLatin1Char(' '));
}

// last is the last line in reading order, not checked against its time. The start of the period is
// the earliest send start, a line's time less its durationMs.
void UploadReport::addLedger(const UploadLedger::Reading &reading, Summary &summary, QMap<QString, Item> &items)
{
    summary.ledgerFiles = reading.files;
    summary.ledgerProblems = reading.problems;
    summary.skippedLines = reading.skipped;
    summary.ledgerLines = int(reading.entries.size());
    QDateTime start;
    int uploadedLines = 0;
    for (const QJsonObject &line : reading.entries) {
        const QString item = line.value(QStringLiteral("item")).toString();
        Item &entry = items[keyOf(line.value(QStringLiteral("root")).toString(), item)];
        entry.item = item;
        ++entry.attempts;
        entry.last = line;
        const QDateTime time = timeOf(line);
        const QDateTime began = time.addMSecs(-line.value(QStringLiteral("durationMs")).toInteger());
        if (!start.isValid() || began < start)
            start = began;
        if (!summary.first.isValid() || time < summary.first)
            summary.first = time;
        if (!summary.last.isValid() || time > summary.last)
            summary.last = time;
        summary.bytesSent += line.value(QStringLiteral("bodyBytes")).toInteger();
        if (outcomeOf(line) == Outcome::Retry)
            ++summary.retries;
        // Lines are counted, not pictures: a picture written twice as uploaded counts twice in the
        // rate and in bytesUploaded.
        if (wentUp(outcomeOf(line))) {
            ++uploadedLines;
            summary.bytesUploaded += line.value(QStringLiteral("size")).toInteger();
        }
    }
    // With no line the times and rates stay zero.
    if (!start.isValid())
        return;
    // At least one second. Example: start 10:00:00 and last 12:00:00 give 7200000 ms, so hours is
    // 2.0 and 10 uploaded lines make 5 pictures per hour.
    summary.hours = qMax<qint64>(1000, start.msecsTo(summary.last)) / 3600000.0;
    summary.picturesPerHour = uploadedLines / summary.hours;
    summary.bytesPerHour = summary.bytesUploaded / summary.hours;
}

QStringList UploadReport::listSource(Summary &summary)
{
    QStringList pictures;
    if (summary.sourceFolder.isEmpty()) {
        summary.sourceProblem = QStringLiteral("no source folder is set");
        return pictures;
    }
    QString error;
    const std::optional<SourceFolderListing> listing = SourceFolderListing::enumerate(summary.sourceFolder, true, &error);
    if (!listing) {
        summary.sourceProblem = error.isEmpty() ? QStringLiteral("the source folder cannot be read") : error;
        return pictures;
    }
    // Parts that could not be read are only reported; the pictures that were read are still
    // listed.
    if (!listing->errors().isEmpty())
        summary.sourceProblem = QStringLiteral("%1 part(s) of the source folder could not be read, e.g. %2")
                                    .arg(listing->errors().size()).arg(listing->errors().first());
    for (const SourceFolderListing::Entry &entry : listing->entries())
        pictures << keyOf(listing->folder(), entry.itemPath());
    summary.otherFilesInSource = int(listing->movies().size() + listing->otherFiles());
    return pictures;
}

// Presence in the source folder wins over the ledger: only the two not-moved outcomes keep their
// own state there.
UploadReport::State UploadReport::stateOf(const Item &item, bool inSource)
{
    const std::optional<Outcome> outcome = outcomeOf(item.last);
    // Only pictures added from the folder listing have no attempts.
    if (item.attempts == 0)
        return State::NeverSent;
    if (inSource) {
        if (outcome == Outcome::UploadedNotMoved)
            return State::UploadedNotMoved;
        if (outcome == Outcome::RefusedNotMoved)
            return State::RefusedNotMoved;
        // A retry, or a picture back in the source folder (dropped again, or
        // a crash before its move): it is sent again.
        return State::Waiting;
    }
    if (wentUp(outcome))
        return State::Uploaded;
    if (outcome == Outcome::ProblemFolder || outcome == Outcome::RefusedNotMoved)
        return State::Refused;
    // A retry, or an unknown outcome, whose picture is no longer in the source folder.
    return State::Gone;
}

void UploadReport::count(Summary &summary, const QMap<QString, Item> &items)
{
    summary.total = int(items.size());
    for (const Item &item : items) {
        switch (item.state) {
        case State::Uploaded: ++summary.uploaded; break;
        // The not-moved states also count in uploaded and refused, as the Summary fields say.
        case State::UploadedNotMoved: ++summary.uploaded; ++summary.uploadedNotMoved; break;
        case State::Refused: ++summary.refused; break;
        case State::RefusedNotMoved: ++summary.refused; ++summary.refusedNotMoved; break;
        case State::Waiting: ++summary.waiting; break;
        case State::NeverSent: ++summary.neverSent; break;
        case State::Gone: ++summary.gone; break;
        }
        if (item.state == State::Refused || item.state == State::RefusedNotMoved)
            ++summary.refusalReasons[reasonOf(item.last)];
        summary.items << item;
    }
}

UploadReport::Summary UploadReport::make(const UploadLedger::Reading &reading, const QString &sourceFolder,
                                         const QDateTime &since, const QDateTime &now)
{
    Summary summary;
    summary.since = since;
    summary.now = now;
    summary.sourceFolder = sourceFolder;
    QMap<QString, Item> items;
    addLedger(reading, summary, items);
    const QStringList inSource = listSource(summary);
    summary.inSource = int(inSource.size());
    const QSet<QString> present(inSource.cbegin(), inSource.cend());
    for (const QString &path : inSource) {
        // A picture with no ledger line gets a fresh Item here with no attempts, so it comes out
        // as NeverSent.
        Item &item = items[path];
        if (item.item.isEmpty())
            item.item = path.mid(QDir::cleanPath(summary.sourceFolder).size());
    }
    for (auto it = items.begin(); it != items.end(); ++it) {
        it->path = it.key();
        it->state = stateOf(*it, present.contains(it.key()));
    }
    count(summary, items);
    return summary;
}
