/*
 * Watches a folder tree with inotify on the thread that runs run(). Other threads only post a new
 * root or watch limit under fMutex, or set the stop and drop flags, and each then writes to an
 * eventfd to wake the poll loop. The loop keeps one watch per non-hidden folder, follows folders
 * as they are created, moved and deleted, and gathers changed folders into a batch that is
 * delivered once changes pause. The root is also checked with stat every rootPollMs, because no
 * event reports it being replaced or mounted over. Loss of the root, a queue overflow and running
 * out of watches go to the health handler, and the tree is set up again once the cause passes.
 */
#include "InotifyTreeWatcher.h"

#include "Log.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What makes a folder "changed". Writes in progress (IN_MODIFY) are left out
// on purpose: a file being copied in would start a pass per latency period
// and be found incomplete each time; its IN_CLOSE_WRITE says when it is whole.
constexpr quint32 kEventMask = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                               | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// These bits mean the watched folder itself is gone or its watch has ended.
constexpr quint32 kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

QString childPath(const QString &folder, const QString &name)
{
    // Avoids a double slash when the folder is the root "/".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Hidden entries, by the convention of this platform: nobody looks into
// them, and tools keep caches there that change all the time.
bool isHidden(const char *name)
{
    // This also catches "." and "..", which listSubfolders relies on.
    return name[0] == '.';
}

QString whyGone(quint32 mask)
{
    if (mask & IN_UNMOUNT)
        return QStringLiteral("unmounted");
    if (mask & IN_MOVE_SELF)
        return QStringLiteral("moved away");
    return QStringLiteral("deleted");
}
} // namespace

InotifyTreeWatcher::InotifyTreeWatcher(ChangeHandler changed, HealthHandler health, Timing timing)
    : fChanged(std::move(changed)), fHealth(std::move(health)), fTiming(timing)
{
    // A failure here is kept in fOpenError. run then reports it as Failed and returns without
    // watching anything; when both calls fail, the inotify error is the one kept.
    fInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fInotify < 0)
        fOpenError = QStringLiteral("inotify_init1: %1").arg(errorText(errno));
    fWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fWake < 0 && fOpenError.isEmpty())
        fOpenError = QStringLiteral("eventfd: %1").arg(errorText(errno));
}

InotifyTreeWatcher::~InotifyTreeWatcher()
{
    if (fInotify >= 0)
        ::close(fInotify); // closing drops every watch
    if (fWake >= 0)
        ::close(fWake);
}

qint64 InotifyTreeWatcher::kernelWatchLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // Gives -1 when the file cannot be opened or holds no number.
    const qint64 limit = file.readAll().trimmed().toLongLong(&ok);
    return ok ? limit : -1;
}

// ------------------------------------------------------ any thread

void InotifyTreeWatcher::setRoot(const QString &root)
{
    {
        std::lock_guard locker(fMutex);
        // cleanPath lets "/a/b/" and "/a/b" compare equal in applyCommands. An empty root means
        // watch nothing.
        fPendingRoot = root.isEmpty() ? QString() : QDir::cleanPath(root);
    }
    // The lock is released before the wake, so the loop never blocks on fMutex right after waking.
    wake();
}

void InotifyTreeWatcher::stop()
{
    fStopping = true;
    wake();
}

void InotifyTreeWatcher::setWatchLimit(int maxWatches)
{
    {
        std::lock_guard locker(fMutex);
        fPendingLimit = maxWatches;
    }
    wake();
}

void InotifyTreeWatcher::dropNextEventsAsOverflow()
{
    // The next buffer readEvents reads is discarded whole and handled as an overflow.
    fDropNext = true;
}

void InotifyTreeWatcher::wake()
{
    if (fWake < 0)
        return;
    const quint64 one = 1;
    // Each write adds 1 to the eventfd counter. Several wakes before the loop reads collapse into
    // a single readable state.
    [[maybe_unused]] const ssize_t written = ::write(fWake, &one, sizeof one);
}

// ------------------------------------------------- the loop

