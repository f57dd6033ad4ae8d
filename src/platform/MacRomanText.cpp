/*
 * Decodes bytes as Mac OS Roman, as UTF-8 with a Mac OS Roman fallback, or as percent escapes
 * within text, which go through that same fallback. decode keeps bytes below 0x80 as the same code
 * points and maps the rest through the 128-entry table. percentDecoded gathers each unbroken run
 * of valid escapes into one byte array before decoding it. A multi-byte UTF-8 character spread
 * over several escapes therefore comes out as one character.
 */
#include "MacRomanText.h"

#include <QStringDecoder>

namespace {
// The characters of the bytes 0x80 to 0xFF.
constexpr char16_t kHighHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The value of one hexadecimal digit in either case; -1 for anything else.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The byte of the escape at i ("%41"), or -1.
int escapeAt(const QString &text, qsizetype i)
{
    // i + 2 must be a valid index, so a "%" among the last two characters, as in "ab%4", begins no
    // escape.
    if (i + 2 >= text.size() || text.at(i) != QLatin1Char('%'))
        return -1;
    const int high = hexValue(text.at(i + 1));
    const int low = hexValue(text.at(i + 2));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}
} // namespace

QString MacRomanText::decode(const QByteArray &bytes)
{
    QString text;
    // Reserves one character per byte, which is exactly what decode produces.
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        text.append(b < 0x80 ? QChar(b) : QChar(kHighHalf[b - 0x80]));
    }
    return text;
}

QString MacRomanText::decodeUtf8OrMacRoman(const QByteArray &bytes)
{
    // Stateless makes an incomplete sequence at the end count as an error rather than wait for
    // more input, so a cut-off character also falls back to Mac OS Roman.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? decode(bytes) : text;
}

QString MacRomanText::percentDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        QByteArray run;
        // Consumes consecutive escapes three characters at a time: "%41%42x" gives the run of
        // bytes 0x41 0x42 and stops at "x".
        for (int byte = escapeAt(text, i); byte >= 0; byte = escapeAt(text, i)) {
            run.append(char(byte));
            i += 3;
        }
        if (!run.isEmpty()) {
            out += decodeUtf8OrMacRoman(run);
            continue;
        }
        // Reached when no escape starts at i, including a lone "%", which is copied as is.
        out += text.at(i++);
    }
    return out;
}
