// Pictures whose upload ended but which cannot leave the source folder, or
// which are no longer what was sent: none may be uploaded again and again,
// none may be filed as uploaded when the service got other bytes, and a movie
// left behind by its still must follow it.

#include "support/RecordingStatusView.h"
#include "support/ScanFixtures.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/FolderScanner.h"
#include "engine/PendingMoves.h"
#include "engine/QuietScanHost.h"
#include "engine/UploadCycle.h"
#include "engine/UploadOutcomeHandler.h"
#include "files/FileStamp.h"
#include "files/FolderRoles.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QDir>
#include <QFile>

#include <mutex>

using namespace CycleNotifications;
namespace K = UploadItemInfoKeys;

class TestStrandedPictures : public QObject, public ScanFixtures
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folderLayouts_data();
    void folderLayouts();
    void uploadedButStuckIsNeverSentAgain_data();
    void uploadedButStuckIsNeverSentAgain();
    void pendingMovesOutliveARestart();
    void changedWhileSentStays_data();
    void changedWhileSentStays();
    void refusedButStuckIsRemembered();
    void orphanMovieFollowsItsStill_data();
    void orphanMovieFollowsItsStill();

private:
    QString mirror() const { return tempPath() + QStringLiteral("/Mirror"); }
    QString problem() const { return tempPath() + QStringLiteral("/Problem Folder"); }
    // The record of a picture as the scan hands it on, with the reply of a
    // successful (or refusing) exchange.
    QVariantMap sentRecord(const QString &itemPath, int httpCode) const;
    void postOutcome(const QVariantMap &record, bool success);
    std::optional<QString> nextItem();

    std::unique_ptr<PendingMoves> fMoves;
    std::unique_ptr<RecordingStatusView> fView;
    std::unique_ptr<UploadCycle> fCycle;
    std::unique_ptr<UploadOutcomeHandler> fOutcomes;
    std::unique_ptr<QuietScanHost> fHost;
    std::unique_ptr<FolderScanner> fScanner;
    // The observer runs on the posting thread, which may be one of the
    // cycle's: what it records is read through the lock, as a copy.
    QList<QVariantMap> cleanUps()
    {
        std::lock_guard locker(fCleanUpsMutex);
        return fCleanUps;
    }
    std::mutex fCleanUpsMutex;
    QList<QVariantMap> fCleanUps;
};

void TestStrandedPictures::init()
{
    CycleFlags::shared().reset();
    ThreadRegistry::shared().reopen();
    resetFolders();
    QDir().mkpath(mirror());
    PreferenceStore::standard().setValue(PrefKey::prefSortSourceFolderTag, 1);
    fMoves = std::make_unique<PendingMoves>(tempPath() + QStringLiteral("/support/PendingMoves.json"));
    fView = std::make_unique<RecordingStatusView>();
    fCycle = std::make_unique<UploadCycle>(fView.get());
    fOutcomes = std::make_unique<UploadOutcomeHandler>(fCycle.get(), fMoves.get());
    fHost = std::make_unique<QuietScanHost>(QStringLiteral("studio"), QStringLiteral("pw"), QStringLiteral("Gala"));
    fScanner = std::make_unique<FolderScanner>(*fHost, fMoves.get());
    fCleanUps.clear();
    NotificationCenter::defaultCenter().addObserver(this, kCleanUpAfterUpload, [this](const Notification &n) {
        std::lock_guard locker(fCleanUpsMutex);
        fCleanUps << n.userInfo;
    });
}

void TestStrandedPictures::cleanup()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The waits before the next job run on their own threads and use the cycle.
    QVERIFY(ThreadRegistry::shared().shutdown(5000));
    fScanner.reset();
    fOutcomes.reset();
    fCycle.reset();
}

QVariantMap TestStrandedPictures::sentRecord(const QString &itemPath, int httpCode) const
{
    QVariantMap record{{QString(K::kLocalRootFolder), root()},
                       {QString(K::kLocalItem), itemPath},
                       {QString(K::kHttpStatusCode), httpCode},
                       {QString(K::kHttpOurCustomStatus), httpCode == 200 ? QStringLiteral("OK") : QStringLiteral("FAIL")},
                       {QString(K::kHttpOurCustomMessage), QStringLiteral("answer")}};
    if (const auto stamp = FileStamp::of(root() + itemPath))
        record.insert(kItemStamp, stamp->toVariant());
    return record;
}

