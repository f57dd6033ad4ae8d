// The old-photo pass over the mirror folder: which pictures are old (strictly
// earlier than now minus the days), which files are never deleted, what the
// days setting means at its edges, and that the pass stays inside the
// mirror: no link is followed, and a source folder inside the mirror, with
// the pictures still waiting there, is never entered.

#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPictures.h"

#include "config/Preferences.h"
#include "engine/OldPhotoCleanup.h"
#include "files/TreeWalk.h"
#include "platform/FileTimes.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {
// "Smith/a.jpg|5": a picture 5 days old; ".mov", ".xmp" and "broken.jpg"
// get bytes that are no picture; "Day1/" is a folder.
void makeMirror(const QString &base, const QStringList &entries, const QDateTime &now)
{
    // Each written path is kept with its age in days, so the times are set only after every entry
    // exists; creating a later entry inside a folder would change that folder's time again.
    QList<QPair<QString, double>> ages;
    for (const QString &entry : entries) {
        // An entry without "|" yields a single part, so its age becomes 0 below, that is, exactly
        // now.
        const QStringList parts = entry.split(QLatin1Char('|'));
        const QString path = QDir(base).filePath(parts.first());
        if (parts.first().endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // Only .jpg names get real picture bytes, so "clip.mov.jpg" and "lone.mov.jpg" are
            // pictures too, while "broken.jpg" gets the same non-picture bytes as the .mov and
            // .xmp files.
            const bool picture = path.endsWith(QLatin1String(".jpg")) && !path.endsWith(QLatin1String("broken.jpg"));
            TestFiles::write(path, picture ? TestPictures::plainJpeg() : QByteArray("no picture"));
        }
        // cleanPath drops the trailing slash of a folder entry, so "Day1/" names the folder itself
        // when its time is set.
        ages.append({QDir::cleanPath(path), parts.size() > 1 ? parts.at(1).toDouble() : 0.0});
    }
    // Longest paths first: a path inside a folder is always longer than the folder's own path, so
    // each folder gets its time after everything inside it has been touched.
    std::sort(ages.begin(), ages.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    // Days become milliseconds before now: "|0.5" gives -0.5 × 86,400,000 = -43,200,000 ms, twelve
    // hours earlier. The same now later goes into the options, so a "|3" entry sits exactly on a
    // 3-day cutoff.
    for (const auto &[path, days] : ages)
        TestFiles::setModified(path, now.addMSecs(qint64(-days * 86400000.0)));
}

// Options for one pass measured from the instant makeMirror used, started without delay, with
// OldPhotoCleanup::foldersOutsideTheMirror() as the protected folders.
OldPhotoCleanup::Options optionsAt(const QDateTime &now)
{
    OldPhotoCleanup::Options options;
    options.now = now;
    options.startDelayMs = 0;
    options.protectedFolders = OldPhotoCleanup::foldersOutsideTheMirror();
    return options;
}
} // namespace

// Each test runs in its own temporary folder, with the mirror and the source set as preferences;
// data rows set the days and the on switch, and the test compares the tree left behind.
class TestOldPhotoCleanup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void whichPicturesGo_data();
    void whichPicturesGo();
    void creationDateDecides_data();
    void creationDateDecides();
    void sourceInsideTheMirrorIsNeverEntered();
    void linksAreNotFollowedOutOfTheMirror();
    void pictureVanishingMidPassIsPassedOver();

private:
    void useFolders(const QString &mirror, const QString &source);
    // Owns the temporary folder; replacing it in init destroys the previous one, which removes the
    // last test's files.
    std::unique_ptr<QTemporaryDir> fDir;
    QString fMirror;
};