void InotifyTreeWatcher::run()
{
    if (fInotify < 0 || fWake < 0) {
        report(Health::Kind::Failed, fOpenError);
        return;
    }
    // Picks up a root or limit that was posted before run started.
    applyCommands();
    while (!fStopping) {
        pollfd fds[2] = {{fWake, POLLIN, 0}, {fInotify, POLLIN, 0}};
        // The time-out comes from nextTimeoutMs; -1 blocks until an event or a wake arrives.
        const int ready = ::poll(fds, 2, nextTimeoutMs());
        // An interrupted poll falls through with ready below zero, so only the time checks below
        // run.
        if (ready < 0 && errno != EINTR) {
            report(Health::Kind::Failed, QStringLiteral("poll: %1").arg(errorText(errno)));
            break;
        }
        if (fStopping)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            quint64 count = 0;
            // Reading an eventfd resets its counter to zero, and the next poll blocks again.
            [[maybe_unused]] const ssize_t got = ::read(fWake, &count, sizeof count);
            applyCommands();
        }
        if (ready > 0 && (fds[1].revents & POLLIN))
            readEvents();
        // The deadlines are checked after every return from poll, whether it was an event, a wake
        // or a time-out.
        const Clock::time_point now = Clock::now();
        if (fRootState != RootState::None && now >= fNextRootLook)
            lookForRoot();
        if (fLimitHit && fRootState == RootState::Watching && now >= fNextLimitLook)
            checkRaisedLimit();
        deliverIfDue();
    }
    // This only clears the maps. The inotify and eventfd descriptors stay open until the
    // destructor closes them.
    forgetAllWatches(); // the instance, and with it every watch, goes with this object
}

void InotifyTreeWatcher::applyCommands()
{
    std::optional<QString> root;
    std::optional<int> limit;
    {
        std::lock_guard locker(fMutex);
        // Swapping takes the posted values and leaves them empty, so each command is applied once.
        // If a value was posted twice before this point, only the later one is applied.
        root.swap(fPendingRoot);
        limit.swap(fPendingLimit);
    }
    if (limit) {
        fWatchLimit = *limit;
        // A new limit while watches were short rebuilds the tree at once, so the limit takes
        // effect.
        if (fLimitHit && fRootState == RootState::Watching)
            setUpTree();
    }
    // Posting the current root again changes nothing. A new root starts in Missing with a look due
    // now, so lookForRoot sets it up in this same pass of the loop.
    if (root && *root != fRoot) {
        dropAllWatches();
        fBatch.clear();
        fBatchSet.clear();
        fRoot = *root;
        fRootState = fRoot.isEmpty() ? RootState::None : RootState::Missing;
        fReportedRootTrouble = false;
        fLimitHit = false;
        fNextRootLook = Clock::now();
    }
}

int InotifyTreeWatcher::nextTimeoutMs() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point when) {
        if (!next || when < *next)
            next = when;
    };
    // A batch is due at the earlier of latencyMs after its last change and flushMs after its
    // first. With latency 500 and flush 3000, changes every 200 ms are still delivered 3000 ms
    // after the first one.
    if (!fBatch.isEmpty())
        consider(std::min(fBatchLast + std::chrono::milliseconds(fTiming.latencyMs),
                          fBatchFirst + std::chrono::milliseconds(fTiming.flushMs)));
    if (fRootState != RootState::None)
        consider(fNextRootLook);
    if (fLimitHit && fRootState == RootState::Watching)
        consider(fNextLimitLook);
    if (!next)
        return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
    // The added millisecond keeps poll from waking just before a deadline and spinning with
    // nothing due. A deadline already past gives 0, and the wait is capped at one hour.
    return int(std::clamp<qint64>(wait + 1, 0, 60 * 60 * 1000));
}

// ---------------------------------------------------- events

void InotifyTreeWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    while (!fStopping) {
        const ssize_t length = ::read(fInotify, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return; // EAGAIN: everything queued has been read
        // The buffer already read is thrown away unseen, as a lost queue would be.
        if (fDropNext.exchange(false)) {
            handleOverflow();
            continue;
        }
        // Events read from an instance that has since been replaced name
        // watches of the old one: the rest of them is left unread.
        const quint64 generation = fGeneration;
        for (ssize_t at = 0; at < length && !fStopping && generation == fGeneration;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The offset advances before the event is handled. event->len includes the padding
            // after the name.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Events about hidden entries are skipped entirely, so they never put a folder into
            // the batch.
            if (event->len && isHidden(event->name))
                continue;
            handleEvent(event->wd, event->mask, event->len ? QFile::decodeName(event->name) : QString());
        }
    }
}

