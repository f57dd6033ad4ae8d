/*
 * Walks a source folder with raw directory descriptors and sorts what it meets into pictures,
 * movies and other files. The top folder is read on the calling thread, and its subfolders are
 * queued with the picture count reached so far. A small pool of threads then reads them, each with
 * its own walker but sharing one set of seen folder identities and one error list. The results are
 * spliced back so each subfolder's pictures sit where the folder stood in enumeration order.
 */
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

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// An entry that went away between the listing and the look at it is no
// error: the capture software and our own moves change the folder all along.
bool vanished(int code)
{
    // ENOTDIR also covers a folder replaced by a file since it was listed.
    return code == ENOENT || code == ENOTDIR;
}

bool isMovieName(QStringView name)
{
    return name.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive);
}

int openFolder(const QByteArray &path)
{
    int fd;
    // O_NOFOLLOW makes a folder swapped for a link fail with ELOOP, and O_DIRECTORY makes one
    // swapped for a file fail with ENOTDIR; an interrupted open is retried.
    do
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

SourceFolderWalker::SourceFolderWalker(const QString &folder, bool deepSearch)
    : fFolder(SourceFolderListing::cleanFolderPath(folder)),
      fFolderBytes(QFile::encodeName(fFolder)),
      fDeep(deepSearch),
      fShared(std::make_shared<Shared>())
{
}

// A worker's walker: same folder and rules, shares the folders seen and the errors.
SourceFolderWalker::SourceFolderWalker(const SourceFolderWalker &parent, bool)
    : fFolder(parent.fFolder), fFolderBytes(parent.fFolderBytes), fDeep(parent.fDeep), fShared(parent.fShared)
{
}

bool SourceFolderWalker::Shared::insertFolder(quint64 device, quint64 inode)
{
    std::lock_guard locker(mutex);
    // Comparing sizes tells whether this device and inode pair was new; false means the folder was
    // already reached.
    const qsizetype before = folders.size();
    folders.insert({device, inode});
    return folders.size() != before;
}

void SourceFolderWalker::Shared::addError(const QString &text)
{
    Log::line(text);
    std::lock_guard locker(mutex);
    errors << text;
}

bool SourceFolderWalker::walk(SourceFolderListing &listing)
{
    if (fFolder.isEmpty()) {
        fError = QStringLiteral("no folder to enumerate");
        return false;
    }
    // The top folder itself may be a link (a mounted share, say).
    const int fd = ::open(fFolderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fError = QStringLiteral("Cannot enumerate the folder [%1]: %2").arg(fFolder, errorText(errno));
        Log::line(fError);
        return false;
    }
    struct stat st;
    // Recording the top folder's identity lets a subfolder that leads back to it, such as a bind
    // mount, be skipped; if fstat fails the walk goes on without it.
    if (::fstat(fd, &st) == 0)
        fShared->insertFolder(quint64(st.st_dev), quint64(st.st_ino));
    std::vector<Item> items;
    const bool read = readFolder(fd, fFolder + QLatin1Char('/'), items); // closes fd
    if (!read) {
        // A failed read has always added at least one shared error (from fdopendir or readdir),
        // and the first becomes the reason; a partial top-level read fails the whole walk, unlike
        // a partial subfolder read.
        fError = fShared->errors.value(0);
        return false;
    }
    std::vector<Deferred> deferred;
    // While fDeferred points at this local vector, classify queues each top-level subfolder with
    // its position instead of walking it; it is cleared before walkDeferred so the pointer does
    // not outlive the vector.
    fDeferred = &deferred;
    SourceFolderListing::Found top;
    for (Item &item : items)
        classify(item, top);
    fDeferred = nullptr;
    walkDeferred(deferred);
    merged(top, deferred, listing.fFound);
    // Every worker has joined by now, so the shared error list is read without its lock.
    listing.fErrors = fShared->errors;
    return true;
}

void SourceFolderWalker::walkDeferred(std::vector<Deferred> &deferred)
{
    std::atomic<size_t> next{0};
    auto work = [this, &deferred, &next] {
        SourceFolderWalker walker(*this, true);
        for (size_t i = next++; i < deferred.size(); i = next++)
            walker.walkFolder(deferred[i].path, deferred[i].found);
    };
    // Example: 3 deferred folders with idealThreadCount 8 and kMaxWorkers at least 3 give 3
    // workers, two new threads plus the caller; with no deferred folders no thread starts and the
    // caller's loop ends at once.
    const int workers = int(std::min<size_t>(deferred.size(), size_t(std::clamp(QThread::idealThreadCount(), 1, kMaxWorkers))));
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
}

void SourceFolderWalker::merged(SourceFolderListing::Found &top, std::vector<Deferred> &deferred,
                                SourceFolderListing::Found &out)
{
    out.otherFiles = top.otherFiles;
    out.movies = std::move(top.movies);
    if (deferred.empty()) {
        out.pictures = std::move(top.pictures);
        return;
    }
    qsizetype total = top.pictures.size();
    for (const Deferred &d : deferred)
        total += d.found.pictures.size();
    out.pictures.reserve(total);
    // Example: top pictures a, b, c, with D1 deferred at position 1 holding x, y and D2 at
    // position 3 holding z, yield a, x, y, b, c, z; movies are not interleaved, the top folder's
    // come first.
    qsizetype taken = 0;
    for (Deferred &d : deferred) {
        for (; taken < d.position; ++taken)
            out.pictures.append(std::move(top.pictures[taken]));
        for (SourceFolderListing::Entry &e : d.found.pictures)
            out.pictures.append(std::move(e));
        out.movies << d.found.movies;
        out.otherFiles += d.found.otherFiles;
    }
    for (; taken < top.pictures.size(); ++taken)
        out.pictures.append(std::move(top.pictures[taken]));
}

// Reads a subfolder: its entries while it is open, then its own subfolders
// one after the other once it is closed.
void SourceFolderWalker::walkFolder(const QString &path, SourceFolderListing::Found &out)
{
    const int fd = openFolder(QFile::encodeName(path));
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            return; // replaced by a link since it was listed: links to folders are never followed
        // A folder removed since it was listed is only logged; other failures become errors so the
        // listing does not pass for complete.
        if (vanished(code))
            Log::line(QStringLiteral("Skipping [%1]: %2").arg(path, errorText(code)));
        else
            fShared->addError(QStringLiteral("Cannot enumerate the folder [%1]: %2").arg(path, errorText(code)));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !fShared->insertFolder(quint64(st.st_dev), quint64(st.st_ino))) {
        // A folder reached twice (a bind mount of an ancestor): its pictures are listed already.
        ::close(fd);
        return;
    }
    std::vector<Item> items;
    // The result is ignored here: whatever part of the subfolder was read is still classified, and
    // the failure is already in the shared errors.
    readFolder(fd, path + QLatin1Char('/'), items); // closes fd
    for (Item &item : items)
        classify(item, out);
}

