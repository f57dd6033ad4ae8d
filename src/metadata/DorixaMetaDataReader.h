#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Older capture software wrote "name = value" pairs separated by ";" into the
// EXIF UserComment instead of a property list. The upload path only logs
// what it finds there; the fields are gathered under "ScanData" and
// "User Field", each an array of the values seen.
class DorixaMetaDataReader
{
public:
    static constexpr QLatin1StringView kScanData{"ScanData"};
    static constexpr QLatin1StringView kUserField{"User Field"};

    // Logs the fields of the picture's Dorixa text; the result is never used
    // by the upload path, so there is none.
    static void getDorixaMetaDataFromJpeg(const QString &path);

    // The fields of the picture, nothing when it holds no Dorixa text.
    static std::optional<QVariantMap> dorixaFields(const QString &path);
    // The fields of a UserComment text, nothing when it is not Dorixa text.
    static std::optional<QVariantMap> fieldsFromText(const QString &comment);
};
