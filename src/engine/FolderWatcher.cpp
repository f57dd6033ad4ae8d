/*
 * Bridges an InotifyTreeWatcher to the notification center and the host's status line. start
 * builds one tree watcher whose callbacks are fseventsCallback and handleHealth, and it runs that
 * watcher on a detached thread in doInstallTheWatcher, which blocks in run() until stopped. Each
 * changed folder becomes a WatcherItemChanged post, and each health report updates the stored
 * warning, the status line for the serious kinds, and a WatcherHealth post. fMutex guards the
 * tree, the start and stop flags, the pending settings and the warning, and the destructor stops
 * the tree and waits for fRunning to fall. A watch limit or drop request made before start is kept
 * and applied when the tree is built.
 */
#include "FolderWatcher.h"

#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "engine/ScanHost.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ThreadRegistry.h"

#include <algorithm>
#include <mutex>

using namespace CycleNotifications;
using Health = InotifyTreeWatcher::Health;

namespace {
const char kClass[] = "FolderWatcher";

// Maps a health kind to the state string posted in WatcherHealth. The return after the switch
// covers values outside the listed kinds.
QString stateName(Health::Kind kind)
{
    switch (kind) {
    case Health::Kind::Watching: return kWatcherWatching;
    case Health::Kind::RootMissing: return kWatcherFolderMissing;
    case Health::Kind::RootGone: return kWatcherFolderGone;
    case Health::Kind::Overflow: return kWatcherOverflow;
    case Health::Kind::WatchLimit: return kWatcherWatchLimit;
    case Health::Kind::Failed: return kWatcherFailed;
    }
    return kWatcherFailed;
}
} // namespace

FolderWatcher::FolderWatcher(ScanHost &host) : fHost(host)
{
}

FolderWatcher::~FolderWatcher()
{
    // stop ends run() on the watcher thread. The wait then holds the destructor until
    // doInstallTheWatcher clears fRunning, because the tree's callbacks capture this.
    stop();
    std::unique_lock locker(fMutex);
    fEnded.wait(locker, [this] { return !fRunning; });
}

bool FolderWatcher::start(const QString &folder)
{
    std::lock_guard locker(fMutex);
    // Once stopped, the watcher never starts again.
    if (fStopped)
        return false;
    // A second start returns true without changing the watched root.
    if (fStarted)
        return true; // one watcher per process; moveWatch() retargets it
    fTree = std::make_unique<InotifyTreeWatcher>(
        [this](const QStringList &folders) { fseventsCallback(folders); },
        [this](const Health &health) { handleHealth(health); }, InotifyTreeWatcher::Timing{});
    // A negative fWatchLimit means none was set, and the tree keeps its own limit.
    if (fWatchLimit >= 0)
        fTree->setWatchLimit(fWatchLimit);
    // A drop request made before start was remembered in fDropPending and is applied here.
    if (fDropPending)
        fTree->dropNextEventsAsOverflow();
    fTree->setRoot(folder);
    // fRunning is set before detaching, so the destructor waits even if the thread has not begun.
    // It is rolled back when detach fails.
    fRunning = true;
    if (!ThreadRegistry::shared().detach(QStringLiteral("doWatchFolderInThread"), [this] { doInstallTheWatcher(); })) {
        fRunning = false;
        fTree.reset();
        return false;
    }
    fStarted = true;
    return true;
}

void FolderWatcher::moveWatch(const QString &folder)
{
    std::lock_guard locker(fMutex);
    // Before start, or after stop, a new folder is ignored.
    if (!fTree || fStopped)
        return;
    Log::inside(kClass, "moveWatch", QStringLiteral(" the source folder setting changed: watching [%1] from now on").arg(folder));
    fTree->setRoot(folder);
}

void FolderWatcher::stop()
{
    std::lock_guard locker(fMutex);
    // fStopped is set even without a tree, so a later start is refused.
    fStopped = true;
    if (fTree)
        fTree->stop();
}

bool FolderWatcher::isRunning() const
{
    std::lock_guard locker(fMutex);
    return fRunning;
}

QString FolderWatcher::healthWarning() const
{
    std::lock_guard locker(fMutex);
    return fWarning;
}

void FolderWatcher::setWatchLimit(int maxWatches)
{
    std::lock_guard locker(fMutex);
    fWatchLimit = maxWatches;
    if (fTree)
        fTree->setWatchLimit(maxWatches);
}

void FolderWatcher::dropNextEventsAsOverflow()
{
    std::lock_guard locker(fMutex);
    // The request is only remembered when no tree exists yet. With a tree it goes straight
    // through, and the pending flag is cleared.
    fDropPending = !fTree;
    if (fTree)
        fTree->dropNextEventsAsOverflow();
}

