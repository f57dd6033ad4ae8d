/*
 * Turns the upload ledger since a chosen time, together with the current source folder, into an
 * account of the event as text, JSON or CSV. run() takes the start time and the format from the
 * arguments, loads the factory defaults, reads the ledger and has UploadReport build a Summary.
 * One writer then prints that summary. The text writer prints the counts first, then up to
 * kListedItems pictures for each group that needs attention.
 */
#include "ReportCommand.h"

#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "log/UploadLedger.h"
#include "platform/PreferenceStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Cap on the pictures listed per group in the text report; the rest are only counted.
constexpr int kListedItems = 20;

QString timeText(const QDateTime &when)
{
    // An invalid time prints as '-' instead of an empty field.
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

QString csvField(const QString &text)
{
    // Only fields holding a comma, a double quote or a newline are quoted, and inner quotes are
    // doubled. Example: a,"b" becomes "a,""b""".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void row(QTextStream &out, const QString &label, const QString &value, const QString &detail = QString())
{
    // The label is padded to 30 columns and the value right-aligned in 8 so that values line up; a
    // longer label is not cut and pushes its value right.
    out << label.leftJustified(30) << value.rightJustified(8);
    if (!detail.isEmpty())
        out << "   " << detail;
    out << '\n';
}

QList<UploadReport::Item> itemsIn(const UploadReport::Summary &summary, std::initializer_list<UploadReport::State> states)
{
    QList<UploadReport::Item> found;
    // Keeps the summary's order and takes every item whose state is among those given.
    for (const UploadReport::Item &item : summary.items)
        if (std::find(states.begin(), states.end(), item.state) != states.end())
            found << item;
    return found;
}

void listItems(QTextStream &out, const QString &title, const QList<UploadReport::Item> &items, bool withReason)
{
    if (items.isEmpty())
        return;
    out << '\n' << title << ":\n";
    // Example: 23 refused pictures list the first 20, then '... and 3 more'.
    for (qsizetype i = 0; i < items.size() && i < kListedItems; ++i) {
        const UploadReport::Item &item = items.at(i);
        out << "  " << item.item;
        if (item.attempts > 1)
            out << "  (" << item.attempts << " tries)";
        if (withReason && !item.last.isEmpty())
            out << "  " << UploadReport::reasonOf(item.last);
        out << '\n';
    }
    if (items.size() > kListedItems)
        out << "  ... and " << (items.size() - kListedItems) << " more (--csv lists every picture)\n";
}

QString sourceDetail(const UploadReport::Summary &s)
{
    QStringList parts;
    if (s.waiting)
        parts << QStringLiteral("%1 waiting").arg(s.waiting);
    if (s.uploadedNotMoved)
        parts << QStringLiteral("%1 uploaded but not moved").arg(s.uploadedNotMoved);
    if (s.refusedNotMoved)
        parts << QStringLiteral("%1 refused but not moved").arg(s.refusedNotMoved);
    if (s.neverSent)
        parts << QStringLiteral("%1 never sent").arg(s.neverSent);
    // Example: 2 waiting, 1 never sent and 3 other files give '(2 waiting, 1 never sent) and 3
    // movie(s) or other file(s)'; with no counted pictures, the leading space is trimmed off.
    QString detail = parts.isEmpty() ? QString() : QStringLiteral("(%1)").arg(parts.join(QStringLiteral(", ")));
    if (s.otherFilesInSource)
        detail += QStringLiteral(" and %1 movie(s) or other file(s)").arg(s.otherFilesInSource);
    return detail.trimmed();
}
} // namespace

QString ReportCommand::usage()
{
    return QStringLiteral(
        "Usage: ardo-veridevuzare report [--since DATE] [--json|--csv]\n\n"
        "The account of the event from the upload ledger and the source folder:\n"
        "pictures uploaded, refused (with the reasons), waiting for another try and\n"
        "still in the source folder; retries, bytes and throughput per hour.\n"
        "  --since DATE   from this date (yyyy-MM-dd, or yyyy-MM-dd HH:mm); the default\n"
        "                 is the start of the current event day (03:00 today, or\n"
        "                 yesterday before 03:00)\n"
        "  --json         one JSON object\n"
        "  --csv          one row per picture\n");
}

std::optional<QDateTime> ReportCommand::parseSince(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A bare date means its midnight in local time.
    const QDate date = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    QString iso = trimmed;
    // The space between date and time becomes 'T' so that both formats parse; the form with
    // seconds is tried first.
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    for (const char *format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"}) {
        const QDateTime when = QDateTime::fromString(iso, QLatin1String(format));
        if (when.isValid())
            return when;
    }
    return std::nullopt;
}

QDateTime ReportCommand::startOfLogDay(const QDateTime &now)
{
    // Moving back three hours before taking the date makes the day start at 03:00. Example: at
    // 01:30 the shifted time falls on the previous day, so the start is yesterday 03:00; at 10:00
    // the start is today 03:00.
    return QDateTime(now.toLocalTime().addSecs(-3 * 3600).date(), QTime(3, 0));
}

QString ReportCommand::bytesText(double bytes)
{
    const char *const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // Divides by 1000, not 1024, and stops at TB. Example: 1500000 becomes 1500 KB, then '1.5 MB';
    // 999 stays '999 bytes'.
    while (bytes >= 1000.0 && unit < 4) {
        bytes /= 1000.0;
        ++unit;
    }
    // Plain bytes print as a whole number; larger units print with one decimal.
    return unit == 0 ? QStringLiteral("%1 bytes").arg(qint64(bytes))
                     : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

int ReportCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(args, out, err);
}

int ReportCommand::run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QDateTime now = QDateTime::currentDateTime();
    QDateTime since = startOfLogDay(now);
    QString format = QStringLiteral("text");
    // Later options overwrite earlier ones: the last of --json and --csv wins, and help stops the
    // command at once wherever it stands.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << usage();
            return 0;
        }
        if (a == QLatin1String("--json") || a == QLatin1String("--csv")) {
            // Strips the dashes, leaving 'json' or 'csv' to match below.
            format = a.mid(2);
        } else if (a == QLatin1String("--since") && i + 1 < args.size()) {
            const std::optional<QDateTime> parsed = parseSince(args.at(++i));
            if (!parsed) {
                err << "ardo-veridevuzare report: '" << args.at(i) << "' is no date; write yyyy-MM-dd or yyyy-MM-dd HH:mm\n";
                return kUsageError;
            }
            since = *parsed;
        } else {
            err << "ardo-veridevuzare report: unknown option '" << a << "'\n\n" << usage();
            return kUsageError;
        }
    }
    PreferenceRegistration::setupFactoryDefaults(PreferenceStore::standard());
    // The summary gets the configured source folder as well as the ledger reading, plus both ends
    // of the period.
    const UploadLedger::Reading reading = UploadLedger::standard().read(since);
    const UploadReport::Summary summary =
        UploadReport::make(reading, Preferences::getLocalSourceUploadFolder(), since, now);
    // The format is 'text' unless an option changed it; any other value falls to the text writer.
    if (format == QLatin1String("json"))
        writeJson(summary, out);
    else if (format == QLatin1String("csv"))
        writeCsv(summary, out);
    else
        writeText(summary, out);
    out.flush();
    return 0;
}

