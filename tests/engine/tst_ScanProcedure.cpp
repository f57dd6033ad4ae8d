/*
 * Drives FolderScanner against a RecordingHost and reads what it produces in two ways. One is the
 * host's recorded calls. The other is the kPrepareUploadStart, kCleanUpAfterCompleteLoop,
 * kStatusInfo and kScanPassEnded notifications, which observers copy into fPosts under a mutex
 * because they arrive on the scan's thread. CycleFlags is shared by every scan, so init resets it,
 * and tests check isScanning, masterCount and needsToRescan afterwards. Scans start from a posted
 * kScanFolder once startObserving was called, or from scanFolderOnMainThread called directly, even
 * from test threads. BadItemMover is tested on its own against the fixture folders.
 */
#include "support/ScanFixtures.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "engine/BadItemMover.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/FolderScanner.h"
#include "engine/QuietScanHost.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <atomic>
#include <latch>
#include <mutex>
#include <semaphore>
#include <thread>

namespace K = UploadItemInfoKeys;

namespace {

// Records what the scan asks of the cycle. With the gate armed, the first
// status-line call waits until the test opens it, holding that scan inside
// its pass.
class RecordingHost : public QuietScanHost
{
public:
    RecordingHost() : QuietScanHost(QStringLiteral("studio"), QStringLiteral("pw"), QStringLiteral("Gala")) {}
    void ibUpdateFTPCallbackStatusTextField(const QString &text, bool isError) override
    {
        // testAndSetOrdered lets only the first call after armGate, from whichever thread, clear
        // the flag and wait. It marks itself at the gate so the test can see the scan is held,
        // then blocks until openGate releases the semaphore. The call is recorded only after the
        // gate opens.
        if (fGated.testAndSetOrdered(1, 0)) {
            fAtGate.storeRelease(1);
            fGate.acquire();
        }
        add(QStringLiteral("callback:") + text + (isError ? QStringLiteral(" (red)") : QString()));
    }
    void ibUpdateUploadStatusTextField(const QString &text) override { add(QStringLiteral("upload:") + text); }
    void ibUpdateFileNameField(const QString &text) override { add(QStringLiteral("file:") + text); }
    void doWatchFolderInThread(const QString &folder) override { add(QStringLiteral("watch:") + folder); }
    void doSetupRetriggerTimerOnMainThread() override { add(QStringLiteral("retrigger")); }
    void doSetupRetriggerTimerOnMainThread(const QVariantMap &request) override
    {
        // section keeps the first two lines of the message; a three-line message loses its third.
        add(QStringLiteral("retrigger:") + request.value(CycleNotifications::kMessage).toString().section(QLatin1Char('\n'), 0, 1)
            + (request.value(CycleNotifications::kMesgIsError).toBool() ? QStringLiteral(" (red)") : QString()));
    }
    void openFileOnMainThread() override { add(QStringLiteral("openFile")); }

    // Returns a copy under the lock, since scans on other threads may still be adding.
    QStringList calls() const
    {
        std::lock_guard locker(fMutex);
        return fCalls;
    }
    void armGate() { fGated.storeRelease(1); }
    void openGate() { fGate.release(); }
    bool atGate() const { return fAtGate.loadAcquire() == 1; }

private:
    void add(const QString &call)
    {
        std::lock_guard locker(fMutex);
        fCalls << call;
    }
    // mutable so that the const calls() can lock it.
    mutable std::mutex fMutex;
    QStringList fCalls;
    QAtomicInt fGated{0};
    QAtomicInt fAtGate{0};
    // Starts at zero, so acquire blocks until the first openGate.
    std::binary_semaphore fGate{0};
};

} // namespace