// Every test starts with the mirror "Uploaded" and the source "ToBeUploaded" side by side. The
// pass is turned on and the days key is removed, so the default applies until a test sets one.
// TestFiles ignores creation dates until cleanup.
void TestOldPhotoCleanup::init()
{
    TestFiles::ignoreCreationDates();
    fDir = std::make_unique<QTemporaryDir>();
    fMirror = fDir->filePath(QStringLiteral("Uploaded"));
    useFolders(fMirror, fDir->filePath(QStringLiteral("ToBeUploaded")));
    PreferenceStore::standard().setValue(PrefKey::prefDoUseDeleteOldPhotos, true);
    PreferenceStore::standard().removeValue(PrefKey::prefDaysOldBeforeDeleting);
}

void TestOldPhotoCleanup::cleanup()
{
    // TreeWalk's hook is set through a static call and would otherwise outlive the test that
    // installed it.
    TreeWalk::setVisitHook(nullptr);
    TestFiles::ignoreCreationDates(false);
}

// Stores both folders as preferences and creates them; a test may call it again to move the
// source, for instance inside the mirror.
void TestOldPhotoCleanup::useFolders(const QString &mirror, const QString &source)
{
    PreferenceStore::standard().setValue(PrefKey::prefLocalMasterMirrorSiteFolder, mirror);
    PreferenceStore::standard().setValue(PrefKey::prefLocalSourceUploadFolder, source);
    QDir().mkpath(mirror);
    QDir().mkpath(source);
}

void TestOldPhotoCleanup::whichPicturesGo_data()
{
    QTest::addColumn<QStringList>("mirror");
    QTest::addColumn<QVariant>("days"); // invalid: not set
    QTest::addColumn<bool>("turnedOn");
    QTest::addColumn<QStringList>("remaining");

    // Pictures 5 days old, of each kind, beside one that is 1 day old and one that is exactly 3
    // days old.
    const QStringList mixed{"Smith/old.jpg|5", "Smith/new.jpg|1", "Smith/edge.jpg|3", "Smith/old.xmp|5",
                            "Smith/clip.mov|5", "Smith/clip.mov.jpg|5", "Smith/lone.mov.jpg|5", "Smith/broken.jpg|5"};
    // With 3 days, edge.jpg at exactly now minus 3 days is not strictly earlier and stays.
    // clip.mov.jpg goes while clip.mov stays, and lone.mov.jpg, with no movie beside it, stays.
    // broken.jpg and old.xmp stay, and so does Smith/, which still holds them.
    QTest::newRow("3 days: old pictures go; new ones, other files and lone thumbnails stay")
        << mixed << QVariant(3) << true
        << QStringList{"Smith/", "Smith/broken.jpg", "Smith/clip.mov", "Smith/edge.jpg", "Smith/lone.mov.jpg",
                       "Smith/new.jpg", "Smith/old.xmp"};
    // Without a setting one day applies: a.jpg at 2 days goes, b.jpg at half a day stays.
    QTest::newRow("not set: 1 day") << QStringList{"a.jpg|2", "b.jpg|0.5"} << QVariant() << true << QStringList{"b.jpg"};
    // 0 days puts the cutoff at now, so a picture 0.001 days (86.4 seconds) old goes; the .xmp
    // stays however old it is.
    QTest::newRow("0 days: every picture older than now") << QStringList{"a.jpg|0.001", "b.xmp|9"} << QVariant(0) << true
                                                           << QStringList{"b.xmp"};
    // A negative setting deletes nothing, not even a 9-day-old picture.
    QTest::newRow("a negative age deletes nothing") << QStringList{"a.jpg|9", "b.jpg|0.001"} << QVariant(-5) << true
                                                    << QStringList{"a.jpg", "b.jpg"};
    // 40000 days puts the cutoff about 109 years back; the 9-day-old picture must stay, so the
    // subtraction must not wrap to a cutoff in the future.
    QTest::newRow("a huge age does not wrap around") << QStringList{"a.jpg|9"} << QVariant(40000) << true << QStringList{"a.jpg"};
    // Switched off, even a 9-day-old picture under a 1-day setting stays.
    QTest::newRow("turned off") << QStringList{"a.jpg|9"} << QVariant(1) << false << QStringList{"a.jpg"};
    // Cam1 loses its only picture and is removed; Day1, now empty, and Day2, which keeps its .xmp,
    // are both expected to remain.
    QTest::newRow("the empty mirror folders go after the pass")
        << QStringList{"Day1/", "Day1/Cam1/", "Day1/Cam1/x.jpg|5", "Day2/", "Day2/y.xmp|5"} << QVariant(3) << true
        << QStringList{"Day1/", "Day2/", "Day2/y.xmp"};
}