void InotifyTreeWatcher::handleEvent(int wd, quint32 mask, const QString &name)
{
    // The overflow event carries no watch of its own, so it is handled before the lookup.
    if (mask & IN_Q_OVERFLOW) {
        handleOverflow();
        return;
    }
    const auto found = fFolderOfWatch.constFind(wd);
    // This also covers the IN_IGNORED that follows a forgetTree's inotify_rm_watch.
    if (found == fFolderOfWatch.cend())
        return; // a watch already given up
    const QString folder = *found;
    if (mask & kSelfGone) {
        if (folder == fRoot) {
            rootGone(whyGone(mask));
            return;
        }
        // The parent reports the name; an unmounted subfolder leaves the
        // folder underneath, which is watched in its place.
        forgetTree(folder);
        // After an unmount the same path now shows the folder that was underneath, so it is walked
        // afresh.
        if (mask & IN_UNMOUNT)
            addTree(folder, false);
        return;
    }
    // A folder created or moved in may already hold subfolders, so its whole tree is added. One
    // deleted or moved out loses its whole tree. Events about files only mark the folder.
    if (mask & IN_ISDIR) {
        const QString child = childPath(folder, name);
        if (mask & (IN_CREATE | IN_MOVED_TO))
            addTree(child, false);
        else if (mask & (IN_DELETE | IN_MOVED_FROM))
            forgetTree(child);
    }
    // The folder the event came from is marked changed for every event that gets this far, folder
    // events included.
    addToBatch(folder);
}

void InotifyTreeWatcher::handleOverflow()
{
    // Outside Watching there are no watches to lose, and lookForRoot sets the tree up anyway.
    if (fRootState != RootState::Watching)
        return;
    // Anything may have happened unseen, folders created among it: set every
    // watch up again and count the whole tree as changed.
    report(Health::Kind::Overflow, QStringLiteral("events were lost"));
    setUpTree();
}

// ---------------------------------------------------- the root

void InotifyTreeWatcher::lookForRoot()
{
    // The next look is scheduled first, so every return below keeps the rootPollMs rhythm.
    fNextRootLook = Clock::now() + std::chrono::milliseconds(fTiming.rootPollMs);
    struct stat info = {};
    const bool isFolder = ::stat(QFile::encodeName(fRoot).constData(), &info) == 0 && S_ISDIR(info.st_mode);
    // While watching, the folder at the path is compared with the device and inode recorded at
    // set-up.
    if (fRootState == RootState::Watching) {
        // Mounted over, replaced, or a parent renamed: no event says so.
        if (!isFolder)
            rootGone(QStringLiteral("no longer reachable at its path"));
        else if (info.st_dev != fRootDevice || info.st_ino != fRootInode)
            rootGone(QStringLiteral("replaced by another folder"));
        return;
    }
    if (!isFolder) {
        // RootMissing is reported once, and not again until the root has been watched or changed.
        if (!fReportedRootTrouble) {
            fReportedRootTrouble = true;
            report(Health::Kind::RootMissing, QStringLiteral("not a folder"));
        }
        return;
    }
    // The identity is recorded before setUpTree, so later looks compare against this folder.
    fRootDevice = info.st_dev;
    fRootInode = info.st_ino;
    setUpTree();
}

