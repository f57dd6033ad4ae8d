#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Reads the ArdoMetaData dictionary that the capture software embeds in a
// picture: in a JPEG as the XML property-list text of the EXIF UserComment,
// in a PNG as a fixed 2048-byte trailer of XML property-list text after the
// PNG data. Callers try the PNG reader first, then the JPEG reader. Nothing
// here throws; every failure is a missing dictionary and one log line.
class ArdoMetaDataReader
{
public:
    static constexpr qint64 kArdoPngMetaDataLength = 2048;

    enum class Source { None, PngTrailer, JpegExif };

    // One reading with its reason when nothing was found. `reason` is the
    // log line of the failure; `logged` tells whether the public readers
    // log it (a picture without a UserComment is ordinary and stays quiet).
    struct Reading {
        std::optional<QVariantMap> dictionary;
        Source source = Source::None;
        QString reason;
        bool logged = false;
    };

    static std::optional<QVariantMap> getArdoMetaDataFromJpeg(const QString &path);
    // Touches only the last kArdoPngMetaDataLength bytes of the file.
    static std::optional<QVariantMap> getArdoMetaDataFromPng(const QString &path);
    // True when the picture's dictionary has a non-empty "ZA_emailsForUpload".
    static bool jpegImageHasEmails(const QString &path);

    // The readers without their log lines, for callers that report reasons.
    static Reading readJpeg(const QString &path);
    static Reading readPng(const QString &path);
    // PNG reader, then JPEG reader, as callers use them. When both fail the
    // reason is the JPEG reader's, preceded by the PNG reader's for a file
    // named .png.
    static Reading read(const QString &path);

    static QString sourceName(Source source);

    // Parses metadata text (UTF-8 XML property list, trailing NULs or blanks
    // allowed) into a dictionary; on failure sets *reason.
    static std::optional<QVariantMap> dictionaryFromText(const QByteArray &text, const char *caller,
                                                         QString *reason);

private:
    static void logKeys(const char *caller, const QVariantMap &dictionary);
    static std::optional<QVariantMap> finish(const Reading &reading, const char *caller);
};