// Each test gets a fresh host, scanner and set of recorded notifications from init.
class TestScanProcedure : public QObject, public ScanFixtures
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readyPictureIsPrepared();
    void idleEndingWhenNothingIsReady();
    void scanIsRefused_data();
    void scanIsRefused();
    void twoScansAtOnceRunOnce();
    void emptyEventNameUploads();
    void passEndingChangedPictureKeepsItsMark();
    void badNameGoesToTheProblemFolder();
    void preparationEndsQuietly();
    void badItemMover_data();
    void badItemMover();
    void badItemMoverSettlesNameClash();

private:
    QVariantMap request() const;
    // One list per observed notification, filled in arrival order.
    struct Posts {
        QList<Notification> prepared, idle, status, ended;
    };
    void observe();

    // fScanner is built on *fHost; members are destroyed in reverse order, so the scanner is
    // destroyed before the host it was given.
    std::unique_ptr<RecordingHost> fHost;
    std::unique_ptr<FolderScanner> fScanner;
    // The observers run on the scan's thread: what they record is read
    // through the lock, as a copy.
    Posts posts()
    {
        std::lock_guard locker(fPostsMutex);
        return fPosts;
    }
    std::mutex fPostsMutex;
    Posts fPosts;
};

void TestScanProcedure::init()
{
    // CycleFlags::shared() keeps its state across tests, so it is reset before each one.
    CycleFlags::shared().reset();
    resetFolders();
    PreferenceStore::standard().setValue(PrefKey::prefSortSourceFolderTag, 1);
    fHost = std::make_unique<RecordingHost>();
    fScanner = std::make_unique<FolderScanner>(*fHost);
    // Cleared before observe, so no record from the previous test survives.
    fPosts = {};
    observe();
}

void TestScanProcedure::cleanup()
{
    fScanner.reset(); // waits for its scans
    // Removing this observer drops all four registrations made in observe, after the scanner is
    // already gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TestScanProcedure::observe()
{
    // keep turns a pointer to one of Posts' lists into an observer that appends each note to that
    // list under the lock; the four registrations below differ only in the list they fill.
    auto keep = [this](QList<Notification> Posts::*list) {
        return [this, list](const Notification &note) {
            std::lock_guard locker(fPostsMutex);
            (fPosts.*list) << note;
        };
    };
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, CycleNotifications::kPrepareUploadStart, keep(&Posts::prepared));
    center.addObserver(this, CycleNotifications::kCleanUpAfterCompleteLoop, keep(&Posts::idle));
    center.addObserver(this, CycleNotifications::kStatusInfo, keep(&Posts::status));
    center.addObserver(this, CycleNotifications::kScanPassEnded, keep(&Posts::ended));
}

QVariantMap TestScanProcedure::request() const
{
    // The httpError from the last upload rides along: the prepared note must drop it, while the
    // idle note must pass the request on unchanged.
    return {{QString(K::kLocalRootFolder), root()},
            {QString(K::kLocalMirrorFolder), tempPath() + QStringLiteral("/Mirror")},
            {QString(K::kUserEnteredEventName), QStringLiteral("Gala")},
            {QString(K::kHttpError), QStringLiteral("from the last upload")}};
}

// Two ready pictures: IMG_1.jpg is prepared, the pass ends without an idle note, masterCount
// becomes 1, and the status note reports both pictures as remaining.
void TestScanProcedure::readyPictureIsPrepared()
{
    write(QStringLiteral("/Smith/IMG_1.jpg"), readyJpeg());
    write(QStringLiteral("/Smith/IMG_2.jpg"), readyJpeg());
    // Only after startObserving does the posted kScanFolder reach the scanner; results arrive on
    // another thread, hence the QTRY waits.
    fScanner->startObserving();
    NotificationCenter::defaultCenter().post(CycleNotifications::kScanFolder, request());
    QTRY_COMPARE(posts().prepared.size(), 1);
    const Notification note = posts().prepared.first();
    QCOMPARE(note.sender, static_cast<const void *>(fHost.get()));
    QCOMPARE(note.userInfo.value(K::kLocalItem).toString(), QStringLiteral("/Smith/IMG_1.jpg"));
    QCOMPARE(note.userInfo.value(K::kEdClientName).toString(), QStringLiteral("IMG_1"));
    QVERIFY(!note.userInfo.contains(K::kHttpError));
    QTRY_VERIFY(!CycleFlags::shared().isScanning());
    QCOMPARE(fHost->calls(), QStringList{QStringLiteral("callback:")});
    QVERIFY(posts().idle.isEmpty());
    QCOMPARE(CycleFlags::shared().masterCount(), quint16(1));
    // The badge learns how many pictures wait, on the main thread.
    QTRY_COMPARE(posts().status.size(), 1);
    QCOMPARE(posts().status.first().userInfo.value(CycleNotifications::kCountRemainingKey).toString(), QStringLiteral("2"));
}

