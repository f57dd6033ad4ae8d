/*
 * Builds property-list bytes by hand: XML text inside the standard header, and binary lists
 * assembled from separately encoded objects. Each object helper returns one encoded object whose
 * references are indexes into the final list. binary() lays the objects out after the header, then
 * appends the offset table and the trailer. Containers must use refSize of the final object count,
 * because that is the width binary() declares.
 */
#include "PlistBytes.h"

#include <QtEndian>

namespace {
// Writes the most significant byte first; bytes above size are dropped.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray out(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xff);
    return out;
}

// A marker with its count: in the low nibble, or as a following integer.
QByteArray marker(int type, int count)
{
    // Counts up to 14 fit in the low nibble, so a 3-byte ASCII string starts with 0x53. From 15
    // on, the nibble is 0xf and an integer marker follows with the count in four bytes, so 20
    // gives 0x5f 0x12 00 00 00 14.
    if (count < 15)
        return QByteArray(1, char((type << 4) | count));
    return QByteArray(1, char((type << 4) | 0xf)) + char(0x12) + bigEndian(quint64(count), 4);
}

QByteArray refs(const QList<int> &indexes, int refSize)
{
    QByteArray out;
    for (int index : indexes)
        out += bigEndian(quint64(index), refSize);
    return out;
}
} // namespace

QByteArray PlistBytes::xml(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           + body + "\n</plist>\n";
}

QByteArray PlistBytes::xmlArrays(int depth, const QByteArray &inner)
{
    QByteArray out;
    // Each level costs 15 bytes: 7 for the opening tag and 8 for the closing one.
    out.reserve(depth * 15 + inner.size());
    for (int i = 0; i < depth; ++i)
        out += "<array>";
    out += inner;
    for (int i = 0; i < depth; ++i)
        out += "</array>";
    return out;
}

QByteArray PlistBytes::xmlNested(int depth)
{
    return xml("<dict><key>userLoginName1</key><string>taken</string><key>deep</key>" + xmlArrays(depth - 1)
               + "</dict>");
}

int PlistBytes::refSize(int objectCount)
{
    // For example, 300 objects need 2-byte references and 70000 need 4.
    return objectCount < 0x100 ? 1 : objectCount < 0x10000 ? 2 : 4;
}

QByteArray PlistBytes::asciiObject(const QByteArray &text)
{
    return marker(0x5, int(text.size())) + text;
}

QByteArray PlistBytes::utf16Object(const QString &text)
{
    // The count is in UTF-16 code units, written as two big-endian bytes each.
    QByteArray out = marker(0x6, int(text.size()));
    for (const QChar c : text)
        out += bigEndian(c.unicode(), 2);
    return out;
}

QByteArray PlistBytes::arrayObject(const QList<int> &indexes, int refSize)
{
    return marker(0xA, int(indexes.size())) + refs(indexes, refSize);
}

QByteArray PlistBytes::dictObject(const QList<int> &keys, const QList<int> &values, int refSize)
{
    return marker(0xD, int(keys.size())) + refs(keys, refSize) + refs(values, refSize);
}

QByteArray PlistBytes::binary(const QList<QByteArray> &objects, int topObject)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        // Each offset is taken before its object is appended, so the first is 8, just past the
        // header.
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 table = quint64(out.size());
    for (quint64 offset : offsets)
        out += bigEndian(offset, 4);
    // The trailer is 32 bytes: six zero bytes, the offset width 4 used for the table above, the
    // reference width, then the object count, the top object's index and the table's offset, in 8
    // bytes each.
    out += QByteArray(6, '\0');
    out += char(4);
    out += char(refSize(int(objects.size())));
    out += bigEndian(quint64(objects.size()), 8) + bigEndian(quint64(topObject), 8) + bigEndian(table, 8);
    return out;
}

QByteArray PlistBytes::binaryNested(int depth)
{
    // 0 the dictionary, 1 and 2 the login entry, 3 the key "deep", then
    // depth - 1 arrays each holding the next (the last one empty).
    const int count = 4 + depth - 1;
    const int size = refSize(count);
    QList<QByteArray> objects{dictObject({1, 3}, {2, 4}, size), asciiObject("userLoginName1"),
                              asciiObject("taken"), asciiObject("deep")};
    // For depth 3, count is 6: object 4 is an array holding 5, and object 5 is empty. That makes
    // the dictionary and two arrays, three levels.
    for (int i = 4; i < count; ++i)
        objects.append(i + 1 < count ? arrayObject({i + 1}, size) : arrayObject({}, size));
    return binary(objects);
}

QByteArray PlistBytes::binaryWithNul(bool inKey)
{
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b\u00e9");
    const QByteArray key = inKey ? utf16Object(withNul) : asciiObject("userEnteredEventName1");
    const QByteArray value = inKey ? asciiObject("x") : utf16Object(withNul);
    return binary({dictObject({1, 3}, {2, 4}, 1), asciiObject("userLoginName1"), asciiObject("taken"), key, value});
}
