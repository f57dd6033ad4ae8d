#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The date of an item on disk: its capture date when asked for and present,
// else its creation date, else (when the creation date is a zero date, which
// is also what a file system that records no birth time gives) its
// modification date. Nothing is cached; every call reads the disk.
class ItemDate
{
public:
    // 1904-01-01 00:00:00 +0000 and 1970-01-01 00:00:00 +0000: the creation
    // dates of file systems that keep none.
    static QDateTime zeroDate();
    static QDateTime zeroDate2();
    static bool isZeroDate(const QDateTime &date);

    // The item date of `path`. With `useCaptureDate`, the EXIF capture date
    // wins when present. `repairCreationDate` asks to set a zero creation
    // date to the modification date, which Linux cannot do: it is logged and
    // left. Nothing (logged) when the file cannot be examined.
    static std::optional<QDateTime> GetAndUpdateFileCreationDate(const QString &path, bool useCaptureDate,
                                                                 bool repairCreationDate);

    // Whether the item date of `path` (without the capture date) is strictly
    // earlier than `reference`. `attributeName` names the date attribute the
    // caller means; callers always mean the modification date, which is what
    // a missing creation date falls back to, so it does not change the date
    // compared. False (logged) when the file cannot be examined.
    static bool itemIsEarlierThan(const QString &path, const QDateTime &reference,
                                  const QString &attributeName = QString());
};