void TestScanProcedure::idleEndingWhenNothingIsReady()
{
    write(QStringLiteral("/Smith/plain.jpg"), readyJpeg().left(100)); // still being copied in
    const QVariantMap info = request();
    // A direct call with no sender runs the pass on this thread, so its results can be checked
    // without waiting.
    fScanner->scanFolderOnMainThread({CycleNotifications::kScanFolder, nullptr, info});
    // The timer's line says why the picture waits.
    QCOMPARE(fHost->calls(), (QStringList{QStringLiteral("callback:"), QStringLiteral("upload:Done With Iteration..."),
                                          QStringLiteral("callback:Waiting For New Images...."),
                                          QStringLiteral("watch:") + root(),
                                          QStringLiteral("retrigger:Waiting For New Images....\n1 picture(s) not ready "
                                                         "yet; first: [/Smith/plain.jpg] has not reached its "
                                                         "end-of-image marker yet")}));
    QCOMPARE(posts().idle.size(), 1);
    QCOMPARE(posts().ended.size(), 1);
    // The ended note counts the one picture still left.
    QCOMPARE(posts().ended.first().userInfo.value(CycleNotifications::kPassPicturesLeft).toInt(), 1);
    QCOMPARE(posts().idle.first().userInfo, info); // the request as it came, "httpError" included
    QVERIFY(posts().prepared.isEmpty());
    QVERIFY(!CycleFlags::shared().isScanning());
}

// Situations 0 to 3 match the row names in order; calls is the exact list of host calls expected.
void TestScanProcedure::scanIsRefused_data()
{
    QTest::addColumn<int>("situation");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("upload in progress") << 0 << QStringList{};
    QTest::newRow("halted") << 1 << QStringList{QStringLiteral("callback:Process Halted... Click Resume If You Wish To Continue...")};
    QTest::newRow("no request") << 2 << QStringList{QStringLiteral("callback:BAD Internal ERROR!!!!! No Info To Start Scan of Folder... (red)")};
    // No event name at all (an empty one is a name): said in red, and the
    // timer stays armed so that setting one wakes the station.
    QTest::newRow("no event name") << 3 << QStringList{
        QStringLiteral("retrigger:Unable to determine userEnteredEventName to start the enumeration process...\n"
                       "Nothing is uploaded until it is set; the station then starts by itself. (red)")};
}

// Every refusal leaves no prepared or idle note and masterCount at 0; only the missing event name
// also posts the pass-ended note.
void TestScanProcedure::scanIsRefused()
{
    QFETCH(int, situation);
    QFETCH(QStringList, calls);
    write(QStringLiteral("/Smith/IMG_1.jpg"), readyJpeg());
    QVariantMap info = request();
    if (situation == 0)
        CycleFlags::shared().setStartedUploadProcess(true);
    if (situation == 1)
        CycleFlags::shared().setDidHaltProcess(true);
    // An empty map is the "no request" row.
    if (situation == 2)
        info.clear();
    if (situation == 3)
        info.remove(K::kUserEnteredEventName);
    fScanner->scanFolderOnMainThread({CycleNotifications::kScanFolder, nullptr, info});
    QCOMPARE(fHost->calls(), calls);
    QVERIFY(posts().prepared.isEmpty() && posts().idle.isEmpty());
    QCOMPARE(posts().ended.size(), situation == 3 ? 1 : 0);
    QVERIFY(!CycleFlags::shared().isScanning());
    QCOMPARE(CycleFlags::shared().masterCount(), quint16(0));
}

