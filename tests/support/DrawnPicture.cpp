/*
 * Draws test pictures, writes them as JPEG, PNG or a hand-built TIFF, and reads back the quality a
 * JPEG was saved at. gradient, noise and numbered make images with Qt's painter or with raw
 * pixels, and save picks the writer from the file suffix. jpegQuality takes the first 8-bit
 * luminance table from the JPEG's DQT segments and finds the quality whose scaled table, built as
 * libjpeg builds it from the quality-50 base, equals it. The TIFF writer lays out its directory at
 * fixed offsets computed up front.
 */
#include "DrawnPicture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

// libjpeg's luminance table at quality 50, in natural (row by row) order.
constexpr std::array<int, 64> kLuminanceBase{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Where the n-th value of a table in a file (zig-zag order) goes in natural order.
constexpr std::array<int, 64> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The table libjpeg makes for `quality`, limited to baseline values as Qt asks.
std::array<int, 64> luminanceTable(int quality)
{
    // Below 50 the base is scaled up, and from 50 it is scaled down. Quality 25 gives scale 200,
    // doubling entries; quality 50 gives 100, the base itself; quality 90 gives 20, so 16 becomes
    // (16*20+50)/100 = 3.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[i] = std::clamp((kLuminanceBase[i] * scale + 50) / 100, 1, 255);
    return table;
}

// The luminance table (table 0, 8-bit) of the first DQT segments before the
// scan, in natural order; nothing when there is none.
std::optional<std::array<int, 64>> luminanceTableOf(const QByteArray &jpeg)
{
    // Bytes are read as unsigned so comparisons with 0xFF work.
    const auto byte = [&jpeg](qsizetype at) { return int(quint8(jpeg.at(at))); };
    // The data must open with the start-of-image marker FF D8.
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    // Each segment starts with FF, a marker byte and a two-byte big-endian length that counts
    // itself but not the marker, hence end = at + 2 + length.
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        if (marker == 0xDA || marker == 0xD9) // the scan: no table follows
            break;
        const qsizetype length = byte(at + 2) << 8 | byte(at + 3);
        const qsizetype end = at + 2 + length;
        // A length that is too short or runs past the data stops the walk without a table.
        if (length < 2 || end > jpeg.size())
            break;
        // One DQT segment may hold several tables in a row; each starts with a byte whose high
        // nibble is the precision and whose low nibble is the table number.
        for (qsizetype table = at + 4; marker == 0xDB && table < end;) {
            const bool sixteenBit = byte(table) >> 4;
            // One header byte plus 64 entries of one byte each, or of two bytes for 16-bit tables:
            // 65 or 129 bytes.
            const qsizetype size = 1 + 64 * (sixteenBit ? 2 : 1);
            if (table + size > end)
                break;
            // Only table 0 in 8-bit precision is taken; others are skipped.
            if ((byte(table) & 0x0F) == 0 && !sixteenBit) {
                std::array<int, 64> natural{};
                for (int i = 0; i < 64; ++i)
                    natural[kNaturalOrder[i]] = byte(table + 1 + i);
                return natural;
            }
            table += size;
        }
        at = end;
    }
    return std::nullopt;
}