void TestStrandedPictures::postOutcome(const QVariantMap &record, bool success)
{
    NotificationCenter::defaultCenter().post(success ? kUploadSuccess : kUploadFail, record, fCycle.get());
}

std::optional<QString> TestStrandedPictures::nextItem()
{
    return fScanner->getNextItemInList({{QString(K::kLocalRootFolder), root()},
                                        {QString(K::kLocalMirrorFolder), mirror()},
                                        {QString(K::kUserEnteredEventName), QStringLiteral("Gala")}});
}

void TestStrandedPictures::folderLayouts_data()
{
    QTest::addColumn<QString>("source"); // relative to the temporary folder
    QTest::addColumn<QString>("mirror");
    QTest::addColumn<QStringList>("extraFolders");
    QTest::addColumn<QString>("problem"); // a word of the reason; empty: sound

    QTest::newRow("side by side") << "Event/Upload" << "Event/Uploaded" << QStringList{} << QString();
    QTest::newRow("same folder") << "Event/Upload" << "Event/Upload" << QStringList{} << "is the source folder";
    QTest::newRow("mirror inside the source") << "Event/Upload" << "Event/Upload/Done" << QStringList{} << "inside the source folder";
    QTest::newRow("problem folder is the source") << "Event/Problem Folder" << "Event/Uploaded" << QStringList{} << "Problem Folder";
    QTest::newRow("problem folder inside the source") << "Event" << "Event/Out/Uploaded" << QStringList{} << "inside the source folder";
    QTest::newRow("source inside the mirror, apart") << "Event/Uploaded/Incoming" << "Event/Uploaded" << QStringList{} << QString();
    QTest::newRow("source inside the mirror, echoed")
        << "Event/Uploaded/Incoming" << "Event/Uploaded" << QStringList{"Event/Uploaded/Incoming/Incoming"} << "moved back";
    QTest::newRow("mirror linked into the source") << "Event/Upload" << "Event/Link" << QStringList{} << "inside the source folder";
}

void TestStrandedPictures::folderLayouts()
{
    QFETCH(QString, source);
    QFETCH(QString, mirror);
    QFETCH(QStringList, extraFolders);
    QFETCH(QString, problem);
    const QDir base(tempPath());
    base.mkpath(source);
    for (const QString &folder : extraFolders)
        base.mkpath(folder);
    if (mirror == QLatin1String("Event/Link")) { // a link that leads into the source
        base.mkpath(source + QStringLiteral("/Done"));
        QVERIFY(QFile::link(base.filePath(source + QStringLiteral("/Done")), base.filePath(mirror)));
    } else {
        base.mkpath(mirror);
    }
    const QString reason = FolderRoles::layoutProblem(base.filePath(source), base.filePath(mirror));
    QVERIFY2(problem.isEmpty() ? reason.isEmpty() : reason.contains(problem), qPrintable(reason));

    // The start refuses it in red, and says so to a batch run.
    PreferenceStore::standard().setValue(PrefKey::prefLocalSourceUploadFolder, base.filePath(source));
    PreferenceStore::standard().setValue(PrefKey::prefLocalMasterMirrorSiteFolder, base.filePath(mirror));
    QCOMPARE(fCycle->validateUserInfoBeforeUploading(), problem.isEmpty());
    if (!problem.isEmpty()) {
        QVERIFY(fView->callbackStatus().isError);
        QCOMPARE(fView->callbackStatus().text, reason);
    }
}

void TestStrandedPictures::uploadedButStuckIsNeverSentAgain_data()
{
    QTest::addColumn<QString>("blocker"); // what stands in the way in the mirror
    QTest::newRow("a file where its folder goes") << "Day1";
    QTest::newRow("a folder where it goes") << "Day1/a.jpg/";
}