void InotifyTreeWatcher::setUpTree()
{
    fLastWatchError.clear();
    // whole is true only when the old watches were dropped and the walk ended without running out
    // of watches. If dropping fails, the walk is skipped.
    const bool whole = dropAllWatches() && addTree(fRoot, true);
    if (fStopping)
        return;
    if (!fWatchOfFolder.contains(fRoot)) {
        // The root itself could not be watched: try again at the next look.
        fRootState = RootState::Missing;
        // No report when one was already made, or when reportLimit has just reported WatchLimit
        // for the root itself.
        if (!fReportedRootTrouble && !fLimitHit) {
            if (fLastWatchError.isEmpty())
                report(Health::Kind::RootMissing, QStringLiteral("not a folder"));
            else
                report(Health::Kind::Failed, fLastWatchError);
        }
        fReportedRootTrouble = true;
        return;
    }
    fRootState = RootState::Watching;
    fReportedRootTrouble = false;
    // A partial tree leaves fLimitHit set and sends no Watching report, since WatchLimit was
    // reported instead.
    if (whole) {
        fLimitHit = false;
        report(Health::Kind::Watching);
    }
    // Every set-up counts the whole tree as changed, so the receiver looks at everything again.
    addToBatch(fRoot);
}

void InotifyTreeWatcher::rootGone(const QString &why)
{
    dropAllWatches();
    fBatch.clear();
    fBatchSet.clear();
    fRootState = RootState::Missing;
    fReportedRootTrouble = true;
    fNextRootLook = Clock::now(); // a replacement may be there already
    report(Health::Kind::RootGone, why);
}

// ---------------------------------------------------- watches

bool InotifyTreeWatcher::addTree(const QString &top, bool isRoot)
{
    // Works as a stack, taking from the end, so the walk goes depth-first.
    QStringList pending{top};
    while (!pending.isEmpty()) {
        if (fStopping)
            return true;
        const QString folder = pending.takeLast();
        // Only the top folder of a walk from the root may be reached through a symbolic link.
        const int wd = addWatch(folder, isRoot && folder == top);
        // This comes either from the kernel or from the limit set here. The walk stops, and the
        // watches already added stay.
        if (wd == -ENOSPC) {
            reportLimit(folder);
            return false;
        }
        if (wd < 0) {
            // A folder that vanished or became a non-folder between listing and watching is
            // skipped without a log line.
            if (wd != -ENOENT && wd != -ENOTDIR) {
                fLastWatchError = QStringLiteral("[%1]: %2").arg(folder, errorText(-wd));
                Log::line(QStringLiteral("InotifyTreeWatcher => cannot watch %1").arg(fLastWatchError));
            }
            continue;
        }
        // Reached twice (a bind mount of a folder above, or walked already).
        if (fFolderOfWatch.contains(wd))
            continue;
        fFolderOfWatch.insert(wd, folder);
        fWatchOfFolder.insert(folder, wd);
        fWatchCount = int(fFolderOfWatch.size());
        listSubfolders(folder, pending);
    }
    return true;
}

// A watch descriptor, or minus the error number.
int InotifyTreeWatcher::addWatch(const QString &folder, bool isRoot)
{
    const int limit = fWatchLimit;
    // For example, with a limit of 100 and 100 watches held, the 101st folder is refused as if the
    // kernel had run out.
    if (limit >= 0 && fFolderOfWatch.size() >= limit)
        return -ENOSPC;
    // The root may be a link to the event's folder; links below it are not
    // followed.
    const quint32 mask = kEventMask | (isRoot ? 0u : quint32(IN_DONT_FOLLOW));
    const int wd = ::inotify_add_watch(fInotify, QFile::encodeName(folder).constData(), mask);
    return wd >= 0 ? wd : -errno;
}

void InotifyTreeWatcher::listSubfolders(const QString &folder, QStringList &pending) const
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return; // its watch reports what appears in it from now on
    while (const dirent *entry = ::readdir(dir)) {
        if (isHidden(entry->d_name))
            continue; // ".", ".." and hidden folders
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave d_type unknown. fstatat without following links keeps symbolic
        // links to folders out of the walk.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info = {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                       && S_ISDIR(info.st_mode);
        }
        if (isFolder)
            pending << childPath(folder, QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
}