void appendShort(QByteArray &out, quint16 value)
{
    // The TIFF here is little-endian, so values are written low byte first whatever the host
    // order.
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void appendLong(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// One 12-byte directory entry; a SHORT value sits in the first two bytes.
void appendEntry(QByteArray &out, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    appendShort(out, tag);
    appendShort(out, type);
    appendLong(out, count);
    // A single SHORT is left-aligned in the four-byte value field and padded with zero; other
    // values, including offsets, fill the field.
    if (type == 3 && count == 1) {
        appendShort(out, quint16(value));
        appendShort(out, 0);
    } else {
        appendLong(out, value);
    }
}

} // namespace

QImage DrawnPicture::gradient(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // At least 1, so a one-row image does not divide by zero; with height 5, last is 4 and row 2
    // gets red 127 and blue 127.
    const int last = qMax(1, size.height() - 1);
    for (int y = 0; y < size.height(); ++y)
        painter.fillRect(0, y, size.width(), 1, QColor(255 * (last - y) / last, 0, 255 * y / last));
    return image;
}

QImage DrawnPicture::noise(const QSize &size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

QImage DrawnPicture::numbered(const QSize &size, int index)
{
    QImage image(size, QImage::Format_RGB32);
    // The background colour varies with index, so neighbouring pictures look different.
    image.fill(QColor::fromHsv((index * 47) % 360, 110 + (index * 29) % 100, 235));
    QPainter painter(&image);
    const int square = qMax(1, size.width() / 16);
    // The top row holds 16 squares, one per bit of index with bit 0 leftmost and black for 1:
    // index 5 blackens squares 0 and 2.
    for (int bit = 0; bit < 16; ++bit)
        painter.fillRect(bit * square, 0, square, square, (index >> bit) & 1 ? Qt::black : Qt::white);
    return image;
}

// error is written without a null check on each failure path, so callers pass a string.
bool DrawnPicture::save(const QImage &image, const QString &path, int jpegQuality, QString *error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Creates the target folder first; if that fails, the write below fails and reports it.
    QDir().mkpath(QFileInfo(path).path());
    // TIFF goes through the writer in this file, which builds the bytes itself.
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) {
        QFile file(path);
        const QByteArray bytes = tiff(image);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            return true;
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    QByteArray format;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        format = "jpeg";
    else if (suffix == QLatin1String("png"))
        format = "png";
    if (format.isEmpty()) {
        *error = QStringLiteral("no picture format for the name ") + path;
        return false;
    }
    QImageWriter writer(path, format);
    // The quality setting applies only to JPEG output.
    if (format == "jpeg")
        writer.setQuality(jpegQuality);
    if (writer.write(image))
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
    return false;
}

std::optional<int> DrawnPicture::jpegQuality(const QByteArray &jpeg)
{
    const auto table = luminanceTableOf(jpeg);
    if (!table)
        return std::nullopt;
    // Tries every quality in order and returns the lowest one whose table matches; a table made
    // another way gives nothing.
    for (int quality = 1; quality <= 100; ++quality)
        if (luminanceTable(quality) == *table)
            return quality;
    return std::nullopt;
}

// A baseline TIFF: little-endian, 8-bit RGB, one uncompressed strip. The
// directory comes first, then the values too large for it, then the pixels.
QByteArray DrawnPicture::tiff(const QImage &image)
{
    // RGB888 gives three bytes per pixel in R, G, B order, the layout the strip declares.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const quint32 width = quint32(rgb.width()), height = quint32(rgb.height());
    constexpr quint16 kEntries = 12;
    // Offsets into the file: an 8-byte header, a 2-byte count, 12 entries of 12 bytes and a 4-byte
    // next-directory link. So BitsPerSample's three shorts start at 158, the two rationals at 164
    // and 172, and the pixels at 180.
    constexpr quint32 kBitsAt = 8 + 2 + kEntries * 12 + 4, kXResAt = kBitsAt + 6, kYResAt = kXResAt + 8,
                      kPixelsAt = kYResAt + 8;
    enum : quint16 { Short = 3, Long = 4, Rational = 5 };

    // The little-endian TIFF header, followed by offset 8 of the first directory.
    QByteArray out("II*\0", 4);
    appendLong(out, 8);
    appendShort(out, kEntries);
    appendEntry(out, 256, Long, 1, width);              // ImageWidth
    appendEntry(out, 257, Long, 1, height);             // ImageLength
    // Three SHORTs need six bytes, more than the value field holds, so the entry carries the
    // offset kBitsAt.
    appendEntry(out, 258, Short, 3, kBitsAt);           // BitsPerSample
    appendEntry(out, 259, Short, 1, 1);                 // Compression: none
    appendEntry(out, 262, Short, 1, 2);                 // PhotometricInterpretation: RGB
    appendEntry(out, 273, Long, 1, kPixelsAt);          // StripOffsets
    appendEntry(out, 277, Short, 1, 3);                 // SamplesPerPixel
    appendEntry(out, 278, Long, 1, height);             // RowsPerStrip
    appendEntry(out, 279, Long, 1, width * height * 3); // StripByteCounts
    // Rationals take 8 bytes, so these entries point to kXResAt and kYResAt.
    appendEntry(out, 282, Rational, 1, kXResAt);        // XResolution
    appendEntry(out, 283, Rational, 1, kYResAt);        // YResolution
    appendEntry(out, 296, Short, 1, 2);                 // ResolutionUnit: inch
    appendLong(out, 0);                                 // no next directory
    // Fills offset 158 with 8 bits for each of the three samples.
    for (int i = 0; i < 3; ++i)
        appendShort(out, 8);
    // 72/1 for both resolutions, in the inch unit set by ResolutionUnit.
    for (int i = 0; i < 2; ++i) {
        appendLong(out, 72);
        appendLong(out, 1);
    }
    for (int y = 0; y < rgb.height(); ++y)
        out.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(width) * 3);
    return out;
}
