// The empty-folder passes: which folders go and which stay, with and without
// an age, with the folders directly inside the walked one kept or not; one
// level a pass; links neither followed nor removed; an entry that vanishes
// in the middle of a pass.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "files/TreeWalk.h"
#include "files/ZAI_FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// Entries "Day1/" (folder) or "Day1/a.jpg" (file), each optionally followed
// by "|<days old>"; made in a fresh folder, then aged deepest first.
void makeTree(const QString &base, const QStringList &entries, const QDateTime &now)
{
    QList<QPair<QString, double>> ages;
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        const QString path = QDir(base).filePath(parts.first());
        // A trailing slash makes a folder. Anything else is a file whose contents are its own
        // relative name.
        if (parts.first().endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(path));
        else
            TestFiles::write(path, parts.first().toUtf8());
        ages.append({path, parts.size() > 1 ? parts.at(1).toDouble() : 0.0});
    }
    // Sorting by path length, longest first, puts every entry before the folder that holds it,
    // because a folder's path is a prefix of each of its entries' paths. So children get their
    // times before their folder does.
    std::sort(ages.begin(), ages.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    // cleanPath drops the trailing slash of folder entries. The age turns into milliseconds back
    // from now: 30 days is 2,592,000,000 ms, and 0.01 days is 864,000 ms, which is 14.4 minutes.
    for (const auto &[path, days] : ages)
        TestFiles::setModified(QDir::cleanPath(path), now.addMSecs(qint64(-days * 86400000.0)));
}
} // namespace

class TestEmptyFolders : public QObject
{
    Q_OBJECT
private slots:
    // Creation dates are switched off once for every case here and switched back on in
    // cleanupTestCase.
    void initTestCase() { TestFiles::ignoreCreationDates(); }
    void cleanupTestCase() { TestFiles::ignoreCreationDates(false); }
    // The visit hook is cleared after each case, so the hook set by
    // entryVanishingMidPassIsPassedOver never runs in a later case.
    void cleanup() { TreeWalk::setVisitHook(nullptr); }
    void whichFoldersGo_data();
    void whichFoldersGo();
    void linksAreNeitherFollowedNorRemoved();
    void entryVanishingMidPassIsPassedOver();
    void unusableFolderIsLeftAlone();
};

void TestEmptyFolders::whichFoldersGo_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("keepImmediate");
    QTest::addColumn<int>("days");   // -1: no age
    QTest::addColumn<int>("passes");
    QTest::addColumn<QStringList>("remaining");

    // Day1 holds only an empty Cam2, OnlyDS holds only a .DS_Store, and Hidden holds a .keep.
    const QStringList mirror{"Day1/", "Day1/Cam2/", "Smith/", "Smith/a.jpg", "Empty/", "OnlyDS/", "OnlyDS/.DS_Store",
                             "Hidden/", "Hidden/.keep"};
    // After one pass, Empty, Day1/Cam2 and OnlyDS are gone, so a lone .DS_Store does not keep a
    // folder. Hidden stays because .keep counts as content. Day1 stays because Cam2 was still in
    // it when Day1 was checked.
    QTest::newRow("every empty folder, one level a pass")
        << mirror << false << -1 << 1
        << QStringList{"Day1/", "Hidden/", "Hidden/.keep", "Smith/", "Smith/a.jpg"};
    // The second pass finds Day1 empty and takes it.
    QTest::newRow("the next pass takes the level that became empty")
        << mirror << false << -1 << 2 << QStringList{"Hidden/", "Hidden/.keep", "Smith/", "Smith/a.jpg"};

    const QStringList source{"Smith/|30", "Jones/", "Jones/Cam1/", "Jones/Cam1/Old/|30", "Jones/b.jpg"};
    // With no age (-1), the "|30" marks make no difference. Smith is empty but sits directly
    // inside the walked folder, so it stays, while Jones/Cam1/Old goes in the first pass.
    QTest::newRow("immediate subfolders kept whatever their age")
        << source << true << -1 << 1 << QStringList{"Jones/", "Jones/Cam1/", "Jones/b.jpg", "Smith/"};
    // Cam1 only becomes empty after the first pass, so it goes in the second pass. Jones still
    // holds b.jpg.
    QTest::newRow("immediate subfolders kept, deeper levels go pass by pass")
        << source << true << -1 << 2 << QStringList{"Jones/", "Jones/b.jpg", "Smith/"};

    const QStringList aged{"Old/|5", "New/|1", "Deep/", "Deep/OldInside/|5", "Deep/NewInside/|2",
                           "Full/|10", "Full/a.jpg|10", "Edge/|3"};
    // With 3 days, Old (5) and Deep/OldInside (5) go. New (1) and NewInside (2) stay. Edge,
    // exactly 3 days old, also stays, so the age must be strictly greater. Full stays because it
    // holds a file.
    QTest::newRow("only folders older than the days, immediate ones included")
        << aged << false << 3 << 1
        << QStringList{"Deep/", "Deep/NewInside/", "Edge/", "Full/", "Full/a.jpg", "New/"};
    // Old, 864 seconds old, and Deep/Older, one day old, both go. Deep remains after the single
    // pass.
    QTest::newRow("0 days: every empty folder older than now")
        << QStringList{"Old/|0.01", "Deep/", "Deep/Older/|1"} << false << 0 << 1 << QStringList{"Deep/"};
}

