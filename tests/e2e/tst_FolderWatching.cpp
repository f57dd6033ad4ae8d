// The folder watcher inside the whole cycle, against the stand-in services:
// an idle station with automatic rescans off and a scan interval of five
// minutes uploads new pictures only because the watcher saw them. Also what
// the watcher does when the kernel loses events, when it runs out of watches,
// and when the source folder is missing, goes away or is moved in the
// settings.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/FolderWatcher.h"
#include "engine/UploadCycle.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>

using namespace CycleNotifications;

namespace {
// What the watcher posted since the test began.
class WatcherRecord
{
public:
    // Observers append to fHealth under fMutex while the test reads it. Starts and item changes
    // are only counted, in atomics.
    WatcherRecord()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.addObserver(this, kWatcherHealth, [this](const Notification &n) {
            std::lock_guard locker(fMutex);
            fHealth << n.userInfo;
        });
        center.addObserver(this, kWatcherStarted, [this](const Notification &) { ++fStarted; });
        center.addObserver(this, kWatcherItemChanged, [this](const Notification &) { ++fChanged; });
    }
    // Removing every observer at destruction means each test's record sees only posts made during
    // its lifetime.
    ~WatcherRecord() { NotificationCenter::defaultCenter().removeObserver(this); }

    // Counts the health posts whose state equals the given one.
    int count(const QString &state) const
    {
        std::lock_guard locker(fMutex);
        int n = 0;
        for (const QVariantMap &h : fHealth)
            n += h.value(kWatcherState).toString() == state ? 1 : 0;
        return n;
    }
    // Searches from the newest post. With no match it returns an empty map, whose values then read
    // as 0 or empty.
    QVariantMap last(const QString &state) const
    {
        std::lock_guard locker(fMutex);
        for (auto it = fHealth.crbegin(); it != fHealth.crend(); ++it)
            if (it->value(kWatcherState).toString() == state)
                return *it;
        return {};
    }
    int started() const { return fStarted; }
    int changed() const { return fChanged; }

private:
    mutable std::mutex fMutex;
    QList<QVariantMap> fHealth;
    std::atomic<int> fStarted{0};
    std::atomic<int> fChanged{0};
};
} // namespace

// fService is started once and shared, so its receive counts build up across tests; fHarness is
// quit in cleanup after every slot.
class TestFolderWatching : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pictureInANewFolderNeedsNoTimer_data();
    void pictureInANewFolderNeedsNoTimer();
    void tenPicturesCopiedAtOnce();
    void lostEventsScanTheWholeFolder();
    void outOfWatchesTheTimerCarriesOn();
    void sourceFolderThatComesLaterIsWatched_data();
    void sourceFolderThatComesLaterIsWatched();
    void movingTheSourceFolderMovesTheWatch();

private:
    std::unique_ptr<EventFolder> makeEvent();
    // Watcher-only preferences: no automatic rescans, a five-minute timer.
    static QVariantMap watcherOnly(const EventFolder &event);
    // A tagged picture made outside the source folder, ready to be moved in.
    QString pictureAside(const QString &name);
    // Renaming within fDir is atomic, so the watcher sees a complete file appear rather than one
    // being written.
    bool dropInto(const QString &folder, const QString &name);
    bool inMirror(const EventFolder &event, const QString &relPath) const;
    static bool passesSettle();

    QTemporaryDir fDir;
    std::unique_ptr<StandInService> fService;
    CycleHarness fHarness;
    // fEvents numbers event folders and the tree, lost and back folders, so every slot and data
    // row gets fresh paths.
    int fEvents = 0;
    // Each aside picture takes the next index from 101 on, giving it its own folder and content.
    int fPictureIndex = 100;
};

void TestFolderWatching::initTestCase()
{
    fService = std::make_unique<StandInService>(fDir.filePath(QStringLiteral("standin")));
    QVERIFY2(fService->start(), qPrintable(fService->error()));
    QString error;
    QVERIFY2(StandInService::useBundleFor(fService->port(), fDir.filePath(QStringLiteral("Test.bundle")), &error),
             qPrintable(error));
}

void TestFolderWatching::cleanup()
{
    fHarness.quit();
    // The watcher thread ended with the controller.
    QCOMPARE(ThreadRegistry::shared().running(), 0);
    // On a failure, prints the status lines and the last 3000 characters of the service log.
    if (QTest::currentTestFailed())
        qInfo().noquote() << "status lines:\n" << fHarness.transcript() << "\nstand-in:\n" << fService->log().right(3000);
}

std::unique_ptr<EventFolder> TestFolderWatching::makeEvent()
{
    // Returns null after logging the error when the folder cannot be created, which the callers'
    // QVERIFY(event) catches.
    auto event = std::make_unique<EventFolder>(fDir.filePath(QStringLiteral("event%1").arg(++fEvents)));
    if (event->create())
        return event;
    qWarning().noquote() << event->error();
    return nullptr;
}

