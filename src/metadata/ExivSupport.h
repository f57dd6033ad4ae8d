#pragma once

// exiv2 0.27 still names std::auto_ptr in its headers; keep its deprecation
// noise out of every translation unit that includes it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The one place that opens pictures with exiv2. exiv2 reports every problem
// by throwing; these helpers catch everything, log one line naming the caller
// and answer nothing, so that no exception leaves the metadata layer.
class ExivSupport
{
public:
    // A UserComment longer than this is not a metadata dictionary (a JPEG's
    // EXIF segment cannot even hold more; TIFF and PNG files can). Refusing it
    // keeps a hostile file from costing a parse of megabytes.
    static constexpr long kMaxUserCommentBytes = 64 * 1024;

    // Once per process, thread-safe: initialises the XMP toolkit with a lock,
    // registers our XMP namespace and routes exiv2's own errors to the log.
    static void initialize();

    // Opens the picture and reads its metadata (exiv2 reads only the metadata
    // segments, not the image data). Nothing when the file cannot be opened
    // or parsed; the logged line is also put in *problem when given.
    static std::unique_ptr<Exiv2::Image> openImage(const QString &path, const char *caller,
                                                   QString *problem = nullptr);
    // The same over bytes in memory; the bytes must outlive the image.
    static std::unique_ptr<Exiv2::Image> openImage(const QByteArray &data, const char *caller);

    // The UserComment's text in UTF-8 without its charset prefix. Nothing
    // when the picture has none, or (logged, and described in *problem when
    // given) when it is larger than kMaxUserCommentBytes or unreadable.
    static std::optional<QByteArray> userComment(const Exiv2::Image &image, const char *caller,
                                                 QString *problem = nullptr);

    // The text of one metadata property ("Exif.Photo.DateTimeOriginal",
    // "Xmp.ardo.image_attr"...), nothing when absent.
    static std::optional<QByteArray> exifText(const Exiv2::Image &image, const char *key);
    static std::optional<QByteArray> xmpText(const Exiv2::Image &image, const char *key);

    static std::string nativePath(const QString &path);
};