void TestOldPhotoCleanup::whichPicturesGo()
{
    QFETCH(QStringList, mirror);
    QFETCH(QVariant, days);
    QFETCH(bool, turnedOn);
    QFETCH(QStringList, remaining);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefDoUseDeleteOldPhotos, turnedOn);
    // An invalid variant leaves the key that init removed, which is how the not-set row reaches
    // the default.
    if (days.isValid())
        store.setValue(PrefKey::prefDaysOldBeforeDeleting, days);
    // One instant serves both the file times and the pass, so ages land exactly where the rows
    // place them.
    const QDateTime now = QDateTime::currentDateTime();
    makeMirror(fMirror, mirror, now);

    OldPhotoCleanup::runLaunchPasses(optionsAt(now));

    // The expected lists are relative paths, with a trailing slash on folders.
    QCOMPARE(TestFiles::tree(fMirror), remaining);
}

void TestOldPhotoCleanup::creationDateDecides_data()
{
    QTest::addColumn<int>("creationDaysAgo"); // -1: the 1904 zero date
    QTest::addColumn<double>("modifiedDaysAgo");
    QTest::addColumn<bool>("deleted");
    // A 1904 creation date counts as none, so the 5-day modification decides under the 3-day
    // setting; in the next row the 1-day modification keeps the picture.
    QTest::newRow("1904 creation date: the modification date counts") << -1 << 5.0 << true;
    QTest::newRow("1904 creation date, recent modification") << -1 << 1.0 << false;
    // Creation 10 days back beats a modification 0.1 days back, and creation 1 day back beats one
    // 10 days back.
    QTest::newRow("an old creation date wins over a new modification") << 10 << 0.1 << true;
    QTest::newRow("a new creation date wins over an old modification") << 1 << 10.0 << false;
}

void TestOldPhotoCleanup::creationDateDecides()
{
    QFETCH(int, creationDaysAgo);
    QFETCH(double, modifiedDaysAgo);
    QFETCH(bool, deleted);
    // The reader lambda captures nothing, so each row's value reaches it through this
    // function-local static, set before the reader is installed.
    static int sCreationDaysAgo = 0;
    sCreationDaysAgo = creationDaysAgo;
    FileTimes::setBirthTimeReader([](const QString &) -> std::optional<QDateTime> {
        if (sCreationDaysAgo < 0)
            return QDateTime(QDate(1904, 1, 1), QTime(0, 0), QTimeZone::utc());
        return QDateTime::currentDateTimeUtc().addDays(-sCreationDaysAgo);
    });
    PreferenceStore::standard().setValue(PrefKey::prefDaysOldBeforeDeleting, 3);
    const QDateTime now = QDateTime::currentDateTime();
    // arg formats the double into the entry; for example 0.1 gives "a.jpg|0.1", about 2.4 hours
    // old.
    makeMirror(fMirror, {QStringLiteral("a.jpg|%1").arg(modifiedDaysAgo)}, now);

    OldPhotoCleanup::runLaunchPasses(optionsAt(now));

    QCOMPARE(!QFileInfo::exists(QDir(fMirror).filePath(QStringLiteral("a.jpg"))), deleted);
}