void ReportCommand::writeText(const UploadReport::Summary &s, QTextStream &out)
{
    writeCounts(s, out);
    using State = UploadReport::State;
    // Refused pictures of both states share one list; every list except never-sent shows the
    // reason of the last attempt.
    listItems(out, QStringLiteral("Refused"), itemsIn(s, {State::Refused, State::RefusedNotMoved}), true);
    listItems(out, QStringLiteral("Waiting for another try"), itemsIn(s, {State::Waiting}), true);
    listItems(out, QStringLiteral("Uploaded, still in the source folder"), itemsIn(s, {State::UploadedNotMoved}), true);
    listItems(out, QStringLiteral("Never sent"), itemsIn(s, {State::NeverSent}), false);
}

void ReportCommand::writeCounts(const UploadReport::Summary &s, QTextStream &out)
{
    out << "Event report since " << timeText(s.since) << " (now " << timeText(s.now) << ")\n";
    out << "Source folder: " << (s.sourceFolder.isEmpty() ? QStringLiteral("not set") : s.sourceFolder) << '\n';
    if (!s.sourceProblem.isEmpty())
        out << "!! " << s.sourceProblem << ": the counts of the source folder may be short\n";
    out << '\n';
    row(out, QStringLiteral("Pictures uploaded"), QString::number(s.uploaded),
        s.uploadedNotMoved ? QStringLiteral("(%1 of them could not leave the source folder yet)").arg(s.uploadedNotMoved) : QString());
    row(out, QStringLiteral("Pictures refused"), QString::number(s.refused),
        s.refused ? QStringLiteral("(Problem Folder)") : QString());
    // Each reason prints under the refused row, with its count right-aligned in 5 columns.
    for (auto it = s.refusalReasons.cbegin(); it != s.refusalReasons.cend(); ++it)
        out << "    " << QString::number(it.value()).rightJustified(5) << "  " << it.key() << '\n';
    row(out, QStringLiteral("Waiting for another try"), QString::number(s.waiting));
    row(out, QStringLiteral("Still in the source folder"), QString::number(s.inSource), sourceDetail(s));
    // This row appears only when some picture is counted as gone.
    if (s.gone)
        row(out, QStringLiteral("Failed, then left the folder"), QString::number(s.gone),
            QStringLiteral("(no longer in the source folder, no upload recorded)"));
    row(out, QStringLiteral("Retries"), QString::number(s.retries));
    row(out, QStringLiteral("Bytes sent"), bytesText(double(s.bytesSent)),
        QStringLiteral("(pictures uploaded: %1)").arg(bytesText(double(s.bytesUploaded))));
    // Pictures per hour always print; the bytes-per-hour detail appears only when the period has
    // hours, and otherwise a note says nothing was uploaded.
    row(out, QStringLiteral("Throughput"), QStringLiteral("%1/h").arg(s.picturesPerHour, 0, 'f', 1),
        s.hours > 0 ? QStringLiteral("pictures; %1/h over %2 hours").arg(bytesText(s.bytesPerHour)).arg(s.hours, 0, 'f', 2)
                    : QStringLiteral("pictures (nothing uploaded in this period)"));
    // The detail shows the number of ledger files and, only when lines were skipped, how many.
    row(out, QStringLiteral("Ledger lines"), QString::number(s.ledgerLines),
        QStringLiteral("(%1 file(s)%2)").arg(s.ledgerFiles.size())
            .arg(s.skippedLines ? QStringLiteral(", %1 unreadable line(s) skipped").arg(s.skippedLines) : QString()));
    for (const QString &problem : s.ledgerProblems)
        out << "!! " << problem << '\n';
}