// Takes ownership of dirFd and closes it. dirPrefix: the folder's path with a
// final "/". False when the folder could not be read to its end.
bool SourceFolderWalker::readFolder(int dirFd, const QString &dirPrefix, std::vector<Item> &items)
{
    const QSet<QByteArray> hidden = readHiddenList(dirFd);
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        fShared->addError(QStringLiteral("Cannot enumerate the folder [%1]: %2").arg(dirPrefix.chopped(1), errorText(errno)));
        ::close(dirFd);
        return false;
    }
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on error; only a non-zero errno, cleared
        // beforehand, tells them apart.
        errno = 0;
        struct dirent *e = ::readdir(dir);
        if (!e) {
            if (errno != 0) {
                fShared->addError(QStringLiteral("Cannot read the whole folder [%1]: %2").arg(dirPrefix.chopped(1), errorText(errno)));
                complete = false;
            }
            break;
        }
        const QByteArray name = QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)));
        // The leading-dot test also drops "." and ".."; names from ".hidden" must match the raw
        // bytes exactly.
        if (name.startsWith('.') || (!hidden.isEmpty() && hidden.contains(name)))
            continue;
        visitEntry(::dirfd(dir), name, e->d_type, dirPrefix, items);
    }
    ::closedir(dir);
    return complete;
}

