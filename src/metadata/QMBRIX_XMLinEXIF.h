#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Embeds a property-list object in a JPEG as the XML text of its EXIF
// UserComment, the form the metadata readers expect, and reads it back.
// Embedding re-encodes the picture (quality 90) and carries every other
// EXIF entry, the IPTC and XMP data and the JPEG comment across.
class QMBRIX_XMLinEXIF
{
public:
    static constexpr int kJpegQuality = 90;

    // New JPEG data, or nothing (logged) when the object has no
    // property-list form or the picture cannot be decoded or encoded.
    static std::optional<QByteArray> jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(
        const QVariant &object, const QByteArray &jpegData);
    static std::optional<QByteArray> jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegAtPath(
        const QVariant &object, const QString &path);

    // The embedded object (any property-list type), or nothing.
    static std::optional<QVariant> propertyListObjectForJpegData(const QByteArray &jpegData);
    static std::optional<QVariant> propertyListObjectForJpegAtPath(const QString &path);

    // The UserComment text for an object: XML property list with every
    // non-ASCII character written as a character reference, so that the
    // comment is plain ASCII for every EXIF reader. Empty when the object has
    // no property-list form.
    static QByteArray userCommentTextForObject(const QVariant &object);
};
