/*
 * Tests how pictures are picked from a source folder: the listing of a folder tree, the order in
 * which candidates are offered, the file-name and client-name rules, and the checks that keep a
 * picture back until it and its movies are whole. Each test writes files under the fixture root
 * and then asks either SourceFolderListing, a CandidateChecker or a FolderScanner for its answer.
 * init clears the folders, sets the sort preference to 1, clears the login and builds a new
 * scanner. Tests that switch sorting off therefore never affect the next test. The helpers next,
 * entryFor and verdict give each test one-line access to the scanner's choice, a listed entry and
 * a single check result.
 */
#include "support/ScanFixtures.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "engine/CandidateChecker.h"
#include "engine/ClientNameRule.h"
#include "engine/FileNameRule.h"
#include "engine/FolderScanner.h"
#include "engine/QuietScanHost.h"
#include "engine/SourceFolderListing.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"

#include <QDirIterator>
#include <QFile>

#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace K = UploadItemInfoKeys;

namespace {

// Answers the login the test sets: selection needs nothing else.
class LoginHost : public QuietScanHost
{
public:
    // The host reports the login held in the public field user; the constructor's other arguments
    // are fixed for every test.
    LoginHost() : QuietScanHost(QString(), QString(), QStringLiteral("Event")) {}
    QString currentUserName() const override { return user; }

    // Cleared by init and overwritten by every call to next(), so a login set by one test never
    // reaches the next.
    QString user;
};

// Metadata written into pictures through jpegWith or pngWith; the tests use pictures carrying it
// as the ones the scanner should accept.
const QVariantMap kReady{{QStringLiteral("Version"), QStringLiteral("1")}};

} // namespace

// ScanFixtures supplies root(), write, age and the picture builders used below.
class TestScanSelection : public QObject, public ScanFixtures
{
    Q_OBJECT
private slots:
    void init();
    void listingKeepsOnlyVisiblePictures();
    void listingOfMissingFolderIsNothing();
    void wideFolderWithFewDescriptors();
    void listingFollowsTheFileSystemOrder();
    void candidateOrders_data();
    void candidateOrders();
    void sortingIsByModificationWithStableTies();
    void fileNameRule_data();
    void fileNameRule();
    void clientNames_data();
    void clientNames();
    void clientNameModeIsRemembered();
    void rootRuleAndOrderInAScan_data();
    void rootRuleAndOrderInAScan();
    void movieThumbnailNeedsItsMovie();
    void waitsForMovies();
    void noMetadataRule_data();
    void noMetadataRule();
    void halfWrittenPictureIsNotReady_data();
    void halfWrittenPictureIsNotReady();
    void oddTypeDoesNotBlockTheQueue();
    void rememberedReadingFollowsChanges();
    void damagedFilesAreSkipped();

private:
    // Returns the item path, relative to root(), that the scanner would hand on next, or nothing.
    // The scanner is given only the root folder.
    std::optional<QString> next(const QString &user = QString());
    // Lists root() again on each call, so the entry reflects the file as it is at that moment.
    SourceFolderListing::Entry entryFor(const QString &itemPath) const;
    // Runs a single check on one listed entry and returns its verdict, so a test can see which
    // rule keeps a picture back.
    CandidateChecker::Verdict verdict(const QString &itemPath, CandidateChecker::Test test,
                                      const QString &user = QString());

    // Declared before fScanner, so the host is destroyed after the scanner that was built from it.
    LoginHost fHost;
    std::unique_ptr<FolderScanner> fScanner;
};

void TestScanSelection::init()
{
    resetFolders();
    // Tests that turn sorting off rely on this line to turn it back on for the next test.
    PreferenceStore::standard().setValue(PrefKey::prefSortSourceFolderTag, 1);
    fHost.user.clear();
    fScanner = std::make_unique<FolderScanner>(fHost);
}

std::optional<QString> TestScanSelection::next(const QString &user)
{
    fHost.user = user;
    // Only the root folder key is passed, so these selections run without a mirror folder or an
    // event name.
    return fScanner->getNextItemInList({{QString(K::kLocalRootFolder), root()}});
}

