/*
 * Opens the path without blocking and checks, through fstat on that same descriptor, that it is a
 * regular file within maxSize. It then reads the file in 64 KiB chunks. Each failure gives
 * nullopt, with a reason in problem when one is asked for, and Descriptor closes the file on every
 * return path.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void setProblem(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

std::optional<QByteArray> RegularFile::readAll(const QString &path, QString *problem, qint64 maxSize)
{
    const QByteArray native = QFile::encodeName(path);
    Descriptor file;
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for
    // a writer; for a regular file it changes nothing.
    file.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        setProblem(problem, QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    struct stat st {};
    // fstat on the open descriptor judges the very file that will be read, not whatever the path
    // names a moment later.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setProblem(problem, QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode)));
        return std::nullopt;
    }
    if (st.st_size > maxSize) {
        setProblem(problem, QStringLiteral("it is too large (%1 bytes)").arg(st.st_size));
        return std::nullopt;
    }
    QByteArray bytes;
    // st_size only sizes the reservation; the loop reads until end of file.
    bytes.reserve(qsizetype(st.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        // A read interrupted by a signal before any data arrived is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setProblem(problem, QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Checked again on each chunk, since the file can grow after fstat.
        if (bytes.size() + n > maxSize) {
            setProblem(problem, QStringLiteral("it is too large (over %1 bytes)").arg(maxSize));
            return std::nullopt;
        }
        bytes.append(chunk, n);
    }
    return bytes;
}

bool RegularFile::isOtherThanRegular(const QString &path)
{
    struct stat st {};
    // A path that does not exist gives false, as does any other stat failure.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}
