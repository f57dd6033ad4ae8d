/*
 * Moves a file with a single rename within one file system or, when rename answers EXDEV, by
 * copying into a hidden temporary beside the destination, flushing and size-checking it, renaming
 * it into place and only then unlinking the source. placeFile carries the replace choice to both
 * renames, so the same no-replace rule guards each. Each folder touched is fsynced after its
 * rename or unlink so the change survives a crash.
 */
#include "SafeFileMover.h"

#include "ItemPath.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// rename() that never replaces an existing destination. File systems without
// RENAME_NOREPLACE get a check first; the upload cycle moves one item at a
// time, so nobody else races for the same name.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    // Other errors, EXDEV among them, return with errno intact; only EINVAL and ENOSYS, meaning
    // the flag or the call is unsupported, fall through to the check.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st;
    // lstat, so a dangling link at the destination also counts as taken.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

int placeFile(const QByteArray &from, const QByteArray &to, bool replace)
{
    return replace ? ::rename(from.constData(), to.constData()) : renameNoReplace(from, to);
}

// Makes a rename or an unlink in the folder durable.
void syncFolder(const QString &folder)
{
    // A folder that cannot be opened is skipped: the rename has happened, only its durability is
    // not forced.
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool sameFile(const QByteArray &a, const QByteArray &b)
{
    struct stat sa, sb;
    // stat follows links, so two hard links, or a link and its target, count as the same file.
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the open file in to out; answers the number of bytes copied or -1.
qint64 copyBytes(int in, int out)
{
    char buffer[1 << 16];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return total;
        if (!writeAll(out, buffer, n))
            return -1;
        total += n;
    }
}

// Open descriptors closed on every path out of the copy.
struct FileDescriptor
{
    int fd = -1;
    explicit FileDescriptor(int d) : fd(d) {}
    ~FileDescriptor() { if (fd >= 0) ::close(fd); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    // Hands the descriptor over so that its close is done and checked by the caller rather than by
    // the destructor.
    int release() { const int d = fd; fd = -1; return d; }
};

// Writes the source's bytes, permissions and times into the open temporary
// file and flushes it; answers an empty text on success, else the reason.
QString fillTemporary(int in, const struct stat &source, int out)
{
    const qint64 copied = copyBytes(in, out);
    if (copied < 0)
        return errnoText(errno);
    struct stat after;
    if (::fstat(in, &after) != 0)
        return errnoText(errno);
    // Both the count read and the size afterwards must equal the size at open: a 100-byte source
    // read as 80 bytes fails with 80 of 100 bytes.
    if (copied != source.st_size || after.st_size != source.st_size)
        return QStringLiteral("the source changed size while it was copied (%1 of %2 bytes)")
            .arg(copied).arg(qint64(source.st_size));
    ::fchmod(out, source.st_mode & 07777);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(out, times);
    // The flush comes before the rename, so a crash cannot leave the destination name on bytes
    // that never reached the disk.
    if (::fsync(out) != 0)
        return errnoText(errno);
    struct stat written;
    if (::fstat(out, &written) != 0)
        return errnoText(errno);
    if (written.st_size != source.st_size)
        return QStringLiteral("the copy holds %1 bytes, the source %2")
            .arg(qint64(written.st_size)).arg(qint64(source.st_size));
    return QString();
}

} // namespace

QString SafeFileMover::temporaryPrefix()
{
    return QStringLiteral(".ardo-moving-");
}

SafeFileMover::Result SafeFileMover::moveFile(const QString &from, const QString &to, bool replace)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    // Renaming a file onto another name of itself "succeeds" and leaves both;
    // replacing it would remove the only copy.
    if (sameFile(source, target))
        return {Outcome::NotMoved, QStringLiteral("source and destination are the same file")};
    if (placeFile(source, target, replace) == 0) {
        syncFolder(ItemPath::parent(to));
        return {Outcome::Moved, QString()};
    }
    // Only a move across file systems goes on to the copy; any other rename error leaves the
    // source untouched and is reported.
    if (errno != EXDEV)
        return {Outcome::NotMoved, errnoText(errno)};
    return copyAcrossFileSystems(from, to, replace);
}

SafeFileMover::Result SafeFileMover::copyAcrossFileSystems(const QString &from, const QString &to, bool replace)
{
    FileDescriptor in(::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.fd < 0)
        return {Outcome::NotMoved, errno == ELOOP ? QStringLiteral("a symbolic link is not copied across file systems")
                                                  : errnoText(errno)};
    struct stat source;
    if (::fstat(in.fd, &source) != 0)
        return {Outcome::NotMoved, errnoText(errno)};
    if (!S_ISREG(source.st_mode))
        return {Outcome::NotMoved, QStringLiteral("only plain files are copied across file systems")};
    // Refused before copying, so a taken destination costs no copy; placeFile still refuses at the
    // end when replace is off.
    if (!replace && ::access(native(to).constData(), F_OK) == 0)
        return {Outcome::NotMoved, errnoText(EEXIST)};

    const QString folder = ItemPath::parent(to);
    // For /dst/IMG.jpg the pattern is /dst/.ardo-moving-IMG.jpg.XXXXXX; mkostemp rewrites the six
    // X inside pattern itself, so pattern then names the temporary to rename or unlink.
    QByteArray pattern = native(ItemPath::join(folder, temporaryPrefix() + ItemPath::lastComponent(to) + QStringLiteral(".XXXXXX")));
    FileDescriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.fd < 0)
        return {Outcome::NotMoved, errnoText(errno)};

    QString failure = fillTemporary(in.fd, source, out.fd);
    // The close result is checked because some file systems report a write error only at close.
    if (failure.isEmpty() && ::close(out.release()) != 0)
        failure = errnoText(errno);
    if (failure.isEmpty() && placeFile(pattern, native(to), replace) != 0)
        failure = errnoText(errno);
    if (!failure.isEmpty()) {
        ::unlink(pattern.constData());
        return {Outcome::NotMoved, failure};
    }
    // The destination's folder is flushed before the source is unlinked, so a crash between them
    // leaves two copies, never none.
    syncFolder(folder);
    // The file already lies at the destination here, so a failed unlink reports CopiedSourceKept
    // rather than NotMoved.
    if (::unlink(native(from).constData()) != 0)
        return {Outcome::CopiedSourceKept, QStringLiteral("copied, but the source could not be removed: %1").arg(errnoText(errno))};
    syncFolder(ItemPath::parent(from));
    return {Outcome::Moved, QString()};
}