QVariantMap TestFolderWatching::watcherOnly(const EventFolder &event)
{
    // Returned by value, so callers can change keys, as the out-of-watches and later-source-folder
    // tests do.
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefAutoSynchronize"), false);
    prefs.insert(QStringLiteral("prefSecondsBetweenScans"), 300.0);
    return prefs;
}

QString TestFolderWatching::pictureAside(const QString &name)
{
    // The aside/<index>/ folder keeps pictures with the same name from colliding.
    const QString path = fDir.filePath(QStringLiteral("aside/%1/%2").arg(++fPictureIndex).arg(name));
    EventFolder maker(fDir.path());
    if (!maker.makeJpeg(path, EventFolder::metadataFor(name, fPictureIndex), fPictureIndex)) {
        qWarning().noquote() << maker.error();
        return QString();
    }
    return path;
}

// As the capture software does: written aside, renamed into place.
bool TestFolderWatching::dropInto(const QString &folder, const QString &name)
{
    const QString aside = pictureAside(name);
    // Short-circuits: no folder is made when the picture failed, and the result is false on any
    // failure.
    return !aside.isEmpty() && QDir().mkpath(folder) && QFile::rename(aside, folder + QLatin1Char('/') + name);
}

// No pass for longer than a batch can be held back (3 s), within 30 s.
bool TestFolderWatching::passesSettle()
{
    const CycleFlags &flags = CycleFlags::shared();
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    // Polls every 100 ms. A new pass, a running scan or an upload restarts the quiet timer. For
    // example, passes at 0 s and 2 s give true at about 5.5 s at the earliest; if quiet never
    // lasts 3.5 s, false comes after 30 s.
    int passes = flags.masterCount();
    while (total.elapsed() < 30000) {
        QTest::qWait(100);
        if (int(flags.masterCount()) != passes || flags.isScanning() || flags.startedUploadProcess()) {
            passes = flags.masterCount();
            quiet.restart();
        } else if (quiet.elapsed() >= 3500) {
            return true;
        }
    }
    return false;
}

bool TestFolderWatching::inMirror(const EventFolder &event, const QString &relPath) const
{
    // A picture counts only once it is in the mirror and gone from the source, so a copy still
    // being moved does not count.
    return QFileInfo::exists(event.mirrorPath(relPath)) && !QFileInfo::exists(event.sourcePath(relPath));
}

void TestFolderWatching::pictureInANewFolderNeedsNoTimer_data()
{
    QTest::addColumn<bool>("movedIn");
    QTest::newRow("deep folder created after the start") << false;
    QTest::newRow("folder tree moved in after the start") << true;
}

void TestFolderWatching::pictureInANewFolderNeedsNoTimer()
{
    QFETCH(bool, movedIn);
    // The rows use NEW_0001/0002 and NEW_0003/0004, because the shared service's counts would
    // otherwise show 2.
    const QString first = QStringLiteral("NEW_%1.jpg").arg(movedIn ? 1 : 3, 4, 10, QLatin1Char('0'));
    const QString second = QStringLiteral("NEW_%1.jpg").arg(movedIn ? 2 : 4, 4, 10, QLatin1Char('0'));
    const auto event = makeEvent();
    QVERIFY(event);
    CycleHarness::usePreferences(watcherOnly(*event));
    WatcherRecord watcher;
    fHarness.launch()->startNow();
    // Changes are made only after the first Watching post, so the root watch is in place.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatching), 1, 10000);

    const QString deep = QStringLiteral("Smith/Day1/Cam2/Card7");
    // Moving a built tree in makes one event for the whole subtree; creating in place makes four
    // nested folders one by one.
    if (movedIn) {
        const QString tree = fDir.filePath(QStringLiteral("tree%1").arg(fEvents));
        QVERIFY(dropInto(tree + QStringLiteral("/Day1/Cam2/Card7"), first));
        QVERIFY(QDir().rename(tree, event->sourcePath(QStringLiteral("Smith"))));
    } else {
        QVERIFY(QDir().mkpath(event->sourcePath(deep)));
        QVERIFY(dropInto(event->sourcePath(deep), first));
    }
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, deep + QLatin1Char('/') + first), 15000);

    // The new folders are watched from now on.
    QVERIFY(passesSettle());
    // With the timer five minutes away, only a watch on the new deep folder can bring the second
    // picture in time.
    QVERIFY(dropInto(event->sourcePath(deep), second));
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, deep + QLatin1Char('/') + second), 15000);
    QCOMPARE(fService->timesReceived(first), 1);
    QCOMPARE(fService->timesReceived(second), 1);
}

