/*
 * Helpers that prepare and inspect files on disk for tests. write() and setModified() stop the
 * process with qFatal on failure, ignoreCreationDates() swaps the birth-time reader that FileTimes
 * uses, and tree() lists a folder as sorted relative paths with type suffixes.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>

#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

QString TestFiles::write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestFiles::setModified(const QString &path, const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    // Splits milliseconds into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns. Access
    // and modification times get the same value.
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qFatal("cannot set the modification time of %s", qPrintable(path));
}

void TestFiles::ignoreCreationDates(bool ignore)
{
    FileTimes::BirthTimeReader none = [](const QString &) { return std::optional<QDateTime>(); };
    FileTimes::setBirthTimeReader(ignore ? none : nullptr);
}

QStringList TestFiles::tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString relative = QDir(folder).relativeFilePath(path);
        // A link to a folder is marked '@', not '/', because the link test comes first.
        if (info.isSymLink())
            relative += QLatin1Char('@');
        else if (info.isDir())
            relative += QLatin1Char('/');
        entries << relative;
    }
    entries.sort();
    return entries;
}
