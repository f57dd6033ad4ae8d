#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QTextStream>

// `ardo-veridevuzare inspect FILE...`: shows what the uploader would read
// from each picture (its embedded dictionary and where it was found, Dorixa
// fields, capture date, base ID, companion movie), or why nothing was found;
// for a picture inside the source folder also the verdict of each selection
// test of the scan, in order.
// Prints one JSON array with one object per file; exits 1 when a file could
// not be read at all, 2 without files.
class InspectCommand
{
public:
    static int run(const QStringList &args);
    static int inspect(const QStringList &paths, QTextStream &out, QTextStream &err);

    // The report of one file; *readable tells whether it could be read.
    static QJsonObject report(const QString &path, bool *readable);
    // Property-list values as JSON: dates as ISO 8601 text in UTC, data as
    // Base64 text.
    static QJsonValue jsonValue(const QVariant &value);
};
