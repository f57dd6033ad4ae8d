// The recursive inotify watcher on its own: which folders it watches as the
// tree changes under it, what it batches, and how it reports its health.

#include "support/TestMain.h"

#include "platform/InotifyTreeWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

using Health = InotifyTreeWatcher::Health;
// Lets Health::Kind be held in a QVariant, the form in which Qt's meta-type system carries values.
Q_DECLARE_METATYPE(Health::Kind)

namespace {
// Short waits keep the tests quick; the batching rules are the same.
const InotifyTreeWatcher::Timing kQuick{200, 600, 100, 200};
// Nothing wakes the loop by itself for an hour.
const InotifyTreeWatcher::Timing kSleepy{200, 600, 3600 * 1000, 3600 * 1000};

// A watcher running on its own thread, with everything it reported.
class Running
{
public:
    // Both callbacks run on the watcher's thread and only append under fMutex. The limit and the
    // root are set before the thread starts, so run() begins with them. A watchLimit below zero
    // leaves the watcher's own limit untouched.
    explicit Running(const QString &root, int watchLimit = -1, InotifyTreeWatcher::Timing timing = kQuick)
        : fWatcher([this](const QStringList &folders) { record(folders); },
                   [this](const Health &health) { record(health); }, timing)
    {
        if (watchLimit >= 0)
            fWatcher.setWatchLimit(watchLimit);
        fWatcher.setRoot(root);
        // The lambda captures this, so the Running object must outlive the thread. The
        // destructor's join makes sure it does.
        fThread = std::thread([this] {
            fWatcher.run();
            // This is set only after run() has returned, so ended() becoming true means the loop
            // itself finished.
            fEnded = true;
        });
    }
    // Stop comes before join, because run() would otherwise never return. Both happen in the
    // destructor body, before the members are destroyed, so no callback can touch fMutex or the
    // lists after they are gone.
    ~Running()
    {
        fWatcher.stop();
        fThread.join();
    }

    InotifyTreeWatcher &watcher() { return fWatcher; }
    bool ended() const { return fEnded; }

    // Returns a copy taken under the lock. Callers can then iterate without holding the mutex
    // while the watcher thread keeps appending.
    QList<QStringList> batches() const
    {
        std::lock_guard locker(fMutex);
        return fBatches;
    }
    // Matches folder names exactly as strings. A root given as "src/" must therefore still be
    // reported as the folder path without the slash for the tests that call this to pass.
    bool reported(const QString &folder) const
    {
        for (const QStringList &batch : batches())
            if (batch.contains(folder))
                return true;
        return false;
    }
    QList<Health> health() const
    {
        std::lock_guard locker(fMutex);
        return fHealth;
    }
    // Counts every report of the kind since the start. forget() does not clear health, so after a
    // root returns, the Watching count reads 2 rather than 1.
    int count(Health::Kind kind) const
    {
        int n = 0;
        for (const Health &h : health())
            n += h.kind == kind ? 1 : 0;
        return n;
    }
    // Scans from the newest report backwards. It returns a default-constructed Health when no
    // report of that kind exists.
    Health last(Health::Kind kind) const
    {
        const QList<Health> all = health();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->kind == kind)
                return *it;
        return {};
    }
    // Only the batches are dropped, so later checks see just what happened after this call. Health
    // reports stay.
    void forget()
    {
        std::lock_guard locker(fMutex);
        fBatches.clear();
    }

private:
    void record(const QStringList &folders)
    {
        std::lock_guard locker(fMutex);
        fBatches << folders;
    }
    void record(const Health &health)
    {
        std::lock_guard locker(fMutex);
        fHealth << health;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex fMutex;
    QList<QStringList> fBatches;
    QList<Health> fHealth;
    // Declared after the mutex and both lists, so they exist before the watcher whose callbacks
    // append to them is constructed.
    InotifyTreeWatcher fWatcher;
    std::thread fThread;
    // Atomic because the watcher thread writes it while the test thread polls it.
    std::atomic<bool> fEnded{false};
};

// Creates or truncates the file and writes one byte. Returns true only if the open succeeds and
// exactly one byte is written.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}
} // namespace

