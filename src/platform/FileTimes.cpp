/*
 * Reads a file's modification and birth times with statx and converts them to UTC QDateTime
 * values, truncated to milliseconds. An installable function pointer, held atomically so another
 * thread may swap it while reads go on, supplies the creation date in place of the kernel's birth
 * time when it is set.
 */
#include "FileTimes.h"

#include <QFile>
#include <QTimeZone>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
std::atomic<FileTimes::BirthTimeReader> gBirthTimeReader{nullptr};

QDateTime fromStatx(const struct statx_timestamp &t)
{
    // Nanoseconds are truncated, not rounded: tv_sec 10 with tv_nsec 999999999 gives 10999 ms
    // after the epoch.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000,
                                          QTimeZone::utc());
}
} // namespace

std::optional<FileTimes::Dates> FileTimes::read(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct statx stx = {};
    // Flags 0: follow a final symbolic link, as the attribute readers of the
    // rest of the system do.
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_MTIME | STATX_BTIME, &stx) != 0)
        return std::nullopt;
    Dates dates;
    dates.modification = fromStatx(stx.stx_mtime);
    // An installed reader replaces the kernel's birth time entirely, even on a file system that
    // records one. It is reached only after statx succeeded.
    if (BirthTimeReader reader = gBirthTimeReader.load())
        dates.creation = reader(path);
    else if (stx.stx_mask & STATX_BTIME)
        dates.creation = fromStatx(stx.stx_btime);
    return dates;
}

void FileTimes::setBirthTimeReader(BirthTimeReader reader)
{
    gBirthTimeReader.store(reader);
}