void TestEmptyFolders::whichFoldersGo()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, keepImmediate);
    QFETCH(int, days);
    QFETCH(int, passes);
    QFETCH(QStringList, remaining);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QDateTime now = QDateTime::currentDateTime();
    // The same now ages the tree and is handed to the aged pass, so ages are measured against one
    // fixed instant rather than the clock at deletion time.
    makeTree(root, tree, now);

    for (int pass = 0; pass < passes; ++pass) {
        // A days value of 0 or more picks the aged variant; -1 means no age.
        if (days >= 0)
            ZAI_FileManager::deleteOLDFolderIfEmpty(root, keepImmediate, days, now);
        else
            ZAI_FileManager::deleteFolderIfEmpty(root, keepImmediate);
    }
    QCOMPARE(TestFiles::tree(root), remaining);
    // The walked folder itself must survive every pass.
    QVERIFY(QFileInfo(root).isDir());
}

void TestEmptyFolders::linksAreNeitherFollowedNorRemoved()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    makeTree(root, {"Smith/", "Smith/a.jpg"}, QDateTime::currentDateTime());
    makeTree(outside, {"Empty/", "Deep/", "Deep/Empty/"}, QDateTime::currentDateTime());
    // ToOutside links to a folder of empty folders. Two passes that followed it would empty
    // outside/Deep.
    QVERIFY(QFile::link(outside, QDir(root).filePath(QStringLiteral("ToOutside"))));
    // Dangling points at Gone, which is never made.
    QVERIFY(QFile::link(QDir(root).filePath(QStringLiteral("Gone")), QDir(root).filePath(QStringLiteral("Dangling"))));

    ZAI_FileManager::deleteFolderIfEmpty(root, false);
    // A second pass would reach Deep after Deep/Empty had gone, if links were followed.
    ZAI_FileManager::deleteFolderIfEmpty(root, false);

    // The entries marked with "@" are the two links; both are still there.
    QCOMPARE(TestFiles::tree(root), (QStringList{"Dangling@", "Smith/", "Smith/a.jpg", "ToOutside@"}));
    // Nothing outside the walked folder has changed.
    QCOMPARE(TestFiles::tree(outside), (QStringList{"Deep/", "Deep/Empty/", "Empty/"}));
}

void TestEmptyFolders::entryVanishingMidPassIsPassedOver()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    makeTree(root, {"A/", "B/", "B/x.jpg", "C/"}, QDateTime::currentDateTime());
    // Something else takes B (and its picture) away just as the pass gets to it.
    TreeWalk::setVisitHook([&](const QString &path) {
        if (path.endsWith(QLatin1String("/B")))
            QDir(path).removeRecursively();
    });
    // This overload returns the counts. The hook removes B before it is judged, so B counts as
    // vanished, and A and C count as deleted.
    const EmptyFolderCleaner::Counts counts = ZAI_FileManager::deleteFolderIfEmpty(root, false, std::nullopt, nullptr);
    QCOMPARE(counts.vanished, 1);
    QCOMPARE(counts.deleted, 2);
    QCOMPARE(TestFiles::tree(root), QStringList());
}

void TestEmptyFolders::unusableFolderIsLeftAlone()
{
    QTemporaryDir dir;
    const QString file = TestFiles::write(dir.filePath(QStringLiteral("not-a-folder")), "x");
    // A plain file and a missing path both delete nothing, and the file is left in place.
    QCOMPARE(ZAI_FileManager::deleteFolderIfEmpty(file, false).deleted, 0);
    QCOMPARE(ZAI_FileManager::deleteFolderIfEmpty(dir.filePath(QStringLiteral("missing")), false).deleted, 0);
    QVERIFY(QFileInfo(file).isFile());
}

ARDO_TEST_MAIN(TestEmptyFolders)
#include "tst_EmptyFolders.moc"