void InotifyTreeWatcher::forgetTree(const QString &folder)
{
    // Returns the iterator after the erased entry, so the loop below can erase as it goes.
    const auto forget = [this](QMap<QString, int>::iterator it) {
        ::inotify_rm_watch(fInotify, it.value()); // fails harmlessly when the kernel dropped it
        fFolderOfWatch.remove(it.value());
        return fWatchOfFolder.erase(it);
    };
    const auto exact = fWatchOfFolder.find(folder);
    if (exact != fWatchOfFolder.end())
        forget(exact);
    const QString below = folder + QLatin1Char('/');
    // In QMap's sorted order, every key starting with "folder/" follows lowerBound contiguously.
    // The trailing slash keeps "/a/bc" out when forgetting "/a/b".
    for (auto it = fWatchOfFolder.lowerBound(below); it != fWatchOfFolder.end() && it.key().startsWith(below);)
        it = forget(it);
    fWatchCount = int(fFolderOfWatch.size());
}

void InotifyTreeWatcher::forgetAllWatches()
{
    fFolderOfWatch.clear();
    fWatchOfFolder.clear();
    fWatchCount = 0;
}

// Drops every watch at once by starting a new inotify instance: removing
// them one by one queues an IN_IGNORED each, which for a tree wider than the
// kernel's event queue overflows it, and the overflow sets everything up
// again, for ever.
bool InotifyTreeWatcher::dropAllWatches()
{
    // With no watches and an open instance there is nothing to drop.
    if (fFolderOfWatch.isEmpty() && fInotify >= 0)
        return true;
    forgetAllWatches();
    if (fInotify >= 0)
        ::close(fInotify);
    fInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The generation is bumped even when the new instance fails to open, so readEvents stops using
    // old events either way.
    ++fGeneration;
    if (fInotify >= 0)
        return true;
    fLastWatchError = QStringLiteral("inotify_init1: %1").arg(errorText(errno));
    return false;
}

void InotifyTreeWatcher::reportLimit(const QString &folder)
{
    // Only the first refusal after a set-up is reported. Later ones are just logged.
    if (fLimitHit) {
        Log::line(QStringLiteral("InotifyTreeWatcher => out of watches: [%1] is not watched").arg(folder));
        return;
    }
    fLimitHit = true;
    // The kernel's limit is remembered so that checkRaisedLimit can notice a change to it.
    fKernelLimitAtHit = kernelWatchLimit();
    fNextLimitLook = Clock::now() + std::chrono::milliseconds(fTiming.limitPollMs);
    report(Health::Kind::WatchLimit, QStringLiteral("[%1] and the folders after it are not watched").arg(folder));
}

void InotifyTreeWatcher::checkRaisedLimit()
{
    fNextLimitLook = Clock::now() + std::chrono::milliseconds(fTiming.limitPollMs);
    // Only when no limit was set here. Any change to the kernel's value, up or down, rebuilds the
    // tree.
    if (fWatchLimit < 0 && kernelWatchLimit() != fKernelLimitAtHit)
        setUpTree();
}

qint64 InotifyTreeWatcher::limitInForce() const
{
    return fWatchLimit >= 0 ? fWatchLimit : kernelWatchLimit();
}

void InotifyTreeWatcher::report(Health::Kind kind, const QString &detail)
{
    if (!fHealth)
        return;
    Health health;
    health.kind = kind;
    health.root = fRoot;
    health.watches = int(fFolderOfWatch.size());
    health.limit = limitInForce();
    health.detail = detail;
    fHealth(health);
}

// ---------------------------------------------------- batches

void InotifyTreeWatcher::addToBatch(const QString &folder)
{
    const Clock::time_point now = Clock::now();
    // fBatchFirst is set only when a batch starts. fBatchSet keeps each folder once, in the order
    // it first changed.
    if (fBatch.isEmpty())
        fBatchFirst = now;
    fBatchLast = now;
    if (!fBatchSet.contains(folder)) {
        fBatchSet.insert(folder);
        fBatch << folder;
    }
}

void InotifyTreeWatcher::deliverIfDue()
{
    if (fBatch.isEmpty() || fStopping)
        return;
    const Clock::time_point due = std::min(fBatchLast + std::chrono::milliseconds(fTiming.latencyMs),
                                           fBatchFirst + std::chrono::milliseconds(fTiming.flushMs));
    if (Clock::now() < due)
        return;
    QStringList folders;
    // The batch is emptied before the handler runs on this thread, so changes seen later start a
    // new batch.
    folders.swap(fBatch);
    fBatchSet.clear();
    if (fChanged)
        fChanged(folders);
}
