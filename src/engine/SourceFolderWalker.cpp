#include "SourceFolderWalker.h"

#include "platform/Log.h"

#include <QFile>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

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

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SourceFolderWalker::SourceFolderWalker(const QString &folder, bool deepSearch)
    : fFolder(SourceFolderListing::cleanFolderPath(folder)),
      fFolderBytes(QFile::encodeName(fFolder)),
      fDeep(deepSearch),
      fVisited(std::make_shared<Visited>())
{
}

// A worker's walker: same folder and rules, shares the set of folders seen.
SourceFolderWalker::SourceFolderWalker(const SourceFolderWalker &parent, bool)
    : fFolder(parent.fFolder), fFolderBytes(parent.fFolderBytes), fDeep(parent.fDeep), fVisited(parent.fVisited)
{
}

bool SourceFolderWalker::Visited::insert(quint64 device, quint64 inode)
{
    QMutexLocker locker(&mutex);
    const qsizetype before = folders.size();
    folders.insert({device, inode});
    return folders.size() != before;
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
        fVisited->insert(quint64(st.st_dev), quint64(st.st_ino));
    std::vector<Deferred> deferred;
    fDeferred = &deferred;
    QList<SourceFolderListing::Entry> top;
    walkDirectory(fd, fFolder + QLatin1Char('/'), top); // closes fd
    fDeferred = nullptr;
    walkDeferred(deferred);
    out = merged(top, deferred);
    return true;
}

void SourceFolderWalker::walkDeferred(std::vector<Deferred> &deferred)
{
    std::atomic<size_t> next{0};
    auto work = [this, &deferred, &next] {
        SourceFolderWalker walker(*this, true);
        for (size_t i = next++; i < deferred.size(); i = next++)
            walker.walkDirectory(deferred[i].fd, deferred[i].path + QLatin1Char('/'), deferred[i].entries);
    };
    const int workers = int(std::min<size_t>(deferred.size(), size_t(std::clamp(QThread::idealThreadCount(), 1, kMaxWorkers))));
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
}

QList<SourceFolderListing::Entry> SourceFolderWalker::merged(QList<SourceFolderListing::Entry> &top,
                                                             std::vector<Deferred> &deferred)
{
    if (deferred.empty())
        return std::move(top);
    qsizetype total = top.size();
    for (const Deferred &d : deferred)
        total += d.entries.size();
    QList<SourceFolderListing::Entry> all;
    all.reserve(total);
    qsizetype taken = 0;
    for (Deferred &d : deferred) {
        for (; taken < d.position; ++taken)
            all.append(std::move(top[taken]));
        for (SourceFolderListing::Entry &e : d.entries)
            all.append(std::move(e));
    }
    for (; taken < top.size(); ++taken)
        all.append(std::move(top[taken]));
    return all;
}

// Takes ownership of dirFd. dirPrefix: the folder's path with a final "/".
void SourceFolderWalker::walkDirectory(int dirFd, const QString &dirPrefix, QList<SourceFolderListing::Entry> &out)
{
    const QSet<QByteArray> hidden = readHiddenList(dirFd);
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (struct dirent *e = ::readdir(dir)) {
        const QByteArray name = QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)));
        if (name.startsWith('.') || (!hidden.isEmpty() && hidden.contains(name)))
            continue;
        visitEntry(::dirfd(dir), name, e->d_type, dirPrefix, out);
    }
    ::closedir(dir);
}

void SourceFolderWalker::visitEntry(int dirFd, const QByteArray &name, unsigned char type, const QString &dirPrefix,
                                    QList<SourceFolderListing::Entry> &out)
{
    QString path;
    path.reserve(dirPrefix.size() + name.size());
    path.append(dirPrefix);
    if (isAscii(name)) {
        path.append(QLatin1StringView(name));
    } else {
        const QString decoded = QFile::decodeName(name);
        if (QFile::encodeName(decoded) != name) {
            Log::line(QStringLiteral("Skipping [%1%2]: the name is not valid UTF-8")
                          .arg(dirPrefix, QString::fromLatin1(name.toPercentEncoding(" "))));
            return;
        }
        path.append(decoded);
    }
    const QStringView fileName = QStringView(path).mid(dirPrefix.size());
    struct stat st;
    if (type == DT_DIR) {
        if (fDeep && !isPackageName(fileName))
            descend(dirFd, name, path, out);
        return;
    }
    // Regular files need their dates; links are followed to what they name;
    // an unknown type is asked for without following first.
    const int flags = (type == DT_UNKNOWN) ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(dirFd, name.constData(), &st, flags) != 0) {
        Log::line(QStringLiteral("Skipping [%1]: %2").arg(path, errorText()));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (type == DT_UNKNOWN && fDeep && !isPackageName(fileName))
            descend(dirFd, name, path, out);
        return; // a link to a folder is never followed
    }
    if (S_ISLNK(st.st_mode) && ::fstatat(dirFd, name.constData(), &st, 0) != 0) {
        Log::line(QStringLiteral("Skipping [%1]: %2").arg(path, errorText()));
        return;
    }
    if (!S_ISREG(st.st_mode))
        return; // folders behind links, pipes, sockets and devices are never pictures
    if (!isImageName(fileName)) {
        Log::line(QStringLiteral("NOT a ValidImage => ") + fileName.toString());
        return;
    }
    out.append(makeEntry(std::move(path), fFolder.size(), st));
}

void SourceFolderWalker::descend(int dirFd, const QByteArray &name, const QString &path,
                                 QList<SourceFolderListing::Entry> &out)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Log::line(QStringLiteral("Cannot enumerate the folder [%1]: %2").arg(path, errorText()));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !fVisited->insert(quint64(st.st_dev), quint64(st.st_ino))) {
        // A folder reached twice (a bind mount of an ancestor): its pictures are listed already.
        ::close(fd);
        return;
    }
    if (fDeferred) {
        fDeferred->push_back({fd, path, out.size(), {}});
        return;
    }
    walkDirectory(fd, path + QLatin1Char('/'), out);
}

bool SourceFolderWalker::isImageName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    // Most names of a folder share their extension: answer those without a look-up.
    const QStringView suffix = name.mid(dot + 1);
    if (!fLastSuffix.isNull() && suffix == fLastSuffix)
        return fLastSuffixIsImage;
    const QString key = suffix.toString().toLower();
    auto known = fImageSuffixes.constFind(key);
    if (known == fImageSuffixes.constEnd())
        known = fImageSuffixes.insert(key, SourceFolderListing::isValidImage(name.toString()));
    fLastSuffix = suffix.toString();
    fLastSuffixIsImage = known.value();
    return fLastSuffixIsImage;
}

bool SourceFolderWalker::isPackageName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QStringView suffix = name.mid(dot + 1);
    for (const char *package : kPackageSuffixes)
        if (suffix.compare(QLatin1String(package), Qt::CaseInsensitive) == 0)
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

SourceFolderListing::Entry SourceFolderWalker::makeEntry(QString &&path, qsizetype folderLength, const struct stat &st)
{
    SourceFolderListing::Entry entry;
    entry.absolutePath = std::move(path);
    entry.folderLength = folderLength;
    entry.modifiedNs = nanoseconds(st.st_mtim);
    entry.changedNs = nanoseconds(st.st_ctim);
    entry.size = qint64(st.st_size);
    entry.device = quint64(st.st_dev);
    entry.inode = quint64(st.st_ino);
    return entry;
}