// The source sits at Uploaded/ToBeUploaded. The 10-day-old uploaded picture goes, and so does its
// emptied Smith folder. The waiting picture, just as old, and the empty Empty folder are left
// untouched.
void TestOldPhotoCleanup::sourceInsideTheMirrorIsNeverEntered()
{
    // A source folder inside the mirror is a layout the cycle accepts.
    const QString source = QDir(fMirror).filePath(QStringLiteral("ToBeUploaded"));
    useFolders(fMirror, source);
    PreferenceStore::standard().setValue(PrefKey::prefDaysOldBeforeDeleting, 3);
    const QDateTime now = QDateTime::currentDateTime();
    makeMirror(fMirror, {"Smith/uploaded.jpg|10", "ToBeUploaded/Jones/waiting.jpg|10", "ToBeUploaded/Empty/"}, now);

    OldPhotoCleanup::runLaunchPasses(optionsAt(now));

    QCOMPARE(TestFiles::tree(fMirror),
             (QStringList{"ToBeUploaded/", "ToBeUploaded/Empty/", "ToBeUploaded/Jones/", "ToBeUploaded/Jones/waiting.jpg"}));
}

void TestOldPhotoCleanup::linksAreNotFollowedOutOfTheMirror()
{
    const QString outside = fDir->filePath(QStringLiteral("elsewhere"));
    const QString real = fDir->filePath(QStringLiteral("disk/Uploaded"));
    const QDateTime now = QDateTime::currentDateTime();
    makeMirror(outside, {"Other/old.jpg|10", "loose.jpg|10"}, now);
    makeMirror(real, {"Smith/old.jpg|10"}, now);
    // The mirror setting names a link to the real folder; inside it, links
    // lead out of the mirror.
    const QString link = fDir->filePath(QStringLiteral("MirrorLink"));
    // The mirror preference names this link; its target is still cleaned, since Smith/old.jpg
    // there is expected to go.
    QVERIFY(QFile::link(real, link));
    QVERIFY(QFile::link(QDir(outside).filePath(QStringLiteral("Other")), QDir(real).filePath(QStringLiteral("ToOther"))));
    QVERIFY(QFile::link(QDir(outside).filePath(QStringLiteral("loose.jpg")), QDir(real).filePath(QStringLiteral("loose.jpg"))));
    useFolders(link, fDir->filePath(QStringLiteral("ToBeUploaded")));
    PreferenceStore::standard().setValue(PrefKey::prefDaysOldBeforeDeleting, 3);

    OldPhotoCleanup::runLaunchPasses(optionsAt(now));

    // The two entries marked with "@" are the folder link and the file link inside the mirror,
    // which stay as they are; their targets in elsewhere keep their 10-day-old pictures.
    QCOMPARE(TestFiles::tree(real), (QStringList{"ToOther@", "loose.jpg@"}));
    QCOMPARE(TestFiles::tree(outside), (QStringList{"Other/", "Other/old.jpg", "loose.jpg"}));
}

// The visit hook deletes b.jpg as the walk reaches it, so the pass finds it gone. It counts it as
// vanished, still deletes a.jpg and c.jpg, and leaves the mirror empty.
void TestOldPhotoCleanup::pictureVanishingMidPassIsPassedOver()
{
    PreferenceStore::standard().setValue(PrefKey::prefDaysOldBeforeDeleting, 3);
    const QDateTime now = QDateTime::currentDateTime();
    makeMirror(fMirror, {"a.jpg|5", "b.jpg|5", "c.jpg|5"}, now);
    TreeWalk::setVisitHook([](const QString &path) {
        if (path.endsWith(QLatin1String("/b.jpg")))
            QFile::remove(path);
    });

    // Called directly rather than through runLaunchPasses, so the counts can be read.
    const OldPhotoCleanup::Counts counts = OldPhotoCleanup::deleteOldOldPhotosAndFolderIfEmptyWorks(optionsAt(now));

    QVERIFY(counts.ran);
    QCOMPARE(counts.vanished, 1);
    QCOMPARE(counts.deleted, 2);
    QCOMPARE(TestFiles::tree(fMirror), QStringList());
}

ARDO_TEST_MAIN(TestOldPhotoCleanup)
#include "tst_OldPhotoCleanup.moc"
