/*
 * Appends ledger entries as compact JSON lines to a per-day file and reads them back across all
 * such files. append serialises this process's writers with fMutex, opens the day's file with
 * O_APPEND, and writes each line with a single write call after closing off a torn last line. read
 * lists the application's ledger files in name order, which is day order because of the yyyy_MM_dd
 * stamp. It parses them line by line and counts lines that are not entries instead of stopping.
 * standard() gives one shared instance for the log folder.
 */
#include "UploadLedger.h"

#include "log/ZALogFileManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kTime = QStringLiteral("time");
const QString kItem = QStringLiteral("item");

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the file's last byte ends a line (an empty file does too).
bool endsWithLineBreak(int fd)
{
    struct stat st = {};
    // An empty file, or one that cannot be stat'ed, counts as ending a line, so no extra break is
    // written.
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return true;
    char last = 0;
    // pread reads at an explicit offset, so neither the append mode nor the file position affects
    // it.
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}
} // namespace

UploadLedger &UploadLedger::standard()
{
    // A function-local static: it is built on the first call, with C++ thread-safe initialisation,
    // and shared afterwards.
    static UploadLedger ledger(ZALogFileManager::logFolderPath(), ZALogFileManager::applicationName());
    return ledger;
}

UploadLedger::UploadLedger(const QString &folder, const QString &applicationName)
    : fFolder(folder), fApplicationName(applicationName)
{
}

QString UploadLedger::fileFor(const QDateTime &when) const
{
    return QDir(fFolder).filePath(QStringLiteral("%1_ledger_%2.jsonl")
                                      .arg(fApplicationName, ZALogFileManager::dayString(when)));
}

QString UploadLedger::timeText(const QDateTime &when)
{
    // With the zone offset, so that a night across a clock change still sorts.
    const QDateTime local = when.toLocalTime();
    // Pinning the value to its current offset makes the ISO text carry an explicit offset such as
    // +01:00 instead of a bare local time.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

bool UploadLedger::isEntry(const QJsonObject &object)
{
    return object.value(kTime).isString() && QDateTime::fromString(object.value(kTime).toString(), Qt::ISODateWithMs).isValid()
        && object.value(kItem).isString();
}

bool UploadLedger::append(const QJsonObject &entry, const QDateTime &when, QString *why)
{
    QString reason;
    // Lets the rest of the method write a reason without checking for null.
    if (!why)
        why = &reason;
    std::lock_guard locker(fMutex);
    if (!QDir().mkpath(fFolder)) {
        *why = QStringLiteral("the folder [%1] cannot be created").arg(fFolder);
        return false;
    }
    const QString path = fileFor(when);
    // O_APPEND puts every write at the current end of the file. O_CLOEXEC keeps the descriptor out
    // of child processes started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = QStringLiteral("[%1] cannot be opened: %2").arg(path, errnoText(errno));
        return false;
    }
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    // A line torn by a crash is closed off, so that it cannot swallow this one.
    if (!endsWithLineBreak(fd))
        line.prepend('\n');
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    // errno is saved before close, because close may overwrite it.
    const int error = errno;
    ::close(fd);
    // A short write, such as one on a full disk, answers false. The partial line it leaves is
    // closed off by the next append and skipped by readers.
    if (written == ssize_t(line.size()))
        return true;
    *why = QStringLiteral("[%1]: %2").arg(path, written < 0 ? errnoText(error) : QStringLiteral("the line was cut short"));
    return false;
}

QStringList UploadLedger::ledgerFiles() const
{
    const QDir folder(fFolder);
    const QStringList names = folder.entryList({QStringLiteral("%1_ledger_*.jsonl").arg(fApplicationName)},
                                               QDir::Files, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths << folder.filePath(name);
    return paths;
}

void UploadLedger::readFile(const QString &path, const QDateTime &since, Reading &reading)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.problems << QStringLiteral("[%1] cannot be read: %2").arg(path, file.errorString());
        return;
    }
    reading.files << path;
    while (!file.atEnd()) {
        // Blank lines are dropped without being counted as skipped.
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !isEntry(document.object())) {
            ++reading.skipped;
            continue;
        }
        const QJsonObject entry = document.object();
        const QDateTime time = QDateTime::fromString(entry.value(kTime).toString(), Qt::ISODateWithMs);
        // QDateTime compares instants, so entries written with different offsets still compare
        // correctly against since.
        if (!since.isValid() || time >= since)
            reading.entries << entry;
    }
}

UploadLedger::Reading UploadLedger::read(const QDateTime &since) const
{
    Reading reading;
    for (const QString &path : ledgerFiles())
        readFile(path, since, reading);
    return reading;
}
