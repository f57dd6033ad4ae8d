#pragma once

#include "support/ExivTagger.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// Pictures for the metadata tests in one folder, made at test time inside
// the test process and independently of the uploader's writer: drawn with
// QImage (DrawnPicture), their metadata written through libexiv2
// (ExivTagger). Helpers answer false and keep the reason in error() so that a
// test can QVERIFY2 on them.
class PictureFixtures
{
public:
    // Drawn JPEGs are saved at this quality: not the uploader's 90, so that a
    // quality of 90 after its re-encoding is the uploader's doing.
    static constexpr int kJpegQuality = 75;

    explicit PictureFixtures(const QString &folder);

    QString path(const QString &name) const;
    QString error() const { return fError; }

    // A red-to-blue gradient in the format the extension names (.jpg, .png,
    // .tif); with `noise`, random pixels instead, which no format compresses.
    bool draw(const QString &name, const QSize &size = QSize(16, 16), bool noise = false);

    // Metadata entries ({"Exif.Image.Make", "Maker"}...), set through libexiv2.
    bool tag(const QString &name, const ExivTagger::Entries &entries);
    // The EXIF UserComment as text in this exiv2 charset (Ascii, Unicode...).
    bool setUserComment(const QString &name, const QString &text, const QString &charset = QStringLiteral("Ascii"));
    // Raw comment bytes (any bytes, any length) with the undefined charset.
    bool setRawUserComment(const QString &name, const QByteArray &bytes);
    // The picture's XMP packet, replaced by this text as it is.
    bool setXmpPacket(const QString &name, const QByteArray &packet);

    QByteArray read(const QString &name) const;
    bool write(const QString &name, const QByteArray &bytes);

    // An XML property list around `body` (the dictionary's or array's XML).
    static QByteArray plist(const QByteArray &body);
    // A 2048-byte PNG metadata trailer: the text, then `pad` up to the size.
    static QByteArray trailer(const QByteArray &text, char pad);

private:
    bool fail(const QString &why);

    QString fFolder;
    QString fError;
};
