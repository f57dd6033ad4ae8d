/*
 * Keeps one process-wide message-log file behind a mutex: InitLog opens it (emptying any existing
 * file) in the bundle's folder or the fallback folder and swaps it in, LogMessage formats and
 * writes one entry under the lock, and CloseLog drops it. Entries are built by formatEntry from
 * ctimeText and cutUtf8, so each stays within kMaxEntryBytes. While no file is open, LogMessage
 * only writes a line to Log.
 */
#include "MessageLog.h"

#include "log/ZALogFileManager.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>

namespace {
std::mutex gLogThreadLock;
// Guarded by gLogThreadLock. The file is opened unbuffered, so each write goes straight to the
// file without a flush call.
std::unique_ptr<QFile> gLogFile; // none: the log is closed

const char *const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Cuts UTF-8 text to at most max bytes without splitting a character.
QByteArray cutUtf8(const QByteArray &text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype end = qMax<qsizetype>(0, max);
    // Walks back from byte max over UTF-8 continuation bytes (10xxxxxx), so the cut lands just
    // before a lead byte. For "é" (C3 A9) with max 1, byte 1 is A9, end falls to 0 and the result
    // is empty.
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

std::unique_ptr<QFile> openTruncated(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Log::line(QStringLiteral("MessageLog => cannot open [%1]: %2").arg(path, file->errorString()));
        return nullptr;
    }
    return file;
}
} // namespace

QString MessageLog::fileName()
{
    const QVariantMap info = Bundle::mainBundle().infoDictionary();
    QString name = info.value(QStringLiteral("CFBundleDisplayName")).toString().trimmed();
    if (name.isEmpty())
        name = Bundle::mainBundle().name();
    return name + QStringLiteral("Log.txt");
}

QString MessageLog::InitLog()
{
    return InitLog(QFileInfo(Bundle::mainBundle().path()).absolutePath(), ZALogFileManager::logFolderPath());
}

QString MessageLog::InitLog(const QString &bundleFolder, const QString &fallbackFolder)
{
    std::unique_ptr<QFile> file = openTruncated(QDir(bundleFolder).filePath(fileName()));
    // The fallback folder is created and tried only when the bundle's folder could not be opened.
    if (!file && QDir().mkpath(fallbackFolder))
        file = openTruncated(QDir(fallbackFolder).filePath(fileName()));
    // The file is opened outside the lock, and only the swap is locked. Replacing gLogFile
    // destroys any file that was open before.
    std::lock_guard locker(gLogThreadLock);
    gLogFile = std::move(file);
    if (!gLogFile)
        return QString();
    Log::line(QStringLiteral("MessageLog => writing [%1]").arg(gLogFile->fileName()));
    return gLogFile->fileName();
}

void MessageLog::CloseLog()
{
    std::lock_guard locker(gLogThreadLock);
    gLogFile.reset();
}

bool MessageLog::isOpen()
{
    std::lock_guard locker(gLogThreadLock);
    return gLogFile != nullptr;
}

QString MessageLog::path()
{
    std::lock_guard locker(gLogThreadLock);
    return gLogFile ? gLogFile->fileName() : QString();
}

void MessageLog::myNSLog(const QString &text)
{
    Log::line(text);
    LogMessage(text);
}

QByteArray MessageLog::ctimeText(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const QDate date = local.date();
    // dayOfWeek runs from 1 (Monday) to 7 and month from 1 to 12, hence the -1 indices. The day is
    // padded to two places with a space, as in the C form.
    return QByteArray(kWeekdays[date.dayOfWeek() - 1]) + ' ' + kMonths[date.month() - 1] + ' '
         + QByteArray::number(date.day()).rightJustified(2, ' ') + ' '
         + local.toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' '
         + QByteArray::number(date.year());
}

QByteArray MessageLog::formatEntry(const QString &text, const QDateTime &when)
{
    const QByteArray head = '[' + ctimeText(when) + "] ==> ";
    // The head is 31 bytes ('[' plus 24 plus "] ==> "). The body therefore keeps at most 1024 - 31
    // - 1 = 992 bytes, and the whole entry, with its '\n', at most 1024.
    const QByteArray body = cutUtf8(text.toUtf8(), kMaxEntryBytes - head.size() - 1);
    return head + body + '\n';
}

void MessageLog::LogMessage(const QString &text, bool echo)
{
    {
        // The lock keeps entries from different threads from interleaving. The echo happens after
        // the lock is released.
        std::lock_guard locker(gLogThreadLock);
        if (gLogFile)
            gLogFile->write(formatEntry(text, QDateTime::currentDateTime()));
        else
            Log::line(QStringLiteral("Logfile may be closed already????"));
    }
    if (echo)
        Log::line(QStringLiteral("NSLog = %1").arg(text));
}
