#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Pictures drawn inside the test process, so that the tests need no image
// program and no font: plain shapes and colours, never text. save() writes
// the format the file name ends with (JPEG, PNG, or an uncompressed TIFF that
// this class writes itself, Qt having no TIFF writer without a plugin).
class DrawnPicture
{
public:
    // Top row red, bottom row blue, blended in between.
    static QImage gradient(const QSize &size);
    // Every channel of every pixel random (seeded): nothing to compress, so
    // the file is about as large as the pixels.
    static QImage noise(const QSize &size, quint32 seed = 1);
    // A colour of its own per index, with the index's bits as black and white
    // squares along the top, so that two indexes never give the same picture.
    static QImage numbered(const QSize &size, int index);

    // Writes `image` at `path`, making its folder first: .jpg/.jpeg at
    // `jpegQuality` (0-100), .png, .tif/.tiff. False, with the reason in
    // *error, for another extension or a failed write.
    static bool save(const QImage &image, const QString &path, int jpegQuality, QString *error);

    // The quality (1-100, as libjpeg scales it) that the JPEG's luminance
    // quantisation table was made with; nothing for a table no quality makes.
    static std::optional<int> jpegQuality(const QByteArray &jpeg);

private:
    static QByteArray tiff(const QImage &image);
};
