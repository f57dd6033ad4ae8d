// The source folder's watcher as the cycle sees it: what it posts for a
// batch of changes, and how its health reaches the status line and stays
// visible until it is over.

#include "support/TestMain.h"

#include "engine/CycleNotifications.h"
#include "engine/FolderWatcher.h"
#include "engine/QuietScanHost.h"
#include "platform/NotificationCenter.h"
#include "platform/ThreadRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

using namespace CycleNotifications;

namespace {
// Keeps the status lines the watcher shows.
class LineHost : public QuietScanHost
{
public:
    // Only the status line is overridden; every other host call keeps QuietScanHost's behaviour.
    LineHost() : QuietScanHost(QString(), QString(), QString()) {}
    // Prefixes error lines with "(red) ", six characters, so a test can pick out red lines and
    // strip the prefix with mid(6).
    void ibUpdateFTPCallbackStatusTextField(const QString &text, bool isError) override
    {
        // The watcher runs on its own thread, so lines can arrive while the test reads them; the
        // mutex guards fLines for both sides.
        std::lock_guard locker(fMutex);
        fLines << (isError ? QStringLiteral("(red) ") : QString()) + text;
    }
    QStringList lines() const
    {
        std::lock_guard locker(fMutex);
        // Returns a copy made under the lock.
        return fLines;
    }

private:
    mutable std::mutex fMutex;
    QStringList fLines;
};

// Creates or truncates the file and writes one byte, which gives the watcher a change to see;
// returns false if either step fails.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}
} // namespace

class TestFolderWatcher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneChangeNoticePerChangedFolder();
    void healthShowsInRedAndStaysUntilOver();
    void startsOnceAndStopsAtOnce();

private:
    int posted(const QString &name) const;
    QStringList states() const;

    std::unique_ptr<QTemporaryDir> fDir;
    mutable std::mutex fMutex;
    QMap<QString, int> fPosted;
    QStringList fStates;
    QVariantMap fStartedInfo;
};

// Gives each test a fresh temporary folder and empty counters, and registers an observer for every
// notification name (the empty name).
void TestFolderWatcher::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    {
        std::lock_guard locker(fMutex);
        fPosted.clear();
        fStates.clear();
        fStartedInfo.clear();
    }
    // The observer counts every post by name, keeps the health states in arrival order, and keeps
    // the info of the last started notice; it captures this, so cleanup() must remove it.
    NotificationCenter::defaultCenter().addObserver(this, QString(), [this](const Notification &n) {
        std::lock_guard locker(fMutex);
        ++fPosted[n.name];
        if (n.name == kWatcherHealth)
            fStates << n.userInfo.value(kWatcherState).toString();
        if (n.name == kWatcherStarted)
            fStartedInfo = n.userInfo;
    });
}

void TestFolderWatcher::cleanup()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Returns zero for a name that was never posted.
int TestFolderWatcher::posted(const QString &name) const
{
    std::lock_guard locker(fMutex);
    return fPosted.value(name);
}

QStringList TestFolderWatcher::states() const
{
    std::lock_guard locker(fMutex);
    return fStates;
}

void TestFolderWatcher::oneChangeNoticePerChangedFolder()
{
    const QString root = fDir->filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/A")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/B")));
    LineHost host;
    FolderWatcher watcher(host);
    QVERIFY(watcher.start(root));
    // The first health state must be watching, and nothing else.
    QTRY_COMPARE(states(), QStringList{kWatcherWatching});

    // Twenty events in two folders; with the root, counted as changed once
    // it is watched, three folders changed.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(touch(root + QStringLiteral("/A/IMG_%1.jpg").arg(i)));
        QVERIFY(touch(root + QStringLiteral("/B/IMG_%1.jpg").arg(i)));
    }
    QTRY_COMPARE(posted(kWatcherItemChanged), 3);
    QTest::qWait(1500); // longer than a batch is held back after its last event
    QCOMPARE(posted(kWatcherItemChanged), 3);
    // A healthy watcher writes no status line and keeps no warning.
    QVERIFY(host.lines().isEmpty());
    QVERIFY(watcher.healthWarning().isEmpty());
}

void TestFolderWatcher::healthShowsInRedAndStaysUntilOver()
{
    const QString root = fDir->filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/A")));
    LineHost host;
    FolderWatcher watcher(host);
    // With A under the root there are two folders, more than a limit of one, so the first state
    // must be the watch-limit state, shown as one red line.
    watcher.setWatchLimit(1);
    QVERIFY(watcher.start(root));
    QTRY_COMPARE(states(), QStringList{kWatcherWatchLimit});
    QCOMPARE(host.lines().size(), 1);
    QVERIFY2(host.lines().first().startsWith(QStringLiteral("(red) Folder watcher: out of inotify watches after 1 folder(s) of [")),
             qPrintable(host.lines().first()));
    QVERIFY(host.lines().first().contains(QStringLiteral("(fs.inotify.max_user_watches = 1)")));
    // The stored warning is the red line without its six-character prefix.
    QCOMPARE(watcher.healthWarning(), host.lines().first().mid(6));

    // After the limit is set to -1, the watcher moves on to watching without a restart, and its
    // warning is cleared.
    watcher.setWatchLimit(-1);
    QTRY_COMPARE(states(), (QStringList{kWatcherWatchLimit, kWatcherWatching}));
    QVERIFY(watcher.healthWarning().isEmpty());

    // Deleting the whole source folder leads to a folder-gone state and a red line naming the
    // folder; the warning stays until the folder exists again.
    QVERIFY(QDir(root).removeRecursively());
    QTRY_COMPARE(states().last(), kWatcherFolderGone);
    QVERIFY(host.lines().last().startsWith(QStringLiteral("(red) Folder watcher: the source folder [")));
    QVERIFY(host.lines().last().contains(QStringLiteral("] was deleted;")));
    QVERIFY(!watcher.healthWarning().isEmpty());
    QVERIFY(QDir().mkpath(root));
    // Recreating the folder brings the watcher back to watching and clears the warning.
    QTRY_COMPARE(states().last(), kWatcherWatching);
    QVERIFY(watcher.healthWarning().isEmpty());
}

void TestFolderWatcher::startsOnceAndStopsAtOnce()
{
    const QString root = fDir->filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(root));
    LineHost host;
    auto watcher = std::make_unique<FolderWatcher>(host);
    QVERIFY(watcher->start(root));
    // A second start, even for another folder, returns true but starts nothing: there is still one
    // started notice and one running thread.
    QVERIFY(watcher->start(fDir->filePath(QStringLiteral("other"))));
    QTRY_COMPARE(posted(kWatcherStarted), 1);
    // The started notice carries a run-loop entry in its info.
    QVERIFY(fStartedInfo.contains(kRunLoopKey));
    QTRY_COMPARE(states(), QStringList{kWatcherWatching});
    QCOMPARE(ThreadRegistry::shared().running(), 1);

    watcher->stop();
    // isRunning is polled until false; after that, the registry counts no running thread.
    QTRY_VERIFY(!watcher->isRunning());
    QCOMPARE(ThreadRegistry::shared().running(), 0);
    QVERIFY(!watcher->start(root)); // not again after quitting
}

ARDO_TEST_MAIN(TestFolderWatcher)
#include "tst_FolderWatcher.moc"
