#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QVariantMap>

#include <optional>

// A dictionary kept in a picture's XMP packet: one property, ardo:image_attr,
// whose text is the dictionary as a binary property list in Base64. Not used
// by the upload path; other tools of the product family read and write it.
class ArdoXmp
{
public:
    static constexpr QLatin1StringView kNamespaceURI{"http://ns.ardo-imaging.example/ardo/1.0/"};
    static constexpr QLatin1StringView kPrefix{"ardo"};
    static constexpr QLatin1StringView kPropertyName{"image_attr"};

    // The stored dictionary; nothing when the property is absent or empty,
    // or the picture or the value cannot be read (logged).
    static std::optional<QVariantMap> ardoXMP(const QString &path);

    // Stores the dictionary in the picture, keeping the rest of its metadata
    // (and a PNG's metadata trailer). On failure answers false and sets
    // *error (when given) to a one-line description, which is also logged.
    static bool setArdoXMP(const QString &path, const QVariantMap &dictionary, QString *error = nullptr);

    // "ardo:image_attr"
    static QString propertyPath();
};
