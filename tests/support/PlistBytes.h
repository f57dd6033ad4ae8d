#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Property-list bytes written by hand, for the files no well-behaved writer
// makes: strings holding a NUL character, containers nested thousands of
// levels deep, binary lists that refer to themselves.
class PlistBytes
{
public:
    // An XML property list around `body` (a dictionary's or array's XML).
    static QByteArray xml(const QByteArray &body);
    // `depth` arrays, one inside the other, around `inner`.
    static QByteArray xmlArrays(int depth, const QByteArray &inner = QByteArray());
    // A dictionary with "userLoginName1" = "taken" whose "deep" entry nests
    // arrays so that the whole list is `depth` containers deep.
    static QByteArray xmlNested(int depth);

    // Binary objects: the encoded bytes of one object each, references being
    // indexes into the object list written with refSize(count) bytes.
    static QByteArray binary(const QList<QByteArray> &objects, int topObject = 0);
    static int refSize(int objectCount);
    static QByteArray asciiObject(const QByteArray &text);
    static QByteArray utf16Object(const QString &text);
    static QByteArray arrayObject(const QList<int> &refs, int refSize);
    static QByteArray dictObject(const QList<int> &keys, const QList<int> &values, int refSize);
    // The binary form of xmlNested(depth).
    static QByteArray binaryNested(int depth);
    // A dictionary with "userLoginName1" = "taken" and one entry whose key
    // (or value) is UTF-16 text holding a NUL character.
    static QByteArray binaryWithNul(bool inKey);
};
