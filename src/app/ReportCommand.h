#pragma once

#include "engine/UploadReport.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <optional>

// `ardo-veridevuzare report [--since DATE] [--json|--csv]`: the account of an
// event, for a person at its end: pictures uploaded, refused (and why),
// waiting for another try and still in the source folder; retries, bytes and
// throughput. Read from the upload ledger and the source folder as they are
// now. Plain text by default; --json gives the same as one object, --csv one
// row per picture. Exits 0, or 2 on a usage error.
class ReportCommand
{
public:
    static constexpr const char *kSynopsis = "report [--since DATE] [--json|--csv]";
    static constexpr const char *kSummary = "what went up, what was refused and why, what still waits";
    static constexpr int kUsageError = 2;

    static int run(const QStringList &args);
    static int run(const QStringList &args, QTextStream &out, QTextStream &err);

    // DATE as "yyyy-MM-dd" (from midnight) or "yyyy-MM-dd HH:mm[:ss]" /
    // "yyyy-MM-ddTHH:mm[:ss]", local time; nothing when unreadable.
    static std::optional<QDateTime> parseSince(const QString &text);
    // The start of the event day now lies in: 03:00 local, as the daily log's.
    static QDateTime startOfLogDay(const QDateTime &now);

    static void writeText(const UploadReport::Summary &summary, QTextStream &out);
    static void writeJson(const UploadReport::Summary &summary, QTextStream &out);
    static void writeCsv(const UploadReport::Summary &summary, QTextStream &out);

    // "512.3 MB".
    static QString bytesText(double bytes);

private:
    static QString usage();
    static void writeCounts(const UploadReport::Summary &summary, QTextStream &out);
};