SourceFolderListing::Entry TestScanSelection::entryFor(const QString &itemPath) const
{
    // A fresh listing on every call; a cached one would hide files written or removed since.
    const auto listing = SourceFolderListing::enumerate(root(), true);
    for (const auto &e : listing->entries())
        if (e.itemPathView() == itemPath)
            return e;
    // qFatal ends the whole run, so asking for an unlisted path is a fault in the test and never
    // an ordinary failure.
    qFatal("%s is not listed", qPrintable(itemPath));
}

CandidateChecker::Verdict TestScanSelection::verdict(const QString &itemPath, CandidateChecker::Test test,
                                                     const QString &user)
{
    // Built from the settings for the login as they are now, so preferences set earlier in the
    // same test are seen.
    CandidateChecker checker(ScanSettings::current(user), nullptr, nullptr);
    // verdicts returns one result per check, indexed by the Test value cast to int.
    return checker.verdicts(entryFor(itemPath)).at(int(test));
}

void TestScanSelection::listingKeepsOnlyVisiblePictures()
{
    // Of everything written below, only a.jpg, Sub/b.png and Sub/link.jpg may be listed.
    write(QStringLiteral("/a.jpg"), plainJpeg());
    write(QStringLiteral("/Sub/b.png"), picture("PNG"));
    write(QStringLiteral("/Sub/.c.jpg"), plainJpeg());
    write(QStringLiteral("/Sub/d.jpg"), plainJpeg());
    // The .hidden file names d.jpg, and d.jpg is missing from the expected list, so names in it
    // are left out of the listing.
    write(QStringLiteral("/Sub/.hidden"), "d.jpg\n");
    write(QStringLiteral("/.Trash/e.jpg"), plainJpeg());
    write(QStringLiteral("/Shoot.photoslibrary/f.jpg"), plainJpeg());
    write(QStringLiteral("/Sub/g.pdf"), "%PDF-1.4");
    write(QStringLiteral("/Sub/h.mov"), "movie");
    write(QStringLiteral("/Sub/noextension"), plainJpeg());
    // A folder whose name ends in .jpg must be walked as a folder and never listed as a picture.
    QDir().mkpath(root() + QStringLiteral("/Sub/folder.jpg"));
    const QByteArray sub = QFile::encodeName(root() + QStringLiteral("/Sub/"));
    QCOMPARE(::symlink("..", (sub + "loop").constData()), 0);            // a loop back to the root
    QCOMPARE(::symlink("nowhere.jpg", (sub + "dead.jpg").constData()), 0);
    QCOMPARE(::symlink("self.jpg", (sub + "self.jpg").constData()), 0); // a link to itself
    // A link to a real picture is kept even though its extension differs from its target's.
    QCOMPARE(::symlink("b.png", (sub + "link.jpg").constData()), 0);
    QCOMPARE(::mkfifo((sub + "pipe.jpg").constData(), 0600), 0);      // opening it would block
    QFile bad(QFile::decodeName(sub) + QStringLiteral("x"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.close();
    // Renames the empty file to a name made of bytes that are not valid text, which the listing
    // must skip without failing.
    QCOMPARE(::rename(QFile::encodeName(bad.fileName()).constData(), (sub + "\xff\xfe.jpg").constData()), 0);
    bool unreadableChecked = false;
    if (::geteuid() != 0) { // root reads every folder
        write(QStringLiteral("/Locked/z.jpg"), plainJpeg());
        // Only write permission is left, so the folder cannot be read; root ignores this, hence
        // the geteuid guard.
        QVERIFY(QFile::setPermissions(root() + QStringLiteral("/Locked"), QFileDevice::WriteOwner));
        unreadableChecked = true;
    }

    const auto listing = SourceFolderListing::enumerate(root(), true);
    QVERIFY(listing);
    QStringList found = SourceFolderListing::itemPaths(listing->entries());
    found.sort();
    // Sorting first makes the comparison independent of the order the file system returns.
    QCOMPARE(found, (QStringList{QStringLiteral("/Sub/b.png"), QStringLiteral("/Sub/link.jpg"), QStringLiteral("/a.jpg")}));
    // The same three items, reached through the URL form of the listing.
    QCOMPARE(SourceFolderListing::getRemainingToBeUploadedUrls(root()).size(), 3);
    // The partial root listing holds only items directly in the root, not those in Sub.
    QCOMPARE(SourceFolderListing::getRootUrlsPartial(root()), QStringList{QStringLiteral("/a.jpg")});
    ::unlink((sub + "\xff\xfe.jpg").constData()); // the temporary folder's removal cannot name it
    // A folder it could not read is an error of the listing, not an empty folder.
    QCOMPARE(listing->errors().size(), unreadableChecked ? 1 : 0);
    if (unreadableChecked) {
        QVERIFY(listing->errors().first().contains(QStringLiteral("Locked")));
        // Restores read and search permission so the temporary folder can be removed after the
        // test.
        QFile::setPermissions(root() + QStringLiteral("/Locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

void TestScanSelection::listingOfMissingFolderIsNothing()
{
    // A missing folder gives a null listing, not an empty one, while the URL form is simply empty.
    QVERIFY(!SourceFolderListing::enumerate(root() + QStringLiteral("/missing"), true));
    QVERIFY(SourceFolderListing::getUrlsIn(root() + QStringLiteral("/missing"), true).isEmpty());
    // With nothing listed, the scanner offers nothing and does not fail.
    QVERIFY(!next().has_value());
}

void TestScanSelection::wideFolderWithFewDescriptors()
{
    // One client folder per sitting, far more of them than the process may
    // hold descriptors: every picture is still listed, and nothing is an error.
    constexpr int kFolders = 300;
    // Each of the 300 folders holds one picture, so the walk has to open far more folders than the
    // 64 descriptors allowed below.
    for (int i = 0; i < kFolders; ++i)
        write(QStringLiteral("/Client%1/p.jpg").arg(i), QByteArray("x"));
    write(QStringLiteral("/Client0/clip.mov"), "movie");
    write(QStringLiteral("/Client1/notes.txt"), "text");
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // Only the soft limit is lowered; the hard limit stays as it was, so the restore below is
    // allowed.
    low.rlim_cur = 64;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto listing = SourceFolderListing::enumerate(root(), true);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(listing);
    // 300 entries: clip.mov and notes.txt are not pictures, so neither adds to the count.
    QCOMPARE(listing->entries().size(), kFolders);
    QVERIFY2(listing->errors().isEmpty(), qPrintable(listing->errors().join(QLatin1Char('\n'))));
    // Movies are gathered separately, with their full paths instead of root-relative ones.
    QCOMPARE(listing->movies(), QStringList{root() + QStringLiteral("/Client0/clip.mov")});
    // notes.txt is the one file that is neither a picture nor a movie.
    QCOMPARE(listing->otherFiles(), 1);
}

// Folders are read on several threads; the listing must still be the plain
// depth-first walk in directory order.
void TestScanSelection::listingFollowsTheFileSystemOrder()
{
    for (int f = 0; f < 12; ++f) {
        write(QStringLiteral("/top%1.jpg").arg(f), plainJpeg());
        for (int i = 0; i < 5; ++i)
            write(QStringLiteral("/F%1/x%2.jpg").arg(f).arg(i), plainJpeg());
        write(QStringLiteral("/F%1/Deeper/y.jpg").arg(f), plainJpeg());
    }
    QStringList expected;
    // Builds the expected order with an unsorted, recursive walk: a subfolder's items appear
    // exactly where the subfolder comes in its parent.
    std::function<void(const QString &)> walk = [&](const QString &relative) {
        const QDir dir(root() + relative);
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            if (QFileInfo(dir.filePath(name)).isDir())
                walk(relative + QLatin1Char('/') + name);
            else
                expected << relative + QLatin1Char('/') + name;
        }
    };
    walk(QString());
    // The listing must match that walk even though its folders are read on several threads.
    QCOMPARE(SourceFolderListing::itemPaths(SourceFolderListing::enumerate(root(), true)->entries()), expected);
    // With sorting off, the sorted form must give back the plain walk order unchanged.
    PreferenceStore::standard().setValue(PrefKey::prefSortSourceFolderTag, 0);
    QCOMPARE(SourceFolderListing::getSortedUrlsPartialIn(root(), true), expected);
}

void TestScanSelection::candidateOrders_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("normal");
    QTest::addColumn<QStringList>("priority");
    const QString root = QStringLiteral("/r.jpg"), sub = QStringLiteral("/S/s.jpg"), deep = QStringLiteral("/S/T/t.jpg");
    // When the root and subfolders both hold pictures, the normal order takes only the subfolders
    // and the priority order only the root.
    QTest::newRow("both") << QStringList{root, sub, deep} << QStringList{sub, deep} << QStringList{root};
    // With no subfolder items, both orders fall back to the root items, and the reverse holds for
    // the row below.
    QTest::newRow("root only") << QStringList{root} << QStringList{root} << QStringList{root};
    QTest::newRow("subfolders only") << QStringList{sub, deep} << QStringList{sub, deep} << QStringList{sub, deep};
    QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
}

void TestScanSelection::candidateOrders()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, normal);
    QFETCH(QStringList, priority);
    int age = files.size();
    for (const QString &f : files) {
        write(f, plainJpeg());
        // For three files the ages are 300, 200 and 100 seconds, so the first file listed is the
        // oldest.
        this->age(f, 100 * age--); // listed order = oldest first
    }
    QCOMPARE(SourceFolderListing::getNormalImageUrlsPartial(root()), normal);
    QCOMPARE(SourceFolderListing::getPriorityImageUrlsPartial(root()), priority);
    // The scan's own form of the same orders.
    const auto listing = SourceFolderListing::enumerate(root(), true);
    auto paths = [&](bool priorityOrder) {
        QStringList out;
        // candidateOrder returns indices into entries(), which are mapped back to paths to compare
        // with the URL forms above.
        for (qsizetype i : listing->candidateOrder(1, priorityOrder))
            out << listing->entries().at(i).itemPath();
        return out;
    };
    QCOMPARE(paths(false), normal);
    QCOMPARE(paths(true), priority);
}

void TestScanSelection::sortingIsByModificationWithStableTies()
{
    const QStringList names{QStringLiteral("/S/a.jpg"), QStringLiteral("/S/b.jpg"), QStringLiteral("/S/c.jpg"),
                            QStringLiteral("/S/d.jpg"), QStringLiteral("/S/e.jpg")};
    for (const QString &n : names)
        write(n, plainJpeg());
    const QDateTime tie = QDateTime::currentDateTime().addSecs(-500);
    // a to d are given the same modification time; e is then made 900 seconds old, so it is the
    // only one that is strictly older.
    for (const QString &n : names.mid(0, 4)) {
        QFile f(root() + n);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(tie, QFileDevice::FileModificationTime));
    }
    age(QStringLiteral("/S/e.jpg"), 900);
    const QStringList enumerated = SourceFolderListing::itemPaths(SourceFolderListing::enumerate(root(), true)->entries());
    // Expected: e first as the oldest, then the tied four in the order the listing produced them,
    // which shows ties keep that order.
    QStringList expected{QStringLiteral("/S/e.jpg")};
    for (const QString &n : enumerated)
        if (n != QStringLiteral("/S/e.jpg"))
            expected << n;
    QCOMPARE(SourceFolderListing::getSortedUrlsPartialIn(root(), true), expected);
    PreferenceStore::standard().setValue(PrefKey::prefSortSourceFolderTag, 0);
    // With sorting off, the same call returns the enumeration order itself.
    QCOMPARE(SourceFolderListing::getSortedUrlsPartialIn(root(), true), enumerated);
}

void TestScanSelection::fileNameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bad");
    QTest::newRow("plain") << QStringLiteral("IMG_0001.jpg") << QString();
    // Hyphen, underscore, blank, at sign, dot and percent sign are all allowed.
    QTest::newRow("accepted marks") << QStringLiteral("a-b_c d@e.f%g.jpg") << QString();
    QTest::newRow("accented") << QStringLiteral("Café Müller.jpg") << QString();
    QTest::newRow("combining mark") << QStringLiteral("Cafe\u0301.jpg") << QString();
    QTest::newRow("cyrillic") << QStringLiteral("Фото_1.jpg") << QString();
    QTest::newRow("cjk and arabic digits") << QStringLiteral("写真٣.jpg") << QString();
    // A character outside the BMP is allowed when it is a letter; the emoji row shows one that is
    // not.
    QTest::newRow("outside the BMP") << QStringLiteral("\U00020000.jpg") << QString();
    // A trailing line end is trimmed before the check, while the tab row shows an inner control
    // character is refused.
    QTest::newRow("trailing line end trimmed") << QStringLiteral("a.jpg\n") << QString();
    QTest::newRow("hash") << QStringLiteral("a#1.jpg") << QStringLiteral("#");
    QTest::newRow("plus") << QStringLiteral("a+1.jpg") << QStringLiteral("+");
    QTest::newRow("apostrophe") << QStringLiteral("O'Neil.jpg") << QStringLiteral("'");
    QTest::newRow("inner tab") << QStringLiteral("a\tb.jpg") << QStringLiteral("\t");
    // The expected bad character is the whole emoji, both halves of the surrogate pair, not a
    // single code unit.
    QTest::newRow("emoji") << QStringLiteral("a\U0001F600.jpg") << QStringLiteral("\U0001F600");
}