// The latch releases both threads together. The armed gate holds whichever scan enters first at
// its first status call, so the other finds a scan running and can only raise the rescan counter
// to 1.
void TestScanProcedure::twoScansAtOnceRunOnce()
{
    write(QStringLiteral("/Smith/IMG_1.jpg"), readyJpeg());
    fHost->armGate();
    const Notification note{CycleNotifications::kScanFolder, nullptr, request()};
    std::latch start(2);
    auto scan = [&] {
        start.arrive_and_wait();
        fScanner->scanFolderOnMainThread(note);
    };
    std::thread first(scan), second(scan);
    // One scan holds the pass; the other only asks for a rescan.
    QTRY_COMPARE(CycleFlags::shared().needsToRescan(), 1);
    QVERIFY(CycleFlags::shared().isScanning());
    // Opening the gate lets the held pass finish; only one item is prepared and masterCount ends
    // at 1.
    fHost->openGate();
    first.join();
    second.join();
    QCOMPARE(posts().prepared.size(), 1);
    QCOMPARE(CycleFlags::shared().masterCount(), quint16(1));
    // The running scan serves the request with one fresh pass.
    QCOMPARE(fHost->calls(), (QStringList{QStringLiteral("callback:"), QStringLiteral("openFile")}));
    QVERIFY(!CycleFlags::shared().isScanning());
}

void TestScanProcedure::emptyEventNameUploads()
{
    write(QStringLiteral("/Smith/IMG_1.jpg"), readyJpeg());
    QVariantMap info = request();
    // An empty event name, unlike a missing one, lets the scan go on; the prepared note then
    // carries no kEdEventName.
    info.insert(K::kUserEnteredEventName, QString());
    fScanner->scanFolderOnMainThread({CycleNotifications::kScanFolder, nullptr, info});
    QCOMPARE(posts().prepared.size(), 1);
    QVERIFY(!posts().prepared.first().userInfo.contains(K::kEdEventName));
}

void TestScanProcedure::passEndingChangedPictureKeepsItsMark()
{
    // The chosen picture loses its metadata while it is examined. Until the
    // pass gives up its mark in one step, a scan asked for at that moment
    // must only raise the rescan counter, not run beside it.
    write(QStringLiteral("/Smith/IMG_1.jpg"), readyJpeg());
    fHost->armGate();
    QImage plain(8, 8, QImage::Format_RGB32);
    plain.fill(Qt::white);
    std::atomic<bool> ran{false};
    std::atomic<bool> markHeld{false};
    const Notification note{CycleNotifications::kScanFolder, nullptr, request()};
    // Runs just before the first scan gives up its mark. exchange makes it act once; it records
    // whether the mark is still held, then asks for a scan from inside, which must only raise the
    // rescan counter.
    fScanner->setBeforeEndScanHook([&] {
        if (ran.exchange(true))
            return;
        markHeld = CycleFlags::shared().isScanning();
        fScanner->scanFolderOnMainThread(note); // the scan that comes in between
    });
    std::thread first([&] { fScanner->scanFolderOnMainThread(note); });
    QTRY_VERIFY(fHost->atGate()); // held after the choice, before the second look
    // The scan is held between choosing IMG_1.jpg and looking at it again; meanwhile the file is
    // replaced by a picture without metadata.
    QVERIFY(plain.save(root() + QStringLiteral("/Smith/IMG_1.jpg"), "JPG")); // rewritten without metadata
    fHost->openGate();
    first.join();
    QVERIFY(ran);
    QVERIFY(markHeld);
    QCOMPARE(CycleFlags::shared().masterCount(), quint16(1));
    // Nothing is prepared from the changed picture.
    QVERIFY(posts().prepared.isEmpty());
    QCOMPARE(fHost->calls().count(QStringLiteral("openFile")), 1); // one fresh pass, asked for by the pass itself
    QVERIFY(!CycleFlags::shared().isScanning());
}

