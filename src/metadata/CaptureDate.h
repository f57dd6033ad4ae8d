#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When a picture was taken, from the date properties embedded in it. The
// EXIF text (YYYY:MM:DD HH:MM:SS) carries no zone; it is read in the zone
// offset in force at the moment of reading, which is what every stored
// capture time of the system has been based on.
class CaptureDate
{
public:
    // The property dictionaries, named as the capture software's platform
    // names them: "{Exif}" (the EXIF sub-IFD), "{TIFF}" (the main IFD) and
    // "{PNG}" (the properties of a PNG file, whose date sits in its EXIF).
    static constexpr QLatin1StringView kExifDictionary{"{Exif}"};
    static constexpr QLatin1StringView kTiffDictionary{"{TIFF}"};
    static constexpr QLatin1StringView kPngDictionary{"{PNG}"};
    static constexpr QLatin1StringView kDateTimeOriginal{"DateTimeOriginal"};
    static constexpr QLatin1StringView kDateTime{"DateTime"};

    // EXIF DateTimeOriginal; the only form the upload path uses.
    static std::optional<QDateTime> GetInternalPictureCaptureDate(const QString &path);
    // DateTimeOriginal of a PNG file.
    static std::optional<QDateTime> GetInternalPNGPictureCaptureDate(const QString &path);
    // DateTime of the main (TIFF) directory.
    static std::optional<QDateTime> GetInternalTiffPictureCaptureDate(const QString &path);

    // The one reader behind the three: property `property` of dictionary
    // `dictionary` of the picture at `path`. Results are in UTC.
    static std::optional<QDateTime> captureDate(const QString &path, QLatin1StringView dictionary,
                                                QLatin1StringView property);

    // The date of an EXIF date text read in the zone `zone` (+HHMM / -HHMM).
    static std::optional<QDateTime> dateFromExifText(const QString &text, const QString &zone);
    // The local zone offset now, as +HHMM or -HHMM.
    static QString currentZoneText();
};
