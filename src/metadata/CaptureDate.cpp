/*
 * Finds when a picture was taken. It opens the picture through ExivSupport, checks that it has any
 * metadata and the requested property group, and reads one EXIF date text. That text is turned
 * into UTC by pairing it with the machine's current zone offset. The three public readers differ
 * only in the dictionary and property they hand to captureDate.
 */
#include "CaptureDate.h"

#include "metadata/ExivSupport.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {
const char kReader[] = "GetInternalPictureCaptureDate";

// Scans every EXIF entry and answers true at the first whose exiv2 group matches.
bool hasGroup(const Exiv2::ExifData &exif, const char *group)
{
    for (const Exiv2::Exifdatum &datum : exif)
        if (datum.groupName() == group)
            return true;
    return false;
}

// Whether the picture has the named property dictionary at all, and the
// exiv2 key of the property inside it.
bool dictionaryPresent(const Exiv2::Image &image, QLatin1StringView dictionary)
{
    if (dictionary == CaptureDate::kExifDictionary)
        return hasGroup(image.exifData(), "Photo");
    if (dictionary == CaptureDate::kTiffDictionary)
        return hasGroup(image.exifData(), "Image");
    if (dictionary == CaptureDate::kPngDictionary)
        return image.mimeType() == "image/png";
    return false;
}

std::string exivKey(QLatin1StringView dictionary, QLatin1StringView property)
{
    // Only "{TIFF}" reads the main directory; "{Exif}" and "{PNG}" both read the Photo group, so a
    // PNG's date comes from Exif.Photo.DateTimeOriginal.
    const char *group = dictionary == CaptureDate::kTiffDictionary ? "Exif.Image." : "Exif.Photo.";
    return group + property.toString().toStdString();
}
} // namespace

std::optional<QDateTime> CaptureDate::GetInternalPictureCaptureDate(const QString &path)
{
    return captureDate(path, kExifDictionary, kDateTimeOriginal);
}

std::optional<QDateTime> CaptureDate::GetInternalPNGPictureCaptureDate(const QString &path)
{
    return captureDate(path, kPngDictionary, kDateTimeOriginal);
}

std::optional<QDateTime> CaptureDate::GetInternalTiffPictureCaptureDate(const QString &path)
{
    return captureDate(path, kTiffDictionary, kDateTime);
}

std::optional<QDateTime> CaptureDate::captureDate(const QString &path, QLatin1StringView dictionary,
                                                  QLatin1StringView property)
{
    if (path.isEmpty())
        return std::nullopt;
    const auto image = ExivSupport::openImage(path, kReader);
    if (!image) {
        Log::line(QStringLiteral("GetInternalPictureCaptureDate => CGImageSourceCreateWithURL returned NIL"));
        return std::nullopt;
    }
    // A picture with no EXIF, XMP or IPTC data at all gets its own log line, separate from one
    // that lacks only the requested group.
    if (image->exifData().empty() && image->xmpData().empty() && image->iptcData().empty()) {
        Log::line(QStringLiteral("There is NO MetaData in this Image File..."));
        return std::nullopt;
    }
    if (!dictionaryPresent(*image, dictionary)) {
        Log::line(QStringLiteral("This Image File Does NOT have any %1 Properties MetaData...").arg(dictionary));
        return std::nullopt;
    }
    const auto text = ExivSupport::exifText(*image, exivKey(dictionary, property).c_str());
    if (!text) {
        Log::line(QStringLiteral("GetInternalPictureCaptureDate => kCGImagePropertyTIFFDateTime FAILED???"));
        return std::nullopt;
    }
    // The zone is taken at the time of reading, so the same file read under another local offset
    // yields another UTC instant.
    return dateFromExifText(QString::fromLatin1(*text), currentZoneText());
}

std::optional<QDateTime> CaptureDate::dateFromExifText(const QString &rawText, const QString &zone)
{
    QString text = rawText;
    // Trailing NULs of the EXIF field are removed so they cannot break the anchored pattern match
    // below.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    // A leading space means an empty date part, the one refusal that gets its own log line.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space == 0) {
        Log::line(QStringLiteral("This File may NOT have a valid date/time field..."));
        return std::nullopt;
    }
    // Without a space the whole text stands for both parts, which never
    // parses: such a date is refused.
    QString datePart = space < 0 ? text : text.left(space);
    const QString timePart = space < 0 ? text : text.mid(space + 1);
    // EXIF separates the date with colons; they become dashes to fit the pattern, while the time
    // keeps its colons.
    datePart.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString joined = QStringLiteral("%1 %2 %3").arg(datePart, timePart, zone);

    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(joined);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // Seconds east of UTC from sign and HHMM: "+0130" gives 1*3600 + 30*60 = 5400, "-0130" gives
    // -5400.
    const int offset = (m.captured(8).toInt() * 3600 + m.captured(9).toInt() * 60)
                       * (m.captured(7) == QLatin1String("-") ? -1 : 1);
    // The pattern checks only digit counts, so a month of 13 or a zone minute of 61 is refused
    // here through QDate, QTime and the minutes test.
    if (!date.isValid() || !time.isValid() || m.captured(9).toInt() > 59)
        return std::nullopt;
    // Example: 05:06:07 with zone +0130 becomes 03:36:07 UTC.
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString CaptureDate::currentZoneText()
{
    // The offset now in seconds; for example -16200 is 270 minutes, formatted as "-0430" with each
    // field padded to two digits.
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return QStringLiteral("%1%2%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
