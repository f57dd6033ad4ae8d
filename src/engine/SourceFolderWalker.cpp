#include "SourceFolderWalker.h"

#include "platform/Log.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Folders that the capture machines treat as one document: their contents
// are never pictures of their own.
const char *const kPackageSuffixes[] = {"app", "bundle", "framework", "plugin", "kext", "pkg",
                                        "photoslibrary", "aplibrary", "imovielibrary",
                                        "fcpbundle", "rtfd", "lrdata"};

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000LL + qint64(t.tv_nsec);
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SourceFolderWalker::SourceFolderWalker(const QString &folder, bool deepSearch)
    : fFolder(SourceFolderListing::cleanFolderPath(folder)),
      fFolderBytes(QFile::encodeName(fFolder)),
      fDeep(deepSearch)
{
}

bool SourceFolderWalker::walk(QList<SourceFolderListing::Entry> &out)
{
    if (fFolder.isEmpty())
        return false;
    const int fd = ::open(fFolderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Log::line(QStringLiteral("Cannot enumerate the folder [%1]: %2").arg(fFolder, errorText()));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0)
        fVisitedDirectories.insert({quint64(st.st_dev), quint64(st.st_ino)});
    walkDirectory(fd, QString(), out); // closes fd
    return true;
}

// Takes ownership of dirFd.
void SourceFolderWalker::walkDirectory(int dirFd, const QString &relative,
                                       QList<SourceFolderListing::Entry> &out)
{
    const QSet<QByteArray> hidden = readHiddenList(dirFd);
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (struct dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name.startsWith('.') || hidden.contains(name))
            continue;
        visitEntry(::dirfd(dir), name, e->d_type, relative, out);
    }
    ::closedir(dir);
}

void SourceFolderWalker::visitEntry(int dirFd, const QByteArray &name, unsigned char type,
                                    const QString &relative, QList<SourceFolderListing::Entry> &out)
{
    const QString decoded = QFile::decodeName(name);
    const QString childRelative = relative + QLatin1Char('/') + decoded;
    if (QFile::encodeName(decoded) != name) {
        Log::line(QStringLiteral("Skipping [%1%2]: the name is not valid UTF-8")
                      .arg(fFolder, relative + QLatin1Char('/') + QString::fromLatin1(name.toPercentEncoding("/ "))));
        return;
    }
    struct stat st;
    if (type == DT_DIR) {
        if (fDeep && !isPackageName(decoded))
            descend(dirFd, name, childRelative, out);
        return;
    }
    // Regular files need their dates; links are followed to what they name;
    // an unknown type is asked for without following first.
    const int flags = (type == DT_UNKNOWN) ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(dirFd, name.constData(), &st, flags) != 0) {
        Log::line(QStringLiteral("Skipping [%1%2]: %3").arg(fFolder, childRelative, errorText()));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (type == DT_UNKNOWN && fDeep && !isPackageName(decoded))
            descend(dirFd, name, childRelative, out);
        return; // a link to a folder is never followed
    }
    if (S_ISLNK(st.st_mode) && ::fstatat(dirFd, name.constData(), &st, 0) != 0) {
        Log::line(QStringLiteral("Skipping [%1%2]: %3").arg(fFolder, childRelative, errorText()));
        return;
    }
    if (!S_ISREG(st.st_mode))
        return; // folders behind links, pipes, sockets and devices are never pictures
    if (!isImageName(decoded)) {
        Log::line(QStringLiteral("NOT a ValidImage => ") + decoded);
        return;
    }
    out.append(makeEntry(fFolder, childRelative, st));
}

void SourceFolderWalker::descend(int dirFd, const QByteArray &name, const QString &childRelative,
                                 QList<SourceFolderListing::Entry> &out)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Log::line(QStringLiteral("Cannot enumerate the folder [%1%2]: %3").arg(fFolder, childRelative, errorText()));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || fVisitedDirectories.contains({quint64(st.st_dev), quint64(st.st_ino)})) {
        // A folder reached twice (a bind mount of an ancestor): its pictures are listed already.
        ::close(fd);
        return;
    }
    fVisitedDirectories.insert({quint64(st.st_dev), quint64(st.st_ino)});
    walkDirectory(fd, childRelative, out);
}

bool SourceFolderWalker::isImageName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    const auto known = fImageSuffixes.constFind(suffix);
    if (known != fImageSuffixes.constEnd())
        return known.value();
    const bool image = SourceFolderListing::isValidImage(name);
    fImageSuffixes.insert(suffix, image);
    return image;
}

bool SourceFolderWalker::isPackageName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    for (const char *package : kPackageSuffixes)
        if (suffix == QLatin1String(package))
            return true;
    return false;
}

QSet<QByteArray> SourceFolderWalker::readHiddenList(int dirFd)
{
    QSet<QByteArray> names;
    const int fd = ::openat(dirFd, ".hidden", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return names;
    QByteArray text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 20))
        text.append(buffer, n);
    ::close(fd);
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        if (!trimmed.isEmpty())
            names.insert(trimmed);
    }
    return names;
}

SourceFolderListing::Entry SourceFolderWalker::makeEntry(const QString &folder, const QString &itemPath,
                                                        const struct stat &st)
{
    SourceFolderListing::Entry entry;
    entry.itemPath = itemPath;
    entry.absolutePath = folder + itemPath;
    entry.modifiedNs = nanoseconds(st.st_mtim);
    entry.changedNs = nanoseconds(st.st_ctim);
    entry.size = qint64(st.st_size);
    entry.device = quint64(st.st_dev);
    entry.inode = quint64(st.st_ino);
    return entry;
}