void TestScanSelection::fileNameRule()
{
    QFETCH(QString, name);
    QFETCH(QString, bad);
    QCOMPARE(FileNameRule::firstBadCharacter(name), bad);
    // QString comparison treats null and empty as equal, so this line also checks that an accepted
    // name gives a null string.
    QCOMPARE(FileNameRule::firstBadCharacter(name).isNull(), bad.isNull());
}

void TestScanSelection::clientNames_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("fuseAction");
    QTest::addColumn<bool>("baseId");
    QTest::addColumn<QString>("client");
    const QString voltara = QStringLiteral("upload.voltara"), upload = QStringLiteral("upload.upload");
    // In the upload.voltara mode without base ids, the client name is the file's base name without
    // its extension.
    QTest::newRow("base name") << QStringLiteral("/Smith/A123_0007.jpg") << voltara << false << QStringLiteral("A123_0007");
    // With base ids, the name stops at the first underscore, blank or dot, so A123.mov.jpg also
    // gives A123.
    QTest::newRow("base id underscore") << QStringLiteral("/Smith/A123_0007.jpg") << voltara << true << QStringLiteral("A123");
    QTest::newRow("base id blank") << QStringLiteral("/Smith/A123 0007.jpg") << voltara << true << QStringLiteral("A123");
    QTest::newRow("base id plain") << QStringLiteral("/Smith/A123.jpg") << voltara << true << QStringLiteral("A123");
    QTest::newRow("base id thumbnail") << QStringLiteral("/Smith/A123.mov.jpg") << voltara << true << QStringLiteral("A123");
    // In upload.upload mode, matched in any case, the client name is the picture's parent folder.
    QTest::newRow("parent folder") << QStringLiteral("/Jones/x.jpg") << upload << false << QStringLiteral("Jones");
    QTest::newRow("parent folder any case") << QStringLiteral("/A/Jones/x.jpg") << QStringLiteral("UPLOAD.Upload") << false << QStringLiteral("Jones");
    // Base ids take precedence over the parent folder.
    QTest::newRow("parent folder, base id") << QStringLiteral("/Jones/B7_1.jpg") << upload << true << QStringLiteral("B7");
    // A root item has no parent folder, so parent mode gives a null name.
    QTest::newRow("root item, parent mode") << QStringLiteral("/x.jpg") << upload << false << QString();
}

