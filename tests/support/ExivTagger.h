#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Writes and reads picture metadata with libexiv2 directly, as another
// program on the capture station would: never through the uploader's own
// writer, so that a test shows the uploader reading what someone else wrote.
// Each call opens the file, changes or reads it, and closes it. Writers
// answer false with the reason in *error.
class ExivTagger
{
public:
    using Entries = QList<std::pair<QString, QString>>;

    // Sets each key ("Exif.Image.Make", "Iptc.Application2.Headline",
    // "Xmp.dc.title"...) to its value, read as exiv2 reads a value given as
    // text. A UserComment value may begin with "charset=Ascii ",
    // "charset=Unicode " (stored as UCS-2) or "charset=Undefined ".
    static bool set(const QString &path, const Entries &entries, QString *error);
    // The UserComment's bytes exactly as given (any bytes, any length), with
    // the undefined character code in front.
    static bool setRawUserComment(const QString &path, const QByteArray &bytes, QString *error);
    // Replaces the XMP packet with this one, written as it is.
    static bool setXmpPacket(const QString &path, const QByteArray &packet, QString *error);

    // Every EXIF, IPTC and XMP entry, one line each: key, type, count, value.
    // Empty when the file cannot be read.
    static QString listing(const QString &path);
    // The XMP packet as the file holds it; empty when there is none.
    static QByteArray xmpPacket(const QString &path);
};
