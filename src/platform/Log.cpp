/*
 * Writes timestamped log lines, prefixed with the program name, process id and thread id, to the
 * standard error. redirectToFile can point that stream at a file while keeping a duplicate of the
 * original in gConsoleFd. One mutex guards the name, the saved descriptor and the path, and every
 * write happens under it. When a write to the file fails, writeBytes restores the original
 * standard error and writes a notice and the line there.
 */
#include "Log.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::mutex gLogMutex;
QString gProgramName = QStringLiteral("Ardo-VeriDevuzare");
// The error output as it was before the redirection; -1 when not redirected.
int gConsoleFd = -1;
QString gRedirectedPath;

// Every byte, or the errno of the failure.
int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked, so it loops. EINTR is retried, and a write of zero
    // bytes is reported as ENOSPC so the loop cannot spin.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

// The form is "<stamp> <name>[<pid>:<tid>] <text>". A newline is added only when missing, so a
// text that ends in one is not doubled.
QString prefixedAs(const QString &name, const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QString out = QStringLiteral("%1 %2[%3:%4] %5")
                      .arg(stamp, name)
                      .arg(::getpid())
                      .arg(long(::syscall(SYS_gettid)))
                      .arg(text);
    if (!out.endsWith(QLatin1Char('\n')))
        out.append(QLatin1Char('\n'));
    return out;
}

// The name is copied under the lock and formatted outside it: the mutex is not recursive and
// writeBytes takes it again.
QString prefixed(const QString &text)
{
    QString name;
    {
        std::lock_guard locker(gLogMutex);
        name = gProgramName;
    }
    return prefixedAs(name, text);
}

// Puts the error output back where it was. Called with gLogMutex held.
void restoreLocked()
{
    if (gConsoleFd < 0)
        return;
    // Flushes stdio's buffer before the descriptor is swapped, so buffered output reaches the
    // target it was meant for.
    std::fflush(stderr);
    ::dup2(gConsoleFd, STDERR_FILENO);
    ::close(gConsoleFd);
    gConsoleFd = -1;
    gRedirectedPath.clear();
}

void writeBytes(const QByteArray &bytes)
{
    std::lock_guard locker(gLogMutex);
    std::fflush(stderr);
    const int error = writeAll(STDERR_FILENO, bytes);
    // With no redirection in place, a failed write is simply dropped.
    if (error == 0 || gConsoleFd < 0)
        return;
    // The daily log cannot take more lines: they go where they went before
    // it was opened, starting with this one.
    const QString path = gRedirectedPath;
    restoreLocked();
    // prefixedAs with gProgramName is used directly because the lock is already held; prefixed
    // would lock it a second time.
    const QString notice = prefixedAs(gProgramName, QStringLiteral("The daily log [%1] cannot be written (%2): log lines go to the "
                                                   "standard error from now on")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    writeAll(STDERR_FILENO, notice.toUtf8());
    writeAll(STDERR_FILENO, bytes);
}
} // namespace

// A text of kMaxLineLength + 5 characters logs its first kMaxLineLength, followed by "... (5 more
// characters not logged)".
void Log::line(const QString &text)
{
    // Whatever a service or a file hands us, one line stays readable and
    // the log stays a log.
    if (text.size() > kMaxLineLength) {
        writeBytes(prefixed(text.left(kMaxLineLength)
                            + QStringLiteral("... (%1 more characters not logged)").arg(text.size() - kMaxLineLength))
                       .toUtf8());
        return;
    }
    writeBytes(prefixed(text).toUtf8());
}

void Log::inside(const char *className, const char *operation, const QString &detail)
{
    line(QStringLiteral("Inside %1 => %2...%3")
             .arg(QLatin1String(className), QLatin1String(operation), detail));
}

// No prefix, no added newline and no length limit.
void Log::raw(const QString &text)
{
    writeBytes(text.toUtf8());
}

void Log::setProgramName(const QString &name)
{
    std::lock_guard locker(gLogMutex);
    gProgramName = name;
}

bool Log::redirectToFile(const QString &path, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::lock_guard locker(gLogMutex);
    std::fflush(stderr);
    // Only the first redirection saves the original, so restoring always returns to the console
    // rather than to an earlier file.
    if (gConsoleFd < 0)
        gConsoleFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const bool done = ::dup2(fd, STDERR_FILENO) >= 0;
    // errno is saved before close can overwrite it.
    const int error = errno;
    ::close(fd);
    if (!done) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(error));
        restoreLocked();
        return false;
    }
    gRedirectedPath = path;
    return true;
}

QString Log::redirectedPath()
{
    std::lock_guard locker(gLogMutex);
    return gRedirectedPath;
}

// When redirected, the line goes to the saved console first, then to the file through writeBytes;
// otherwise it is written once.
void Log::console(const QString &text)
{
    const QByteArray bytes = prefixed(text).toUtf8();
    {
        std::lock_guard locker(gLogMutex);
        if (gConsoleFd >= 0)
            writeAll(gConsoleFd, bytes);
    }
    writeBytes(bytes);
}

void Log::restoreErrorOutput()
{
    std::lock_guard locker(gLogMutex);
    restoreLocked();
}
