/*
 * Compares two files by size first, then in 1 MiB chunks. An empty read before the end, or a
 * second file longer than the first, counts as different.
 */
#include "FileContent.h"

#include <QFile>

bool FileContent::same(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(kChunk);
        if (ca.isEmpty() || ca != fb.read(kChunk))
            return false;
    }
    return fb.atEnd();
}