void TestScanSelection::clientNames()
{
    QFETCH(QString, item);
    QFETCH(QString, fuseAction);
    QFETCH(bool, baseId);
    QFETCH(QString, client);
    ClientNameRule rule;
    QCOMPARE(rule.clientNameForItem(item, fuseAction, baseId), client);
}

void TestScanSelection::clientNameModeIsRemembered()
{
    ClientNameRule rule;
    // A new rule starts in the base-name mode.
    QVERIFY(rule.doVoltara());
    QCOMPARE(rule.clientNameForItem(QStringLiteral("/Jones/x.jpg"), QString(), false), QStringLiteral("x"));
    // Passing upload.upload switches the rule into parent-folder mode.
    QCOMPARE(rule.clientNameForItem(QStringLiteral("/Jones/x.jpg"), QStringLiteral("upload.upload"), false), QStringLiteral("Jones"));
    QVERIFY(!rule.doVoltara());
    // An empty fuse action keeps the last mode used, here parent folder.
    QCOMPARE(rule.clientNameForItem(QStringLiteral("/Jones/x.jpg"), QString(), false), QStringLiteral("Jones"));
    // Any other fuse action, here upload.surfo, switches back to the base-name mode.
    QCOMPARE(rule.clientNameForItem(QStringLiteral("/Jones/x.jpg"), QStringLiteral("upload.surfo"), false), QStringLiteral("x"));
    QVERIFY(rule.doVoltara());
}

