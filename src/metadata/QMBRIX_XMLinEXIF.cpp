/*
 * Stores a property-list object in a JPEG's EXIF UserComment and reads it back. Embedding turns
 * the object into ASCII-only XML text and decodes and re-encodes the pixels with Qt. It then
 * copies the source's metadata, with the comment, onto the new data with exiv2, and reads the
 * result back to confirm the object survived. Reading decodes the UserComment as strict UTF-8 and
 * hands it to PlistConverter.
 */
#include "QMBRIX_XMLinEXIF.h"

#include "metadata/ExivSupport.h"
#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PlistConverter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStringDecoder>

namespace {
const char kWriter[] = "QMBRIX_XMLinEXIF";

QByteArray asciiWithCharacterReferences(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    // Works on code points, not UTF-16 units, so a character outside the basic plane becomes one
    // reference: "é" gives "&#xE9;", U+1F600 gives "&#x1F600;". The reserve is only a lower bound
    // on the size.
    for (const char32_t cp : text.toUcs4()) {
        if (cp < 0x80)
            out.append(char(cp));
        else
            out.append("&#x").append(QByteArray::number(uint(cp), 16).toUpper()).append(';');
    }
    return out;
}

std::optional<QByteArray> reencode(const QByteArray &jpegData)
{
    QBuffer input;
    input.setData(jpegData);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Pixels stay as stored: the EXIF orientation carried across still
    // describes them.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        Log::line(QStringLiteral("%1 => cannot decode the picture: %2").arg(QLatin1String(kWriter), reader.errorString()));
        return std::nullopt;
    }
    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(QMBRIX_XMLinEXIF::kJpegQuality);
    if (!writer.write(image)) {
        Log::line(QStringLiteral("%1 => cannot encode the picture: %2").arg(QLatin1String(kWriter), writer.errorString()));
        return std::nullopt;
    }
    return encoded;
}

std::optional<QByteArray> withMetadata(const QByteArray &encoded, const Exiv2::Image &source, const QByteArray &comment)
{
    try {
        // exiv2 works on an in-memory copy of the encoded bytes; writeMetadata rewrites that copy,
        // which is then read back whole from its start.
        Exiv2::Image::AutoPtr target = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(encoded.constData()), long(encoded.size()));
        target->readMetadata();
        Exiv2::ExifData exif = source.exifData();
        // The comment is stored with the "charset=Ascii" prefix, which the ASCII-only text from
        // userCommentTextForObject satisfies.
        exif["Exif.Photo.UserComment"] = "charset=Ascii " + comment.toStdString();
        target->setExifData(exif);
        target->setIptcData(source.iptcData());
        target->setXmpData(source.xmpData());
        target->setComment(source.comment());
        target->writeMetadata();
        Exiv2::BasicIo &io = target->io();
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf bytes = io.read(io.size());
        io.close();
        return QByteArray(reinterpret_cast<const char *>(bytes.pData_), qsizetype(bytes.size_));
    } catch (const std::exception &e) {
        Log::line(QStringLiteral("%1 => cannot write the metadata into the picture: %2")
                      .arg(QLatin1String(kWriter), QString::fromUtf8(e.what())));
    }
    return std::nullopt;
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("%1 cannot open filename: [%2]").arg(QLatin1String(kWriter), path));
        // An unreadable file gives empty data, which both callers' emptiness checks turn into
        // nothing.
        return {};
    }
    return file.readAll();
}
} // namespace

QByteArray QMBRIX_XMLinEXIF::userCommentTextForObject(const QVariant &object)
{
    const QByteArray xml = PlistConverter::toXml(object);
    if (xml.isEmpty()) {
        Log::line(QStringLiteral("unable to create XML data for object:%1").arg(LogMask::describe(object)));
        return {};
    }
    // Stateless strict decoding: any invalid UTF-8 sets hasError, and the raw bytes are then
    // logged in hex, each byte as a pair of digits separated by blanks.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(xml);
    if (decoder.hasError()) {
        Log::line(QStringLiteral("unable to create string from XML data using "
                                 "[NSString stringWithCString: encoding:NSUTF8StringEncoding]"));
        Log::line(QStringLiteral("raw XML data:]"));
        Log::line(QString::fromLatin1(xml.toHex(' ')));
        return {};
    }
    return asciiWithCharacterReferences(text);
}

std::optional<QByteArray> QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(
    const QVariant &object, const QByteArray &jpegData)
{
    // An invalid object or empty data gives nothing before any decoding work is done.
    if (!object.isValid() || jpegData.isEmpty())
        return std::nullopt;
    const QByteArray comment = userCommentTextForObject(object);
    if (comment.isEmpty())
        return std::nullopt;
    // The source picture is opened only to supply the metadata to copy; the pixels come from
    // reencode.
    const auto source = ExivSupport::openImage(jpegData, kWriter);
    if (!source)
        return std::nullopt;
    // The re-encoded data carries no metadata of the original, so withMetadata must copy every
    // piece of it back.
    const auto encoded = reencode(jpegData);
    if (!encoded)
        return std::nullopt;
    auto result = withMetadata(*encoded, *source, comment);
    // exiv2 drops, with a mere warning, an entry that does not fit in the
    // EXIF segment (64 KB); a picture without its dictionary is no result.
    if (result && propertyListObjectForJpegData(*result) != PlistConverter::fromData(comment)) {
        Log::line(QStringLiteral("%1 => the property list (%2 bytes) does not fit in the picture's EXIF data")
                      .arg(QLatin1String(kWriter))
                      .arg(comment.size()));
        return std::nullopt;
    }
    return result;
}

std::optional<QByteArray> QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegAtPath(
    const QVariant &object, const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Reads the whole file; an empty path gives nothing without touching the disk.
    return jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(object, readWholeFile(path));
}

std::optional<QVariant> QMBRIX_XMLinEXIF::propertyListObjectForJpegData(const QByteArray &jpegData)
{
    if (jpegData.isEmpty())
        return std::nullopt;
    const auto image = ExivSupport::openImage(jpegData, kWriter);
    if (!image)
        return std::nullopt;
    const auto comment = ExivSupport::userComment(*image, kWriter);
    if (!comment)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*comment);
    if (decoder.hasError()) {
        Log::line(QStringLiteral("%1 => UserComment is not valid UTF-8").arg(QLatin1String(kWriter)));
        return std::nullopt;
    }
    // The decoded text is encoded back to UTF-8 for the parser; the decode itself serves to reject
    // invalid bytes.
    return PlistConverter::fromData(text.toUtf8());
}

std::optional<QVariant> QMBRIX_XMLinEXIF::propertyListObjectForJpegAtPath(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return propertyListObjectForJpegData(readWholeFile(path));
}
