/*
 * Encodes a 16-by-12 single-colour picture in memory. JPEG variants carry metadata through the
 * EXIF embedder, and PNG variants carry it as an XML property list appended after the image.
 */
#include "TestPictures.h"

#include "metadata/QMBRIX_XMLinEXIF.h"
#include "platform/PlistConverter.h"

#include <QBuffer>
#include <QImage>

QByteArray TestPictures::picture(const char *format)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QByteArray TestPictures::plainJpeg()
{
    return picture("JPG");
}

QByteArray TestPictures::jpegWith(const QVariantMap &metadata)
{
    return QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(metadata, plainJpeg()).value();
}

QByteArray TestPictures::readyJpeg()
{
    return jpegWith({{QStringLiteral("Version"), QStringLiteral("1")}});
}

QByteArray TestPictures::pngWith(const QVariantMap &metadata)
{
    QByteArray trailer = PlistConverter::toXml(metadata);
    // Zero-pads the XML so the trailer fills 2048 bytes; for example, 300 bytes of XML gain 1748
    // zeros.
    trailer.append(QByteArray(2048 - trailer.size(), '\0'));
    return picture("PNG") + trailer;
}