void TestScanSelection::rootRuleAndOrderInAScan_data()
{
    QTest::addColumn<bool>("priority");
    QTest::addColumn<bool>("baseId");
    QTest::addColumn<bool>("withSubfolder");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("normal: subfolder first") << false << false << true << QStringLiteral("/S/s.jpg");
    // A root picture on its own is never chosen unless base ids are on.
    QTest::newRow("normal: root alone fails the root rule") << false << false << false << QString();
    QTest::newRow("normal: root alone with base ids") << false << true << false << QStringLiteral("/r.jpg");
    // A root picture that can never go must not hold up the others.
    QTest::newRow("priority: root picture that cannot go does not block") << true << false << true << QStringLiteral("/S/s.jpg");
    QTest::newRow("priority: root alone fails the root rule") << true << false << false << QString();
    // With base ids, the root picture passes the root rule and is chosen ahead of the subfolder in
    // priority order.
    QTest::newRow("priority: root with base ids") << true << true << true << QStringLiteral("/r.jpg");
}

void TestScanSelection::rootRuleAndOrderInAScan()
{
    QFETCH(bool, priority);
    QFETCH(bool, baseId);
    QFETCH(bool, withSubfolder);
    QFETCH(QString, chosen);
    // Both preferences are set on every row, so no row depends on the one run before it.
    PreferenceStore::standard().setValue(PrefKey::prefUploadPriorityItemsFirst, priority);
    PreferenceStore::standard().setValue(PrefKey::prefFormBaseIdFromFileName, baseId);
    write(QStringLiteral("/r.jpg"), jpegWith(kReady));
    if (withSubfolder)
        write(QStringLiteral("/S/s.jpg"), jpegWith(kReady));
    // value_or maps "nothing chosen" to a null string, which equals the null expected in the
    // failing rows.
    QCOMPARE(next().value_or(QString()), chosen);
}

