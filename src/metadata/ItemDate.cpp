/*
 * Picks the date an item on disk is known by, reading its times from FileTimes on every call. The
 * capture date comes first when asked for, then a creation date that is not one of the two zero
 * dates, then the modification date. A file whose times cannot be read gives nothing or false,
 * with a log line.
 */
#include "ItemDate.h"

#include "metadata/CaptureDate.h"
#include "platform/FileTimes.h"
#include "platform/Log.h"

#include <QTimeZone>

QDateTime ItemDate::zeroDate()
{
    return QDateTime(QDate(1904, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QDateTime ItemDate::zeroDate2()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc());
}

bool ItemDate::isZeroDate(const QDateTime &date)
{
    return date == zeroDate() || date == zeroDate2();
}

std::optional<QDateTime> ItemDate::GetAndUpdateFileCreationDate(const QString &path, bool useCaptureDate,
                                                                bool repairCreationDate)
{
    if (useCaptureDate) {
        if (auto captured = CaptureDate::GetInternalPictureCaptureDate(path))
            return captured;
    }
    const auto dates = FileTimes::read(path);
    if (!dates) {
        Log::line(QStringLiteral("GetAndUpdateFileCreationDate -> file may NOT exist anymore????"));
        return std::nullopt;
    }
    // A file system that reports no creation time is treated as reporting the 1970 zero date, so
    // both cases fall through to the modification date.
    const QDateTime creation = dates->creation.value_or(zeroDate2());
    if (!isZeroDate(creation))
        return creation;
    // Only logged: nothing here writes a creation date.
    if (repairCreationDate)
        Log::line(QStringLiteral("GetAndUpdateFileCreationDate => cannot set the creation date of [%1] "
                                 "on this system; it was NOT changed")
                      .arg(path));
    return dates->modification;
}

bool ItemDate::itemIsEarlierThan(const QString &path, const QDateTime &reference, const QString &attributeName)
{
    Q_UNUSED(attributeName);
    // With an invalid reference every file counts as not earlier.
    if (!reference.isValid())
        return false;
    const auto dates = FileTimes::read(path);
    if (!dates) {
        Log::line(QStringLiteral("itemIsEarlierThan -> file may NOT exist anymore????"));
        return false;
    }
    QDateTime date = dates->creation.value_or(zeroDate2());
    if (date == zeroDate()) {
        Log::line(QStringLiteral("Inside itemIsEarlierThan => fileCreationDate isEqualToDate zeroDate: [%1]").arg(path));
        date = dates->modification;
    } else if (date == zeroDate2()) {
        Log::line(QStringLiteral("Inside itemIsEarlierThan => fileCreationDate isEqualToDate zeroDate2: [%1]").arg(path));
        date = dates->modification;
    }
    return date < reference;
}