void ReportCommand::writeJson(const UploadReport::Summary &s, QTextStream &out)
{
    QJsonObject reasons;
    for (auto it = s.refusalReasons.cbegin(); it != s.refusalReasons.cend(); ++it)
        reasons[it.key()] = it.value();
    QJsonArray items;
    for (const UploadReport::Item &item : s.items) {
        QJsonObject entry{{QStringLiteral("path"), item.path},
                          {QStringLiteral("item"), item.item},
                          {QStringLiteral("state"), UploadReport::stateName(item.state)},
                          {QStringLiteral("attempts"), item.attempts}};
        if (!item.last.isEmpty())
            entry[QStringLiteral("last")] = item.last;
        items.append(entry);
    }
    // first and last become empty strings when invalid, and items carry 'last' only when it is not
    // empty.
    const QJsonObject report{
        {QStringLiteral("since"), UploadLedger::timeText(s.since)},
        {QStringLiteral("now"), UploadLedger::timeText(s.now)},
        {QStringLiteral("first"), s.first.isValid() ? UploadLedger::timeText(s.first) : QString()},
        {QStringLiteral("last"), s.last.isValid() ? UploadLedger::timeText(s.last) : QString()},
        {QStringLiteral("sourceFolder"), s.sourceFolder},
        {QStringLiteral("sourceProblem"), s.sourceProblem},
        {QStringLiteral("ledger"), QJsonObject{{QStringLiteral("files"), QJsonArray::fromStringList(s.ledgerFiles)},
                                               {QStringLiteral("lines"), s.ledgerLines},
                                               {QStringLiteral("skipped"), s.skippedLines},
                                               {QStringLiteral("problems"), QJsonArray::fromStringList(s.ledgerProblems)}}},
        {QStringLiteral("total"), s.total},
        {QStringLiteral("uploaded"), s.uploaded},
        {QStringLiteral("uploadedNotMoved"), s.uploadedNotMoved},
        {QStringLiteral("refused"), s.refused},
        {QStringLiteral("refusedNotMoved"), s.refusedNotMoved},
        {QStringLiteral("refusalReasons"), reasons},
        {QStringLiteral("waiting"), s.waiting},
        {QStringLiteral("inSource"), s.inSource},
        {QStringLiteral("neverSent"), s.neverSent},
        {QStringLiteral("gone"), s.gone},
        {QStringLiteral("otherFilesInSource"), s.otherFilesInSource},
        {QStringLiteral("retries"), s.retries},
        {QStringLiteral("bytesSent"), s.bytesSent},
        {QStringLiteral("bytesUploaded"), s.bytesUploaded},
        {QStringLiteral("hours"), s.hours},
        {QStringLiteral("picturesPerHour"), s.picturesPerHour},
        {QStringLiteral("bytesPerHour"), s.bytesPerHour},
        {QStringLiteral("items"), items},
    };
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
}

void ReportCommand::writeCsv(const UploadReport::Summary &s, QTextStream &out)
{
    // The header's column order matches the fields built below, so the two must change together.
    out << "path,state,attempts,time,http,status,message,error,destination,size,sha256\n";
    for (const UploadReport::Item &item : s.items) {
        const QJsonObject &last = item.last;
        // http and size stay empty when the last record lacks them, so a missing value differs
        // from 0.
        const QStringList fields{
            item.path, UploadReport::stateName(item.state), QString::number(item.attempts),
            last.value(QStringLiteral("time")).toString(),
            last.contains(QStringLiteral("http")) ? QString::number(last.value(QStringLiteral("http")).toInt()) : QString(),
            last.value(QStringLiteral("status")).toString(), last.value(QStringLiteral("message")).toString(),
            last.value(QStringLiteral("error")).toString(), last.value(QStringLiteral("destination")).toString(),
            last.contains(QStringLiteral("size")) ? QString::number(last.value(QStringLiteral("size")).toInteger()) : QString(),
            last.value(QStringLiteral("sha256")).toString()};
        QStringList quoted;
        for (const QString &field : fields)
            quoted << csvField(field);
        out << quoted.join(QLatin1Char(',')) << '\n';
    }
}