class TestInotifyTreeWatcher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void foldersAddedLaterAreWatched_data();
    void foldersAddedLaterAreWatched();
    void aBatchNamesEachFolderOnce();
    void symbolicLinksBelowTheRootAreNotFollowed_data();
    void symbolicLinksBelowTheRootAreNotFollowed();
    void hiddenEntriesAreIgnored();
    void missingRootIsWatchedOnceItAppears();
    void rootThatGoesIsWatchedAgainWhenItReturns_data();
    void rootThatGoesIsWatchedAgainWhenItReturns();
    void subfolderMovedAwayIsNoLongerWatched();
    void watchLimitIsReportedOnceAndLifted();
    void overflowSetsTheWatchesUpAgain();
    void tenThousandFoldersAreAllWatched();
    void overflowOnAWideTreeSetsUpOnce();
    void stopEndsTheLoopAtOnce_data();
    void stopEndsTheLoopAtOnce();

private:
    QString path(const QString &rel) const { return fDir->filePath(rel); }
    // In memory where there is a tmpfs: removing many thousand folders from
    // a journalled disk takes seconds.
    void useMemoryFolder()
    {
        // When /dev/shm is not writable, fDir keeps the ordinary temporary folder made by init().
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            fDir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_InotifyTreeWatcher-XXXXXX"));
        QVERIFY(fDir->isValid());
    }
    static QByteArray readProc(const char *name)
    {
        QFile file(QStringLiteral("/proc/sys/fs/inotify/") + QLatin1String(name));
        // An unreadable entry yields an empty array. That parses as 0, which the caller's check
        // rejects.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> fDir;
};

// Runs before every test function and every data row, so each starts in a fresh, empty folder.
// Replacing the pointer deletes the previous folder.
void TestInotifyTreeWatcher::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
}

void TestInotifyTreeWatcher::foldersAddedLaterAreWatched_data()
{
    QTest::addColumn<QString>("root");      // as given to the watcher
    QTest::addColumn<bool>("movedIn");       // the tree is made aside and moved in
    QTest::newRow("deep folder created") << QStringLiteral("src") << false;
    QTest::newRow("deep folder moved in") << QStringLiteral("src") << true;
    QTest::newRow("root given with a trailing slash") << QStringLiteral("src/") << false;
}

// At first only the root exists, so there is one watch. After A/B/C/D appears below it there are
// five: src, A, B, C and D. In the moved-in case the only event is A arriving, so the watcher has
// to find B, C and D by itself.
void TestInotifyTreeWatcher::foldersAddedLaterAreWatched()
{
    QFETCH(QString, root);
    QFETCH(bool, movedIn);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    Running running(path(root));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    QCOMPARE(running.last(Health::Kind::Watching).watches, 1);

    if (movedIn) {
        QVERIFY(QDir().mkpath(path(QStringLiteral("aside/A/B/C/D"))));
        QVERIFY(QDir().rename(path(QStringLiteral("aside/A")), path(QStringLiteral("src/A"))));
    } else {
        QVERIFY(QDir().mkpath(path(QStringLiteral("src/A/B/C/D"))));
    }
    // A appearing is a change inside src, so src is the folder reported.
    QTRY_VERIFY(running.reported(path(QStringLiteral("src"))));
    QTRY_COMPARE(running.watcher().watchCount(), 5);

    // A file written in the deepest folder is reported under that folder, which shows D itself is
    // watched.
    QVERIFY(touch(path(QStringLiteral("src/A/B/C/D/pic.jpg"))));
    QTRY_VERIFY(running.reported(path(QStringLiteral("src/A/B/C/D"))));
}

// Ten files written into one folder may arrive in any number of batches. No batch may name a
// folder twice, and together the batches may name only Smith.
void TestInotifyTreeWatcher::aBatchNamesEachFolderOnce()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/Smith"))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    // Waits for the report that comes with the root being watched, then drops it, so only the
    // touches below can fill the batches.
    QTRY_VERIFY(!running.batches().isEmpty()); // the root counts as changed once watched
    running.forget();

    for (int i = 0; i < 10; ++i)
        QVERIFY(touch(path(QStringLiteral("src/Smith/IMG_%1.jpg").arg(i))));
    QTRY_VERIFY(!running.batches().isEmpty());
    QSet<QString> seen;
    for (const QStringList &batch : running.batches()) {
        // A set is smaller than its list exactly when the list holds a duplicate.
        QCOMPARE(QSet<QString>(batch.begin(), batch.end()).size(), batch.size());
        seen.unite(QSet<QString>(batch.begin(), batch.end()));
    }
    QCOMPARE(seen, QSet<QString>{path(QStringLiteral("src/Smith"))});
}

