#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a file that another program or an operator put in place. Only a
// regular file is read: a FIFO, a socket or a device at the path is refused
// at once, and the open itself never blocks (opening a FIFO for reading
// would otherwise wait for a writer that never comes).
class RegularFile
{
public:
    RegularFile() = delete;

    // The whole file; nothing, with the reason in problem, when the path
    // cannot be opened, is no regular file, is larger than maxSize bytes or
    // cannot be read to its end.
    static std::optional<QByteArray> readAll(const QString &path, QString *problem = nullptr,
                                             qint64 maxSize = qint64(1) << 32);
    // True when the path exists and is something other than a regular file
    // (symbolic links followed).
    static bool isOtherThanRegular(const QString &path);
};