void SourceFolderWalker::visitEntry(int dirFd, const QByteArray &name, unsigned char type, const QString &dirPrefix,
                                    std::vector<Item> &items)
{
    Item item;
    item.path.reserve(dirPrefix.size() + name.size());
    item.path.append(dirPrefix);
    if (isAscii(name)) {
        item.path.append(QLatin1StringView(name));
    } else {
        const QString decoded = QFile::decodeName(name);
        // Decoding and re-encoding must give back the same bytes, or the name cannot stand as a
        // path; the skipped entry is logged with its bytes percent-encoded, spaces left as they
        // are.
        if (QFile::encodeName(decoded) != name) {
            Log::line(QStringLiteral("Skipping [%1%2]: the name is not valid UTF-8")
                          .arg(dirPrefix, QString::fromLatin1(name.toPercentEncoding(" "))));
            return;
        }
        item.path.append(decoded);
    }
    const QStringView fileName = QStringView(item.path).mid(dirPrefix.size());
    if (type == DT_DIR) {
        // A folder met in a shallow walk, or a package folder, is dropped without being counted as
        // a file of any kind.
        if (fDeep && !isPackageName(fileName)) {
            item.isFolder = true;
            items.push_back(std::move(item));
        }
        return;
    }
    // Regular files need their dates; links are followed to what they name;
    // an unknown type is asked for without following first.
    const int flags = (type == DT_UNKNOWN) ? AT_SYMLINK_NOFOLLOW : 0;
    bool isLink = false;
    bool statted = ::fstatat(dirFd, name.constData(), &item.st, flags) == 0;
    // For DT_UNKNOWN the first fstatat sees a link itself; only then is it followed, with isLink
    // kept so a link to a folder is not entered below; links reported as DT_LNK are followed at
    // once and their target's type decides.
    if (statted && S_ISLNK(item.st.st_mode)) {
        isLink = true;
        statted = ::fstatat(dirFd, name.constData(), &item.st, 0) == 0;
    }
    if (!statted) {
        const int code = errno;
        // ELOOP means a link loop or an over-long chain of links; like a vanished entry it is only
        // logged.
        if (vanished(code) || code == ELOOP)
            Log::line(QStringLiteral("Skipping [%1]: %2").arg(item.path, errorText(code)));
        else
            fShared->addError(QStringLiteral("Cannot read [%1]: %2").arg(item.path, errorText(code)));
        return;
    }
    if (S_ISDIR(item.st.st_mode)) {
        // A link to a folder is never followed, so a link loop cannot trap the walk.
        if (type == DT_UNKNOWN && !isLink && fDeep && !isPackageName(fileName)) {
            item.isFolder = true;
            items.push_back(std::move(item));
        }
        return;
    }
    if (S_ISREG(item.st.st_mode))
        items.push_back(std::move(item)); // pipes, sockets and devices are never pictures
}

void SourceFolderWalker::classify(Item &item, SourceFolderListing::Found &out)
{
    if (item.isFolder) {
        // position is the number of pictures the top folder had produced when this subfolder was
        // met, which merged uses to splice its pictures in at that point.
        if (fDeferred)
            fDeferred->push_back({std::move(item.path), out.pictures.size(), {}});
        else
            walkFolder(item.path, out);
        return;
    }
    const QStringView fileName = QStringView(item.path).mid(item.path.lastIndexOf(QLatin1Char('/')) + 1);
    if (isImageName(fileName)) {
        // folderLength is the top folder's length even for deep entries, so every item path is
        // relative to the walked folder.
        out.pictures.append(makeEntry(std::move(item.path), fFolder.size(), item.st));
        return;
    }
    Log::line(QStringLiteral("NOT a ValidImage => ") + fileName.toString());
    if (isMovieName(fileName))
        out.movies << item.path;
    else
        ++out.otherFiles;
}

bool SourceFolderWalker::isImageName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    // Most names of a folder share their extension: answer those without a look-up.
    const QStringView suffix = name.mid(dot + 1);
    // The last suffix is compared as written, so "JPG" after "jpg" misses this shortcut but still
    // hits the lowercased map below, which keeps one isValidImage answer per suffix for this
    // walker.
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
    // A name with no dot or only a leading dot is never a package; suffixes match ignoring case,
    // so "Tool.APP" is one.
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
    // O_NONBLOCK keeps the open from waiting when ".hidden" is a pipe; a missing or unreadable
    // file just means no hidden names.
    const int fd = ::openat(dirFd, ".hidden", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return names;
    QByteArray text;
    char buffer[4096];
    ssize_t n;
    // Reading stops at end of file, on a read error, or once the kept text reaches 1 << 20 bytes;
    // the last chunk may take it slightly past that.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 20))
        text.append(buffer, n);
    ::close(fd);
    for (const QByteArray &line : text.split('\n')) {
        // A trailing carriage return is dropped so files with CRLF line ends match; blank lines
        // are ignored.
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