// Runs on the watcher thread for the rest of the process (until quit).
void FolderWatcher::doInstallTheWatcher()
{
    InotifyTreeWatcher *tree = nullptr;
    {
        std::lock_guard locker(fMutex);
        // The pointer is read under the lock. The destructor waits for this thread to clear
        // fRunning before members go away.
        tree = fTree.get(); // kept until this thread has ended
    }
    // WatcherStarted is posted only for a usable tree, but run() is called either way.
    if (tree->isUsable()) {
        NotificationCenter::defaultCenter().post(kWatcherStarted, {{kRunLoopKey, QVariant::fromValue(quintptr(this))}});
        Log::line(QStringLiteral("doInstallTheWatcher is running inside CFRunLoopGetCurrent\n"));
    }
    tree->run();
    Log::line(QStringLiteral("Done With CFRunLoopRun inside doInstallTheWatcher..."));
    Log::line(QStringLiteral("Done outside doInstallTheWatcher..."));
    // fRunning is cleared last, under the lock, and fEnded wakes the destructor.
    std::lock_guard locker(fMutex);
    fRunning = false;
    fEnded.notify_all();
}

// One batch: each changed folder asks for a pass; the cycle absorbs the
// requests that find a pass or an upload under way.
void FolderWatcher::fseventsCallback(const QStringList &folders)
{
    Log::inside(kClass, "fseventsCallback", QStringLiteral(" %1 changed folder(s): [%2]")
                                                .arg(folders.size()).arg(folders.join(QStringLiteral("], ["))));
    // There is one post per folder, with no payload. For example, three changed folders give three
    // requests for a pass.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        Log::line(QStringLiteral("=====>>>>  FOUND EVENT Inside fsevents_callback  <<<<<======="));
        NotificationCenter::defaultCenter().post(kWatcherItemChanged);
    }
}

void FolderWatcher::handleHealth(const Health &health)
{
    const QString message = describe(health);
    Log::inside(kClass, "handleHealth", QStringLiteral(" ") + message);
    switch (health.kind) {
    case Health::Kind::Watching:
        setWarning(QString());
        break;
    case Health::Kind::Overflow:
        break; // the whole folder counts as changed: a pass follows
    case Health::Kind::RootMissing:
        // RootMissing keeps the warning but does not write the status line.
        setWarning(message); // the refused start says so in red already
        break;
    case Health::Kind::RootGone:
    case Health::Kind::WatchLimit:
    case Health::Kind::Failed:
        setWarning(message);
        fHost.ibUpdateFTPCallbackStatusTextField(message, true);
        break;
    }
    postHealth(health, message);
}

QString FolderWatcher::describe(const Health &health) const
{
    switch (health.kind) {
    case Health::Kind::Watching:
        return QStringLiteral("Folder watcher: watching [%1] with %2 inotify watch(es), one per folder")
            .arg(health.root).arg(health.watches);
    case Health::Kind::RootMissing:
        return QStringLiteral("Folder watcher: the source folder [%1] does not exist; it is watched as soon as it "
                              "appears, and the scan timer retries meanwhile").arg(health.root);
    case Health::Kind::RootGone:
        return QStringLiteral("Folder watcher: the source folder [%1] was %2; it is watched again as soon as it "
                              "returns, and the scan timer retries meanwhile").arg(health.root, health.detail);
    case Health::Kind::Overflow:
        return QStringLiteral("Folder watcher: events were lost (the kernel's event queue overflowed): the watches "
                              "of [%1] are set up again and the whole source folder is scanned again").arg(health.root);
    case Health::Kind::WatchLimit: {
        // 120 s is used when the scan interval preference is unset.
        const double interval = Preferences::getPrefSecondsBetweenScans().value_or(120);
        return QStringLiteral("Folder watcher: out of inotify watches after %1 folder(s) of [%2] "
                              "(fs.inotify.max_user_watches = %3): new pictures in the other folders are found only "
                              "by the scan every %4 s. Raise the limit (sudo sysctl fs.inotify.max_user_watches=%5); "
                              "the watcher then watches them all")
            .arg(health.watches).arg(health.root).arg(health.limit).arg(interval)
            .arg(std::max<qint64>(2 * health.limit, 524288));
    }
    case Health::Kind::Failed:
        return QStringLiteral("Folder watcher: cannot watch [%1]: %2; new pictures are found only by the scan timer")
            .arg(health.root, health.detail);
    }
    return QString();
}

void FolderWatcher::setWarning(const QString &warning)
{
    std::lock_guard locker(fMutex);
    fWarning = warning;
}

void FolderWatcher::postHealth(const Health &health, const QString &message)
{
    // The post carries the state name, root, watch count and message for each health report,
    // including Watching.
    NotificationCenter::defaultCenter().post(kWatcherHealth, {{kWatcherState, stateName(health.kind)},
                                                              {kWatcherFolder, health.root},
                                                              {kWatcherWatches, health.watches},
                                                              {kWatcherMessage, message}});
}