void TestStrandedPictures::uploadedButStuckIsNeverSentAgain()
{
    QFETCH(QString, blocker);
    write(QStringLiteral("/Day1/a.jpg"), readyJpeg());
    age(QStringLiteral("/Day1/a.jpg"), 60);
    write(QStringLiteral("/Day1/b.jpg"), readyJpeg());
    age(QStringLiteral("/Day1/b.jpg"), 30);
    if (blocker.endsWith(QLatin1Char('/')))
        QDir().mkpath(mirror() + QLatin1Char('/') + blocker);
    else
        QFile(mirror() + QLatin1Char('/') + blocker).open(QIODevice::WriteOnly);

    QCOMPARE(nextItem().value_or(QString()), QStringLiteral("/Day1/a.jpg"));
    postOutcome(sentRecord(QStringLiteral("/Day1/a.jpg"), 200), true);
    QCOMPARE(cleanUps().size(), 1);
    QVERIFY(cleanUps().first().value(kItemNotMoved).toBool());
    // Said in red (the wait before the next job, on its own thread, may
    // already have put its own red line after it).
    const QList<RecordingStatusView::Line> lines = fView->callbackHistory();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const RecordingStatusView::Line &line) {
        return line.isError && line.text.startsWith(QStringLiteral("Uploaded, but could NOT move [/Day1/a.jpg] to the mirror folder: "));
    }));
    QCOMPARE(fMoves->moves().size(), 1);

    // The next passes go on with the picture behind it and never offer it again.
    QCOMPARE(nextItem().value_or(QString()), QStringLiteral("/Day1/b.jpg"));
    QFile::remove(root() + QStringLiteral("/Day1/b.jpg"));
    QVERIFY(!nextItem());
    const FolderScanner::PassReport pass = fScanner->lastPass();
    QCOMPARE(pass.unmoved, 1);
    QVERIFY(pass.unmovedReason.startsWith(QStringLiteral("[/Day1/a.jpg] ")));

    // Once the way is clear, a pass moves it, and it is not uploaded.
    QDir(mirror() + QStringLiteral("/Day1")).removeRecursively();
    QFile::remove(mirror() + QStringLiteral("/Day1"));
    QVERIFY(!nextItem());
    QVERIFY(QFile::exists(mirror() + QStringLiteral("/Day1/a.jpg")));
    QVERIFY(!QFile::exists(root() + QStringLiteral("/Day1/a.jpg")));
    QVERIFY(fMoves->moves().isEmpty());
}

void TestStrandedPictures::pendingMovesOutliveARestart()
{
    write(QStringLiteral("/Day1/a.jpg"), readyJpeg());
    fMoves->add(root(), QStringLiteral("/Day1/a.jpg"), PendingMoves::Destination::Mirror, QStringLiteral("disk full"));
    PendingMoves again(fMoves->filePath());
    QCOMPARE(again.moves().size(), 1);
    QCOMPARE(again.moves().first().reason, QStringLiteral("disk full"));

    // A new version of the picture under the same name is a new picture.
    write(QStringLiteral("/Day1/a.jpg"), readyJpeg() + QByteArray(10, '\0'));
    QVERIFY(again.retry(root()).isEmpty());
    QVERIFY(again.moves().isEmpty());
    QVERIFY(QFile::exists(root() + QStringLiteral("/Day1/a.jpg")));
    QVERIFY(PendingMoves(fMoves->filePath()).moves().isEmpty());
}

void TestStrandedPictures::changedWhileSentStays_data()
{
    QTest::addColumn<bool>("byRename");
    QTest::addColumn<bool>("success");
    QTest::newRow("rewritten in place, accepted") << false << true;
    QTest::newRow("replaced by a rename, accepted") << true << true;
    QTest::newRow("rewritten in place, refused for good") << false << false;
}