void TestInotifyTreeWatcher::symbolicLinksBelowTheRootAreNotFollowed_data()
{
    QTest::addColumn<bool>("rootIsLink");
    QTest::newRow("root is a folder") << false;
    QTest::newRow("root is a link to the folder") << true;
}

// The links are up (b to src, through ../..), self (a to itself) and out (to a folder outside the
// tree). Three watches means none of them was followed and nothing under elsewhere was watched. In
// the second row the root itself is a link and is followed.
void TestInotifyTreeWatcher::symbolicLinksBelowTheRootAreNotFollowed()
{
    QFETCH(bool, rootIsLink);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/a/b"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("elsewhere/x/y"))));
    QVERIFY(QFile::link(QStringLiteral("../.."), path(QStringLiteral("src/a/b/up"))));   // a loop
    QVERIFY(QFile::link(QStringLiteral("."), path(QStringLiteral("src/a/self"))));       // a loop
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("src/out"))));
    if (rootIsLink)
        QVERIFY(QFile::link(path(QStringLiteral("src")), path(QStringLiteral("link"))));

    Running running(path(rootIsLink ? QStringLiteral("link") : QStringLiteral("src")));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    QCOMPARE(running.last(Health::Kind::Watching).watches, 3); // src, a, b
    QCOMPARE(running.watcher().watchCount(), 3);
}

