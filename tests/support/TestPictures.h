#pragma once

#include <QByteArray>
#include <QVariantMap>

// Small pictures for the tests, encoded the way the capture stations write
// them: plain, or with their metadata in a JPEG's EXIF block or a PNG trailer.
class TestPictures
{
public:
    // A small picture in the given Qt image format, without metadata.
    static QByteArray picture(const char *format);
    static QByteArray plainJpeg();
    // A JPEG carrying `metadata` in its EXIF block.
    static QByteArray jpegWith(const QVariantMap &metadata);
    // A JPEG whose metadata makes it ready to upload.
    static QByteArray readyJpeg();
    // A PNG followed by `metadata` in a 2048-byte property-list trailer.
    static QByteArray pngWith(const QVariantMap &metadata);
};