void TestStrandedPictures::changedWhileSentStays()
{
    QFETCH(bool, byRename);
    QFETCH(bool, success);
    const QString path = write(QStringLiteral("/Day1/a.jpg"), readyJpeg());
    const QVariantMap record = sentRecord(QStringLiteral("/Day1/a.jpg"), success ? 200 : 403);
    const QByteArray newer = jpegWith({{QStringLiteral("Version"), QStringLiteral("2")}});
    if (byRename) {
        TestFiles::write(path + QStringLiteral(".part"), newer);
        QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".part")).constData(), QFile::encodeName(path).constData()) == 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(newer);
    }
    postOutcome(record, success);
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(mirror() + QStringLiteral("/Day1/a.jpg")));
    QVERIFY(!QFile::exists(problem() + QStringLiteral("/Day1/a.jpg")));
    QVERIFY(fMoves->moves().isEmpty()); // it is sent again, not remembered
    QCOMPARE(cleanUps().size(), 1);
    QVERIFY(!cleanUps().first().value(kItemNotMoved).toBool());
    const QList<RecordingStatusView::Line> lines = fView->callbackHistory();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const RecordingStatusView::Line &line) {
        return line.isError && line.text.contains(QStringLiteral("changed while it was being sent"));
    }));

    // Unchanged, the same outcome moves it.
    postOutcome(sentRecord(QStringLiteral("/Day1/a.jpg"), success ? 200 : 403), success);
    QVERIFY(!QFile::exists(path));
}

void TestStrandedPictures::refusedButStuckIsRemembered()
{
    // Refused for good, and the problem folder cannot take it (a file
    // stands where its folder goes).
    write(QStringLiteral("/Day1/a.jpg"), readyJpeg());
    write(QStringLiteral("/Day1/b.jpg"), readyJpeg());
    age(QStringLiteral("/Day1/a.jpg"), 60);
    QDir().mkpath(problem());
    QFile(problem() + QStringLiteral("/Day1")).open(QIODevice::WriteOnly);
    postOutcome(sentRecord(QStringLiteral("/Day1/a.jpg"), 403), false);
    QCOMPARE(fMoves->moves().size(), 1);
    QCOMPARE(fMoves->moves().first().destination, PendingMoves::Destination::ProblemFolder);
    QCOMPARE(nextItem().value_or(QString()), QStringLiteral("/Day1/b.jpg"));
    QFile::remove(problem() + QStringLiteral("/Day1"));
    nextItem();
    QVERIFY(QFile::exists(problem() + QStringLiteral("/Day1/a.jpg")));
    QVERIFY(fMoves->moves().isEmpty());
}

void TestStrandedPictures::orphanMovieFollowsItsStill_data()
{
    QTest::addColumn<QString>("still");  // where its still went
    QTest::addColumn<QString>("movie");  // left in the source folder
    QTest::addColumn<QString>("clash");  // what the destination already holds under the movie's name
    QTest::addColumn<bool>("settled");

    QTest::newRow("thumbnail's movie to the mirror") << "Mirror/Day1/clip.mov.jpg" << "/Day1/clip.mov" << QString() << true;
    QTest::newRow("muxed movie to the mirror") << "Mirror/Day1/IMG_1.jpg" << "/Day1/IMG_1_muxed.mov" << QString() << true;
    QTest::newRow("to the problem folder despite a clash")
        << "Problem Folder/Day1/clip.mov.JPG" << "/Day1/clip.mov" << "Problem Folder/Day1/clip.mov" << true;
    QTest::newRow("still nowhere: the movie waits") << QString() << "/Day1/clip.mov" << QString() << false;
    QTest::newRow("still still here: they leave together") << "Source/Day1/clip.mov.jpg" << "/Day1/clip.mov" << QString() << false;
}

void TestStrandedPictures::orphanMovieFollowsItsStill()
{
    QFETCH(QString, still);
    QFETCH(QString, movie);
    QFETCH(QString, clash);
    QFETCH(bool, settled);
    if (!still.isEmpty())
        TestFiles::write(tempPath() + QLatin1Char('/') + still, readyJpeg());
    if (!clash.isEmpty())
        TestFiles::write(tempPath() + QLatin1Char('/') + clash, "an older movie");
    write(movie, "the movie");
    nextItem();
    QCOMPARE(!QFile::exists(root() + movie), settled);
    if (settled) {
        const QString home = tempPath() + QLatin1Char('/') + still.section(QLatin1Char('/'), 0, 0);
        QVERIFY(QFile::exists(home + movie));
        // The still, the movie, and under a name of its own the movie that clashed.
        const QStringList names = QDir(home + QStringLiteral("/Day1")).entryList(QDir::Files);
        QVERIFY2(names.size() == (clash.isEmpty() ? 2 : 3), qPrintable(names.join(QLatin1Char(','))));
    }
}

ARDO_TEST_MAIN(TestStrandedPictures)
#include "tst_StrandedPictures.moc"
