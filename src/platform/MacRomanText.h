#pragma once

#include <QByteArray>
#include <QString>

// Text from the order services and from capture machines of old: bytes that
// may be Mac OS Roman (the encoding those machines wrote and the services
// were read with) or UTF-8 (what they send today).
class MacRomanText
{
public:
    MacRomanText() = delete;

    // Every byte as its Mac OS Roman character.
    static QString decode(const QByteArray &bytes);
    // UTF-8 when the bytes are valid UTF-8, else Mac OS Roman. ASCII reads
    // the same either way; a name written in UTF-8 (é as C3 A9) keeps its
    // characters instead of turning into two Roman ones, and a Mac OS Roman
    // name is hardly ever valid UTF-8.
    static QString decodeUtf8OrMacRoman(const QByteArray &bytes);
    // Percent escapes replaced by what they encode: each run of escapes is
    // read as bytes with decodeUtf8OrMacRoman; other characters stay as they
    // are. A "%" that begins no escape stays too.
    static QString percentDecoded(const QString &text);
};
