#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The dates of a file as the file system records them, following symbolic
// links. Linux file systems record a birth time only sometimes (ext4, btrfs
// and xfs do, many network and FAT-like file systems do not), so the creation
// date is optional. Tests replace the birth-time source to exercise callers'
// fallbacks without a file system that lacks birth times.
class FileTimes
{
public:
    struct Dates {
        std::optional<QDateTime> creation; // UTC; none when not recorded
        QDateTime modification;            // UTC
    };

    // Nothing when the file (or the target of a link) cannot be examined.
    static std::optional<Dates> read(const QString &path);

    // Replaces the birth-time source; nullptr restores the real one. The
    // reader is called only for files that exist. Thread-safe.
    using BirthTimeReader = std::optional<QDateTime> (*)(const QString &path);
    static void setBirthTimeReader(BirthTimeReader reader);
};
