#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What identifies one version of a file: the file itself (device and inode),
// its size, and its modification and change times. A file replaced by a
// rename, or rewritten in place, has another stamp, even when its name, size
// and modification time were kept.
class FileStamp
{
public:
    // Nothing when the path names no file (links are followed).
    static std::optional<FileStamp> of(const QString &path);

    // The form kept in records and on disk; nothing when the map is not one.
    QVariantMap toVariant() const;
    static std::optional<FileStamp> fromVariant(const QVariant &value);

    bool operator==(const FileStamp &other) const = default;
    // Same file and same contents as far as the stamp can tell, ignoring the
    // change time (which moves on a chmod or a new link, not on new bytes).
    bool sameFileAndContents(const FileStamp &other) const;

    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
};