void TestScanSelection::movieThumbnailNeedsItsMovie()
{
    write(QStringLiteral("/S/IMG_1.mov.jpg"), jpegWith(kReady));
    // A name ending in .mov.jpg marks a movie's thumbnail, which fails the image check until
    // IMG_1.mov exists beside it.
    QVERIFY(!verdict(QStringLiteral("/S/IMG_1.mov.jpg"), CandidateChecker::Test::Image).passed);
    QVERIFY(!next());
    write(QStringLiteral("/S/IMG_1.mov"), "movie");
    QVERIFY(verdict(QStringLiteral("/S/IMG_1.mov.jpg"), CandidateChecker::Test::Image).passed);
    QCOMPARE(next().value_or(QString()), QStringLiteral("/S/IMG_1.mov.jpg"));
}

void TestScanSelection::waitsForMovies()
{
    QVariantMap muxed = kReady;
    // Metadata naming a muxed movie makes the picture wait until a file of that name is in its
    // folder.
    muxed.insert(QStringLiteral("ZA_muxedMovieName"), QStringLiteral("IMG_1_muxed.mov"));
    write(QStringLiteral("/S/IMG_1.jpg"), jpegWith(muxed));
    QVERIFY(!next());
    write(QStringLiteral("/S/IMG_1_muxed.mov"), "movie");
    QCOMPARE(next().value_or(QString()), QStringLiteral("/S/IMG_1.jpg"));

    // With movie uploading on, the picture also waits for its companion IMG_1.mov.
    PreferenceStore::standard().setValue(PrefKey::prefUploadMovie, true);
    QVERIFY(!verdict(QStringLiteral("/S/IMG_1.jpg"), CandidateChecker::Test::CompanionMovie).passed);
    QVERIFY(!next());
    write(QStringLiteral("/S/IMG_1.mov"), "movie");
    QCOMPARE(next().value_or(QString()), QStringLiteral("/S/IMG_1.jpg"));

    // A name that leads out of the picture's folder is not waited for.
    muxed.insert(QStringLiteral("ZA_muxedMovieName"), QStringLiteral("../elsewhere.mov"));
    write(QStringLiteral("/S/IMG_2.jpg"), jpegWith(muxed));
    // The companion is written because movie uploading is still on from above, so only the
    // muxed-movie rule is being tested.
    write(QStringLiteral("/S/IMG_2.mov"), "movie");
    // The out-of-folder muxed name is ignored, so that check passes even though no such file
    // exists.
    QVERIFY(verdict(QStringLiteral("/S/IMG_2.jpg"), CandidateChecker::Test::MuxedMovie).passed);
}