// bad#1.jpg is aged and has a muxed movie beside it. The scan moves both to Problem Folder/Smith/
// under the temp path and prepares good.jpg instead.
void TestScanProcedure::badNameGoesToTheProblemFolder()
{
    write(QStringLiteral("/Smith/bad#1.jpg"), readyJpeg());
    age(QStringLiteral("/Smith/bad#1.jpg"), 60);
    write(QStringLiteral("/Smith/bad#1_muxed.mov"), "movie");
    write(QStringLiteral("/Smith/good.jpg"), readyJpeg());
    fScanner->scanFolderOnMainThread({CycleNotifications::kScanFolder, nullptr, request()});
    const QString problem = tempPath() + QStringLiteral("/Problem Folder/Smith/");
    QVERIFY(QFile::exists(problem + QStringLiteral("bad#1.jpg")));
    QVERIFY(QFile::exists(problem + QStringLiteral("bad#1_muxed.mov")));
    QVERIFY(!QFile::exists(root() + QStringLiteral("/Smith/bad#1.jpg")));
    QCOMPARE(posts().prepared.size(), 1);
    QCOMPARE(posts().prepared.first().userInfo.value(K::kLocalItem).toString(), QStringLiteral("/Smith/good.jpg"));

    // A dry run only reports it.
    write(QStringLiteral("/Smith/bad#2.jpg"), readyJpeg());
    age(QStringLiteral("/Smith/bad#2.jpg"), 60);
    // In dry-run mode getNextItemInList still finds an item, but the bad name is only collected in
    // badNamesSeen and the file stays.
    fScanner->setDryRun(true);
    QVERIFY(fScanner->getNextItemInList(request()).has_value());
    QCOMPARE(fScanner->badNamesSeen(), QStringList{QStringLiteral("/Smith/bad#2.jpg")});
    QVERIFY(QFile::exists(root() + QStringLiteral("/Smith/bad#2.jpg")));
}

void TestScanProcedure::preparationEndsQuietly()
{
    // Metadata gone since the picture was chosen: look again, no status change.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    // write gives the path of an empty file, which save replaces with a white 8×8 JPEG without
    // metadata.
    QVERIFY(image.save(write(QStringLiteral("/Smith/plain.jpg"), QByteArray()), "JPG"));
    QVariantMap info = request();
    QCOMPARE(fScanner->prepareItem(info, QStringLiteral("/Smith/plain.jpg")).kind,
             FolderScanner::Preparation::Kind::ChangedUnderScan);
    // A picture that vanished: nothing ready.
    PreferenceStore::standard().setValue(PrefKey::prefAllowNonArdoImagesToBeUploaded, true);
    QCOMPARE(fScanner->prepareItem(info, QStringLiteral("/Smith/gone.jpg")).kind,
             FolderScanner::Preparation::Kind::NothingReady);
    // prepareItem makes no host calls in either case.
    QVERIFY(fHost->calls().isEmpty());
}

// item is the relative path, empty meaning the record has no item; withRoot adds the root folder;
// intermediate is passed as moveItemToBadFolder's second argument; moved is the expected result.
void TestScanProcedure::badItemMover_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("withRoot");
    QTest::addColumn<bool>("intermediate");
    QTest::addColumn<bool>("moved");
    QTest::newRow("deep item, whole folder chain") << QStringLiteral("/Day1/Smith/p.jpg") << true << true << true;
    QTest::newRow("one level") << QStringLiteral("/Smith/p.jpg") << true << false << true;
    QTest::newRow("no item") << QString() << true << false << false;
    QTest::newRow("no root") << QStringLiteral("/Smith/p.jpg") << false << false << false;
}