// .cache and everything under it go unwatched, which leaves two watches.
void TestInotifyTreeWatcher::hiddenEntriesAreIgnored()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/.cache/deep"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/Smith"))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    QCOMPARE(running.last(Health::Kind::Watching).watches, 2); // src, Smith
    QTRY_VERIFY(!running.batches().isEmpty());
    running.forget();

    QVERIFY(touch(path(QStringLiteral("src/.cache/deep/blob"))));
    QVERIFY(touch(path(QStringLiteral("src/.lock"))));
    QVERIFY(touch(path(QStringLiteral("src/Smith/.IMG_1.jpg.part"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/.trash/x"))));
    // Written under a hidden name, then renamed into sight: that counts.
    QVERIFY(QFile::rename(path(QStringLiteral("src/Smith/.IMG_1.jpg.part")), path(QStringLiteral("src/Smith/IMG_1.jpg"))));
    QTRY_VERIFY(!running.batches().isEmpty());
    // Exactly one batch holding only Smith. Writing under hidden names, creating .trash, and
    // touching .lock in the root produced no report; only the rename to a visible name did.
    QCOMPARE(running.batches(), QList<QStringList>{{path(QStringLiteral("src/Smith"))}});
    QCOMPARE(running.watcher().watchCount(), 2);
}

// The root's parent does not exist either, so the watcher must notice the whole path appearing.
void TestInotifyTreeWatcher::missingRootIsWatchedOnceItAppears()
{
    Running running(path(QStringLiteral("later/src")));
    QTRY_COMPARE(running.count(Health::Kind::RootMissing), 1);
    // Nothing is reported while there is nothing to watch.
    QVERIFY(running.batches().isEmpty());

    QVERIFY(QDir().mkpath(path(QStringLiteral("later/src/Smith"))));
    // Once the root appears it is watched along with Smith: two watches.
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    QTRY_VERIFY(running.reported(path(QStringLiteral("later/src"))));
    QTRY_COMPARE(running.watcher().watchCount(), 2);
    QVERIFY(touch(path(QStringLiteral("later/src/Smith/pic.jpg"))));
    QTRY_VERIFY(running.reported(path(QStringLiteral("later/src/Smith"))));
    // The watcher keeps looking for the root, but says it is missing only the first time.
    QCOMPARE(running.count(Health::Kind::RootMissing), 1); // said once, not at every look
}

void TestInotifyTreeWatcher::rootThatGoesIsWatchedAgainWhenItReturns_data()
{
    QTest::addColumn<bool>("moveAway");
    QTest::newRow("deleted") << false;
    QTest::newRow("moved away") << true;
}

// Losing the root is reported as RootGone, with a detail that tells deletion from a move, and it
// leaves no watches.
void TestInotifyTreeWatcher::rootThatGoesIsWatchedAgainWhenItReturns()
{
    QFETCH(bool, moveAway);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/Smith"))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);

    if (moveAway)
        QVERIFY(QDir().rename(path(QStringLiteral("src")), path(QStringLiteral("away"))));
    else
        QVERIFY(QDir(path(QStringLiteral("src"))).removeRecursively());
    QTRY_COMPARE(running.count(Health::Kind::RootGone), 1);
    QCOMPARE(running.last(Health::Kind::RootGone).detail,
             moveAway ? QStringLiteral("moved away") : QStringLiteral("deleted"));
    QCOMPARE(running.watcher().watchCount(), 0);
    running.forget();
    // A folder that left is no longer watched under its old name.
    if (moveAway)
        QVERIFY(touch(path(QStringLiteral("away/Smith/stale.jpg"))));

    if (moveAway)
        QVERIFY(QDir().rename(path(QStringLiteral("away")), path(QStringLiteral("src"))));
    else
        QVERIFY(QDir().mkpath(path(QStringLiteral("src/Smith"))));
    // The second Watching report is the first one plus this one, since health is never cleared.
    QTRY_COMPARE(running.count(Health::Kind::Watching), 2);
    QTRY_VERIFY(running.reported(path(QStringLiteral("src"))));
    QTRY_COMPARE(running.watcher().watchCount(), 2);
    // The return is reported under the root only, not under each folder inside it.
    QVERIFY(!running.reported(path(QStringLiteral("src/Smith"))));
    QTRY_COMPARE(running.watcher().watchCount(), 2);
    QVERIFY(touch(path(QStringLiteral("src/Smith/back.jpg"))));
    QTRY_VERIFY(running.reported(path(QStringLiteral("src/Smith"))));
}

// Moving A out takes its watch and B's with it, leaving only src. Moving it back under a new name
// restores three watches, and changes are reported under the new name.
void TestInotifyTreeWatcher::subfolderMovedAwayIsNoLongerWatched()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/A/B"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("outside"))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    QCOMPARE(running.watcher().watchCount(), 3);

    QVERIFY(QDir().rename(path(QStringLiteral("src/A")), path(QStringLiteral("outside/A"))));
    QTRY_COMPARE(running.watcher().watchCount(), 1);
    QTRY_VERIFY(running.reported(path(QStringLiteral("src"))));
    running.forget();
    QVERIFY(touch(path(QStringLiteral("outside/A/B/stale.jpg"))));

    QVERIFY(QDir().rename(path(QStringLiteral("outside/A")), path(QStringLiteral("src/A2"))));
    QTRY_COMPARE(running.watcher().watchCount(), 3);
    QVERIFY(touch(path(QStringLiteral("src/A2/B/back.jpg"))));
    QTRY_VERIFY(running.reported(path(QStringLiteral("src/A2/B"))));
    // Nothing is reported under the old name, not even the write made while A was outside.
    QVERIFY(!running.reported(path(QStringLiteral("src/A/B"))));
    // Only a subfolder left, so this is not treated as losing the root.
    QCOMPARE(running.count(Health::Kind::RootGone), 0);
}

// Six folders exist (src and F0 to F4), but only three may be watched. The limit is reported once,
// and no Watching report is made while it holds.
void TestInotifyTreeWatcher::watchLimitIsReportedOnceAndLifted()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(QDir().mkpath(path(QStringLiteral("src/F%1").arg(i))));
    Running running(path(QStringLiteral("src")), 3);
    QTRY_COMPARE(running.count(Health::Kind::WatchLimit), 1);
    const Health limit = running.last(Health::Kind::WatchLimit);
    QCOMPARE(limit.watches, 3);
    QCOMPARE(limit.limit, qint64(3));
    QCOMPARE(running.count(Health::Kind::Watching), 0);
    QTRY_VERIFY(running.reported(path(QStringLiteral("src")))); // what it does watch still counts

    QVERIFY(QDir().mkpath(path(QStringLiteral("src/F5"))));
    // The initial root report plus the one for F5 being created.
    QTRY_VERIFY(running.batches().size() >= 2);
    // Meeting the limit again while adding F5 is not reported a second time.
    QCOMPARE(running.count(Health::Kind::WatchLimit), 1);
    QCOMPARE(running.watcher().watchCount(), 3);

    running.watcher().setWatchLimit(-1); // the limit is raised
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    // With no limit every folder is watched: src and F0 to F5 make seven.
    QCOMPARE(running.last(Health::Kind::Watching).watches, 7);
}

void TestInotifyTreeWatcher::overflowSetsTheWatchesUpAgain()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE(running.count(Health::Kind::Watching), 1);
    QTRY_VERIFY(!running.batches().isEmpty());
    running.forget();

    // The folders' creation is lost: only setting every watch up again finds them.
    running.watcher().dropNextEventsAsOverflow();
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/new/deep"))));
    // Setting every watch up again finds three folders: src, new and deep.
    QTRY_COMPARE(running.count(Health::Kind::Overflow), 1);
    QTRY_VERIFY(running.reported(path(QStringLiteral("src"))));
    QTRY_COMPARE(running.watcher().watchCount(), 3);
    QVERIFY(touch(path(QStringLiteral("src/new/deep/pic.jpg"))));
    QTRY_VERIFY(running.reported(path(QStringLiteral("src/new/deep"))));
}