void TestFolderWatching::tenPicturesCopiedAtOnce()
{
    const auto event = makeEvent();
    QVERIFY(event);
    QVERIFY(QDir().mkpath(event->sourcePath(QStringLiteral("Smith"))));
    QVERIFY(QDir().mkpath(event->sourcePath(QStringLiteral("Jones"))));
    CycleHarness::usePreferences(watcherOnly(*event));
    WatcherRecord watcher;
    fHarness.launch()->startNow();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatching), 1, 10000);

    QStringList asides, relPaths;
    for (int i = 1; i <= 10; ++i) {
        const QString name = QStringLiteral("TEN_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        asides << pictureAside(name);
        relPaths << (i % 2 ? QStringLiteral("Smith/") : QStringLiteral("Jones/")) + name;
    }
    // Copying, not renaming, writes ten files into two watched folders in quick succession; odd
    // numbers go to Smith and even ones to Jones.
    for (int i = 0; i < 10; ++i)
        QVERIFY(QFile::copy(asides.at(i), event->sourcePath(relPaths.at(i))));

    for (const QString &relPath : relPaths)
        QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, relPath), 30000);
    for (const QString &relPath : relPaths)
        QCOMPARE(fService->timesReceived(relPath.section(QLatin1Char('/'), -1)), 1);
    QCOMPARE(fHarness.outcomes(), 10);

    // The station's own moves out of the source folder are changes too; they
    // must die down, not feed one pass after another.
    QVERIFY2(passesSettle(), "the passes never stopped");
    // The pass and change counts are only logged, not checked.
    qInfo("10 pictures: %d passes, %d WatcherItemChanged", int(CycleFlags::shared().masterCount()), watcher.changed());
    QCOMPARE(watcher.started(), 1); // every idle pass asked; one watcher
}

void TestFolderWatching::lostEventsScanTheWholeFolder()
{
    const auto event = makeEvent();
    QVERIFY(event);
    CycleHarness::usePreferences(watcherOnly(*event));
    WatcherRecord watcher;
    fHarness.launch()->startNow();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatching), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(fHarness.idleEndings() >= 2, 10000); // the pass after setting up
    // The lost event is arranged only while no scan is running.
    QTRY_VERIFY(!CycleFlags::shared().isScanning());

    // The one event that tells of the new folder is lost.
    fHarness.cycle()->folderWatcher().dropNextEventsAsOverflow();
    const QString tree = fDir.filePath(QStringLiteral("lost%1").arg(fEvents));
    QVERIFY(dropInto(tree + QStringLiteral("/Deep"), QStringLiteral("LOST_0001.jpg")));
    QVERIFY(QDir().rename(tree, event->sourcePath(QStringLiteral("Late"))));
    // Exactly one overflow post must follow. The picture then arrives through a scan of the whole
    // folder, not through a watch event.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherOverflow), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("Late/Deep/LOST_0001.jpg")), 15000);

    // Its folders were found when the watches were set up again.
    QTRY_VERIFY_WITH_TIMEOUT(!CycleFlags::shared().startedUploadProcess() && !CycleFlags::shared().isScanning(), 10000);
    // With the timer five minutes away, this second picture can only come through a watch on
    // Late/Deep.
    QVERIFY(dropInto(event->sourcePath(QStringLiteral("Late/Deep")), QStringLiteral("LOST_0002.jpg")));
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("Late/Deep/LOST_0002.jpg")), 15000);
}

void TestFolderWatching::outOfWatchesTheTimerCarriesOn()
{
    const auto event = makeEvent();
    QVERIFY(event);
    // With the limit set to one watch, A, B and C get none.
    for (const QString &folder : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        QVERIFY(QDir().mkpath(event->sourcePath(folder)));
    QVariantMap prefs = watcherOnly(*event);
    // Two seconds, so the timer finds the unwatched picture well inside 15 s.
    prefs.insert(QStringLiteral("prefSecondsBetweenScans"), 2.0);
    CycleHarness::usePreferences(prefs);
    WatcherRecord watcher;
    fHarness.launch();
    // The limit is set between launch and startNow, before any watch exists.
    fHarness.cycle()->folderWatcher().setWatchLimit(1); // the source folder alone
    fHarness.controller()->startNow();

    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatchLimit), 1, 10000);
    QCOMPARE(watcher.last(kWatcherWatchLimit).value(kWatcherWatches).toInt(), 1);
    // The limit is shown in kernel sysctl form and marked as an error.
    const auto shown = fHarness.callbackLine(QStringLiteral("fs.inotify.max_user_watches = 1"));
    QVERIFY(shown.has_value());
    QVERIFY(shown->isError);
    // Every waiting line keeps saying so, in red.
    QTRY_VERIFY(fHarness.callbackLine(QStringLiteral("Next Auto-Synchronize Trigger Date")).has_value());
    // Read again once present, because the first check only waited for the line to appear.
    const auto waiting = fHarness.callbackLine(QStringLiteral("Next Auto-Synchronize Trigger Date"));
    QVERIFY2(waiting->text.contains(QStringLiteral("out of inotify watches")), qPrintable(waiting->text));
    QVERIFY(waiting->isError);

    // A folder without a watch: only the timer finds the picture, although
    // automatic rescans are off.
    QTRY_VERIFY_WITH_TIMEOUT(fHarness.idleEndings() >= 2 && !CycleFlags::shared().isScanning(), 10000);
    QVERIFY(dropInto(event->sourcePath(QStringLiteral("B")), QStringLiteral("UNSEEN_0001.jpg")));
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("B/UNSEEN_0001.jpg")), 15000);
    QCOMPARE(fService->timesReceived(QStringLiteral("UNSEEN_0001.jpg")), 1);
}