void TestScanSelection::noMetadataRule_data()
{
    QTest::addColumn<bool>("allowAll");
    QTest::addColumn<QStringList>("logins");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("taken");
    QTest::newRow("nothing allowed") << false << QStringList{QStringLiteral("studio")} << QStringLiteral("other") << false;
    QTest::newRow("all allowed") << true << QStringList{} << QString() << true;
    // Listed logins are matched in any case.
    QTest::newRow("listed login, other case") << false << QStringList{QStringLiteral("Studio")} << QStringLiteral("sTUDIO") << true;
    // An empty entry in the list does not let an empty login through.
    QTest::newRow("no login") << false << QStringList{QString()} << QString() << false;
}

void TestScanSelection::noMetadataRule()
{
    QFETCH(bool, allowAll);
    QFETCH(QStringList, logins);
    QFETCH(QString, user);
    QFETCH(bool, taken);
    PreferenceStore::standard().setValue(PrefKey::prefAllowNonArdoImagesToBeUploaded, allowAll);
    QVariantList list;
    for (const QString &login : logins)
        list << login;
    PreferenceStore::standard().setValue(PrefKey::prefNoMetaDataRequiredArray, list);
    write(QStringLiteral("/S/plain.jpg"), plainJpeg());
    QCOMPARE(next(user).has_value(), taken);
    // The setting's own answer must agree with what the scanner did with a picture that has no
    // metadata.
    QCOMPARE(ScanSettings::current(user).checkIfNoMetaDataRequired(), taken);
}

void TestScanSelection::halfWrittenPictureIsNotReady_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<int>("cut");
    // Each row gives the whole file and the number of bytes to cut from its end.
    QTest::newRow("jpeg") << QStringLiteral("/S/a.jpg") << jpegWith(kReady) << 2;
    QTest::newRow("jpeg half") << QStringLiteral("/S/a.jpg") << jpegWith(kReady) << int(jpegWith(kReady).size() / 2);
    QTest::newRow("png before the trailer") << QStringLiteral("/S/a.png") << pngWith(kReady) << 2048 + 12;
}

void TestScanSelection::halfWrittenPictureIsNotReady()
{
    QFETCH(QString, item);
    QFETCH(QByteArray, whole);
    QFETCH(int, cut);
    // Writes the file short by cut bytes, as if it were still being written.
    write(item, whole.left(whole.size() - cut));
    QVERIFY(!verdict(item, CandidateChecker::Test::Image).passed);
    QVERIFY(!next());
    write(item, whole);
    // Written whole, the same path is then offered, so the cut alone had kept it back.
    QCOMPARE(next().value_or(QString()), item);
}

void TestScanSelection::oddTypeDoesNotBlockTheQueue()
{
    PreferenceStore::standard().setValue(PrefKey::prefAllowNonArdoImagesToBeUploaded, true);
    write(QStringLiteral("/S/first.bmp"), picture("BMP"));
    write(QStringLiteral("/S/second.jpg"), plainJpeg());
    // The bitmap is made older, so it comes first in the sorted order.
    age(QStringLiteral("/S/first.bmp"), 60);
    // It passes the image check but fails the extension check, and the scanner moves past it to
    // the JPEG.
    QVERIFY(!verdict(QStringLiteral("/S/first.bmp"), CandidateChecker::Test::Extension).passed);
    QVERIFY(verdict(QStringLiteral("/S/first.bmp"), CandidateChecker::Test::Image).passed);
    QCOMPARE(next().value_or(QString()), QStringLiteral("/S/second.jpg"));
}