void TestScanProcedure::badItemMover()
{
    QFETCH(QString, item);
    QFETCH(bool, withRoot);
    QFETCH(bool, intermediate);
    QFETCH(bool, moved);
    // Files are written even when the record lacks the item, so the test shows that nothing moves
    // then.
    const QString itemPath = item.isEmpty() ? QStringLiteral("/Smith/p.jpg") : item;
    write(itemPath, readyJpeg());
    // chopped(4) drops ".jpg": "/Smith/p.jpg" gives "/Smith/p_muxed.mov", the companion that must
    // move with the picture.
    write(itemPath.chopped(4) + QStringLiteral("_muxed.mov"), "movie");
    QVariantMap record;
    if (!item.isEmpty())
        record.insert(K::kLocalItem, item);
    if (withRoot)
        record.insert(K::kLocalRootFolder, root());
    QCOMPARE(BadItemMover::moveItemToBadFolder(record, intermediate), moved);
    const QString problem = tempPath() + QStringLiteral("/Problem Folder");
    // In both moved rows the picture keeps its relative path under Problem Folder, whatever
    // intermediate is.
    QCOMPARE(QFile::exists(problem + itemPath), moved);
    QCOMPARE(QFile::exists(problem + itemPath.chopped(4) + QStringLiteral("_muxed.mov")), moved);
    QCOMPARE(QFile::exists(root() + itemPath), !moved);
}

void TestScanProcedure::badItemMoverSettlesNameClash()
{
    // A refused picture must leave the source folder even when the problem
    // folder already holds its name; nothing may be overwritten or lost.
    const QString problem = tempPath() + QStringLiteral("/Problem Folder");
    const QByteArray picture = readyJpeg();
    write(QStringLiteral("/Smith/same.jpg"), picture);
    write(QStringLiteral("/Smith/other.jpg"), picture);
    write(QStringLiteral("/Smith/other_muxed.mov"), "new movie");
    QDir().mkpath(problem + QStringLiteral("/Smith"));
    // An identical same.jpg already waits in the problem folder, and different, older files hold
    // the names other.jpg and other_muxed.mov.
    QFile::copy(root() + QStringLiteral("/Smith/same.jpg"), problem + QStringLiteral("/Smith/same.jpg"));
    for (const QString &name : {QStringLiteral("other.jpg"), QStringLiteral("other_muxed.mov")}) {
        QFile old(problem + QStringLiteral("/Smith/") + name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, different file");
    }

    // same.jpg must still leave the source even though its twin is already there.
    QVERIFY(BadItemMover::moveItemToBadFolder({{K::kLocalItem, QStringLiteral("/Smith/same.jpg")}, {K::kLocalRootFolder, root()}}, true));
    QVERIFY(!QFile::exists(root() + QStringLiteral("/Smith/same.jpg")));

    QVERIFY(BadItemMover::moveItemToBadFolder({{K::kLocalItem, QStringLiteral("/Smith/other.jpg")}, {K::kLocalRootFolder, root()}}, true));
    QVERIFY(!QFile::exists(root() + QStringLiteral("/Smith/other.jpg")));
    QVERIFY(!QFile::exists(root() + QStringLiteral("/Smith/other_muxed.mov")));
    const QStringList kept = QDir(problem + QStringLiteral("/Smith")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(kept.size(), 5); // same.jpg, the two older files, and the two newcomers under unique names
    // Each newcomer is named after its original, followed by a space, eight digits, an underscore
    // and six digits.
    QVERIFY(kept.filter(QRegularExpression(QStringLiteral("^other\\.jpg \\d{8}_\\d{6}$"))).size() == 1);
    QVERIFY(kept.filter(QRegularExpression(QStringLiteral("^other_muxed\\.mov \\d{8}_\\d{6}$"))).size() == 1);
    // The older other.jpg keeps its own bytes.
    QFile older(problem + QStringLiteral("/Smith/other.jpg"));
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("an older, different file"));
}

ARDO_TEST_MAIN(TestScanProcedure)
#include "tst_ScanProcedure.moc"