void TestFolderWatching::sourceFolderThatComesLaterIsWatched_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("missing at launch") << QStringLiteral("missing");
    QTest::newRow("deleted while watched") << QStringLiteral("deleted");
    QTest::newRow("moved away while watched") << QStringLiteral("moved");
}

void TestFolderWatching::sourceFolderThatComesLaterIsWatched()
{
    QFETCH(QString, how);
    const auto event = makeEvent();
    QVERIFY(event);
    QVariantMap prefs = watcherOnly(*event);
    // With the timer on but 300 s away, the recovery within 10 s must come from the watcher.
    prefs.insert(QStringLiteral("prefAutoSynchronize"), true); // the timer is on, but five minutes away
    CycleHarness::usePreferences(prefs);
    WatcherRecord watcher;
    const QString away = event->root() + QStringLiteral("/Away");
    if (how == QLatin1String("missing")) {
        QVERIFY(QDir(event->source()).removeRecursively());
        // startNow returns false when the source folder is missing. The watcher reports it, and
        // the retrigger timer is armed.
        QVERIFY(!fHarness.launch()->startNow());
        QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherFolderMissing), 1, 10000);
        QTRY_VERIFY(fHarness.cycle()->isRetriggerTimerArmed());
    } else {
        fHarness.launch()->startNow();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatching), 1, 10000);
        if (how == QLatin1String("moved"))
            QVERIFY(QDir().rename(event->source(), away));
        else
            QVERIFY(QDir(event->source()).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherFolderGone), 1, 10000);
        // Losing the folder while it is watched shows an error status line naming it.
        const auto shown = fHarness.callbackLine(QStringLiteral("Folder watcher: the source folder ["));
        QVERIFY(shown.has_value());
        QVERIFY(shown->isError);
    }

    // The folder comes back with a picture in it.
    const QString back = how == QLatin1String("moved") ? away : fDir.filePath(QStringLiteral("back%1").arg(fEvents));
    // Names differ per row, because the service is shared across rows.
    const QString name = QStringLiteral("BACK_%1.jpg").arg(how);
    QVERIFY(dropInto(back + QStringLiteral("/Smith"), name));
    QVERIFY(QDir().rename(back, event->source()));
    // The watcher must report two watches for the returned tree, the source folder and its Smith
    // folder.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.count(kWatcherWatching) >= 1 && watcher.last(kWatcherWatching).value(kWatcherWatches).toInt() == 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("Smith/") + name), 15000);
    QCOMPARE(fService->timesReceived(name), 1);
}

void TestFolderWatching::movingTheSourceFolderMovesTheWatch()
{
    const auto event = makeEvent();
    QVERIFY(event);
    CycleHarness::usePreferences(watcherOnly(*event));
    WatcherRecord watcher;
    fHarness.launch()->startNow();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatching), 1, 10000);

    const QString second = event->root() + QStringLiteral("/Second");
    QVERIFY(QDir().mkpath(second + QStringLiteral("/Smith")));
    // Changing the preference while the cycle runs must bring a second Watching post, naming the
    // new folder.
    PreferenceStore::standard().setValue(QStringLiteral("prefLocalSourceUploadFolder"), second);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.count(kWatcherWatching), 2, 10000);
    QCOMPARE(watcher.last(kWatcherWatching).value(kWatcherFolder).toString(), second);

    QVERIFY(dropInto(second + QStringLiteral("/Smith"), QStringLiteral("MOVED_0001.jpg")));
    // The picture leaves the new source folder and lands in the event's mirror under its relative
    // path.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(event->mirrorPath(QStringLiteral("Smith/MOVED_0001.jpg"))), 15000);
    QVERIFY(!QFileInfo::exists(second + QStringLiteral("/Smith/MOVED_0001.jpg")));
    QCOMPARE(fService->timesReceived(QStringLiteral("MOVED_0001.jpg")), 1);
}

ARDO_TEST_MAIN(TestFolderWatching)
#include "tst_FolderWatching.moc"