void TestScanSelection::rememberedReadingFollowsChanges()
{
    write(QStringLiteral("/S/a.jpg"), plainJpeg());
    // age changes only the modification time; the change time set by the write stays recent.
    age(QStringLiteral("/S/a.jpg"), 60);
    // Its change time is now: a file changed in the last seconds is never
    // remembered.
    QVERIFY(!next());
    // Nothing is remembered for a file whose change time is that recent.
    QCOMPARE(fScanner->probeCache().size(), 0);

    // A remembered reading stands for the file while it stays the same file
    // (here a made-up one, to see that it is used).
    fScanner->probeCache().store(entryFor(QStringLiteral("/S/a.jpg")), ScanProbeCache::Probe{ImageFileCompleteness::State::Complete, {}, true, kReady},
                                 ScanProbeCache::currentTimeNs() + 10'000'000'000LL);
    // The stored reading is used in place of a fresh one, so the picture is offered despite its
    // recent change time.
    QCOMPARE(next().value_or(QString()), QStringLiteral("/S/a.jpg"));

    // Rewritten with the same bytes: read again.
    write(QStringLiteral("/S/a.jpg"), plainJpeg());
    age(QStringLiteral("/S/a.jpg"), 60);
    QVERIFY(!next());

    // Files that left the folder are forgotten.
    fScanner->probeCache().store(entryFor(QStringLiteral("/S/a.jpg")), ScanProbeCache::Probe{ImageFileCompleteness::State::Complete, {}, true, kReady},
                                 ScanProbeCache::currentTimeNs() + 10'000'000'000LL);
    // The store above fills the empty cache with this one reading.
    QCOMPARE(fScanner->probeCache().size(), 1);
    QFile::remove(root() + QStringLiteral("/S/a.jpg"));
    QVERIFY(!next());
    // The pass that no longer finds the file drops its reading from the cache.
    QCOMPARE(fScanner->probeCache().size(), 0);
}

void TestScanSelection::damagedFilesAreSkipped()
{
    // An EXIF block whose directory points past its end, an empty file, and
    // a picture that goes away between the listing and its tests.
    QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\x00\x05\x01\x0f\x00\x02\xff\xff\xff\xff\x00\x00\x00\x00"
                    "\x00\x00\x00\x00", 32); // the last four: no next directory
    // The segment length counts its own two length bytes: 32 + 2 = 34, stored big-endian as 0 and
    // 34.
    const QByteArray app1 = QByteArray("\xff\xe1", 2) + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xff) + exif;
    const QByteArray good = plainJpeg();
    // The segment is placed right after the first two bytes of a valid picture.
    write(QStringLiteral("/S/corrupt.jpg"), good.left(2) + app1 + good.mid(2));
    write(QStringLiteral("/S/empty.jpg"), QByteArray());
    write(QStringLiteral("/S/gone.jpg"), plainJpeg());
    const auto listing = SourceFolderListing::enumerate(root(), true);
    // Removed after the listing was made, so the checker gets an entry whose file is gone.
    QVERIFY(QFile::remove(root() + QStringLiteral("/S/gone.jpg")));
    CandidateChecker checker(ScanSettings::current(QString()), nullptr, nullptr);
    for (const auto &entry : listing->entries())
        QVERIFY2(!checker.qualifies(entry), qPrintable(entry.itemPath()));
    QVERIFY(!next());
    // Pictures without metadata allowed: the damaged EXIF does not stop the picture.
    PreferenceStore::standard().setValue(PrefKey::prefAllowNonArdoImagesToBeUploaded, true);
    // Only the corrupt picture is chosen: the empty file still fails, and the removed one is no
    // longer listed.
    QCOMPARE(next().value_or(QString()), QStringLiteral("/S/corrupt.jpg"));
}

ARDO_TEST_MAIN(TestScanSelection)
#include "tst_ScanSelection.moc"