void TestInotifyTreeWatcher::tenThousandFoldersAreAllWatched()
{
    useMemoryFolder();
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j)
            QVERIFY(QDir().mkpath(path(QStringLiteral("src/D%1/E%2").arg(i).arg(j))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE_WITH_TIMEOUT(running.count(Health::Kind::Watching), 1, 30000);
    // 1 root, 100 D folders and 100 × 100 E folders: 10101 watches.
    QCOMPARE(running.last(Health::Kind::Watching).watches, 1 + 100 + 10000);
}

// Setting the watches of a tree wider than the kernel's event queue up again
// must not itself overflow the queue, and so on for ever.
void TestInotifyTreeWatcher::overflowOnAWideTreeSetsUpOnce()
{
    useMemoryFolder();
    // If max_queued_events reads 16384, wide is 183, and the tree has 1 + 183 + 18300 = 18484
    // folders, more than the queue holds.
    const int queue = int(QString::fromLatin1(readProc("max_queued_events")).toInt());
    QVERIFY(queue > 0);
    const int wide = queue / 100 + 20; // folders of 100 subfolders each
    for (int i = 0; i < wide; ++i)
        for (int j = 0; j < 100; ++j)
            QVERIFY(QDir().mkpath(path(QStringLiteral("src/D%1/E%2").arg(i).arg(j))));
    Running running(path(QStringLiteral("src")));
    QTRY_COMPARE_WITH_TIMEOUT(running.count(Health::Kind::Watching), 1, 30000);
    QVERIFY(running.watcher().watchCount() > queue);
    QTRY_VERIFY(!running.batches().isEmpty());
    running.forget();

    running.watcher().dropNextEventsAsOverflow();
    QVERIFY(touch(path(QStringLiteral("src/D0/E0/pic.jpg"))));
    // Setting up after the overflow ends with a second Watching report.
    QTRY_COMPARE_WITH_TIMEOUT(running.count(Health::Kind::Watching), 2, 30000);
    QTRY_VERIFY(running.reported(path(QStringLiteral("src"))));
    // Exactly one overflow and two Watching reports show that setting up again did not overflow
    // the queue once more.
    QCOMPARE(running.count(Health::Kind::Overflow), 1);
    QCOMPARE(running.count(Health::Kind::Watching), 2);
}

void TestInotifyTreeWatcher::stopEndsTheLoopAtOnce_data()
{
    QTest::addColumn<bool>("rootExists");
    QTest::newRow("watching an idle folder") << true;
    QTest::newRow("waiting for the folder") << false;
}

// kSleepy keeps the loop from waking by itself, so run() returning soon can only come from stop().
// This holds both while watching and while waiting for the root. The destructor calls stop() a
// second time.
void TestInotifyTreeWatcher::stopEndsTheLoopAtOnce()
{
    QFETCH(bool, rootExists);
    if (rootExists)
        QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    Running running(path(QStringLiteral("src")), -1, kSleepy);
    QTRY_COMPARE(running.count(rootExists ? Health::Kind::Watching : Health::Kind::RootMissing), 1);
    running.watcher().stop();
    QTRY_VERIFY(running.ended());
    // Ending the loop drops every watch.
    QCOMPARE(running.watcher().watchCount(), 0);
}

ARDO_TEST_MAIN(TestInotifyTreeWatcher)
#include "tst_InotifyTreeWatcher.moc"
