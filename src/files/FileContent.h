#pragma once

#include <QString>

// Byte-for-byte comparison of two files, for deciding whether a name that is
// taken already holds the same picture.
class FileContent
{
public:
    // False when either file cannot be read.
    static bool same(const QString &a, const QString &b);
};
