// The search for an image by the beginning of its name below a folder:
// ignoring case and diacritics, images only, through the file-name database
// when it covers the folder, else a walk bounded in depth; a search that
// finds nothing answers none.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "files/ImageNameSearch.h"
#include "files/ProcessRunner.h"

#include <QTemporaryDir>

class TestImageNameSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAreFolded();
    void walkFindsByTheBeginningOfTheName_data();
    void walkFindsByTheBeginningOfTheName();
    void walkStopsAtItsDepth();
    void withoutAFolderThereIsNothingToSearch();
    void theDatabaseAnswersWhenItCoversTheFolder();
    void aPrunedFolderIsWalked();

private:
    // locateProgram names a file that is never made. The database cannot be used, so each search
    // through these options walks the folder.
    ImageNameSearch::Options walking() const;
    // fDir lives as long as the test object, so the tree made once in initTestCase is shared by
    // every case.
    QTemporaryDir fDir;
    QString fTree;
};

ImageNameSearch::Options TestImageNameSearch::walking() const
{
    ImageNameSearch::Options options;
    options.locateProgram = fDir.filePath(QStringLiteral("no-plocate"));
    return options;
}

void TestImageNameSearch::initTestCase()
{
    fTree = fDir.filePath(QStringLiteral("Archive"));
    // The tree holds an upper-case .JPG with an accented name, the same stem as .jpg in Day1 and
    // as .txt in Day2, and a picture under the hidden .trash. It also holds a .png four folders
    // deep and a .txt whose name contains ".jpg".
    for (const char *file : {"2024/Day1/Caf\xc3\xa9_0001.JPG", "2024/Day1/IMG_0042.jpg", "2024/Day2/IMG_0042.txt",
                             "2024/.trash/DSC_7.jpg", "2023/x/y/z/DEEP_1.png", "notes/IMG_9.jpg.txt"})
        TestFiles::write(fTree + QLatin1Char('/') + QString::fromUtf8(file), "x");
}

void TestImageNameSearch::namesAreFolded()
{
    // Folding makes the accented e and the plain upper-case E compare equal.
    QCOMPARE(ImageNameSearch::folded(QStringLiteral("Caf\u00e9_01")), ImageNameSearch::folded(QStringLiteral("CAFE_01")));
    // Accents are dropped and the result is lower-case: Å becomes a and ö becomes o.
    QCOMPARE(ImageNameSearch::folded(QStringLiteral("\u00c5ngstr\u00f6m")), QStringLiteral("angstrom"));
}

void TestImageNameSearch::walkFindsByTheBeginningOfTheName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // relative to the tree, empty for none
    // Only the file name is searched, in any case. The .jpg in Day1 is the answer, not the .txt in
    // Day2.
    QTest::newRow("case") << QStringLiteral("/Volumes/X/img_0042.jpg") << QStringLiteral("2024/Day1/IMG_0042.jpg");
    QTest::newRow("beginning only") << QStringLiteral("IMG_004") << QStringLiteral("2024/Day1/IMG_0042.jpg");
    QTest::newRow("diacritics") << QStringLiteral("cafe_0001") << QStringLiteral("2024/Day1/Caf\u00e9_0001.JPG");
    // The brackets are taken off before matching, and the match sits four folders down.
    QTest::newRow("brackets trimmed") << QStringLiteral("[DEEP_1]") << QStringLiteral("2023/x/y/z/DEEP_1.png");
    // The only name starting with IMG_9 ends in .txt, so nothing is found.
    QTest::newRow("images only") << QStringLiteral("IMG_9") << QString();
    // DSC_7.jpg exists, but only under .trash.
    QTest::newRow("hidden folders left out") << QStringLiteral("DSC_7") << QString();
    QTest::newRow("not there") << QStringLiteral("NOPE") << QString();
}

void TestImageNameSearch::walkFindsByTheBeginningOfTheName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const ImageNameSearch::Result result = ImageNameSearch::search(path, fTree, walking());
    // The walk is named as the method even when it finds nothing.
    QCOMPARE(result.method, ImageNameSearch::Method::Walk);
    // No answer is compared as an empty string; a found answer is the full path under the tree.
    QCOMPARE(result.path.value_or(QString()), expected.isEmpty() ? QString() : fTree + QLatin1Char('/') + expected);
}

void TestImageNameSearch::walkStopsAtItsDepth()
{
    ImageNameSearch::Options options = walking();
    // DEEP_1.png lies four folders below the tree (2023, x, y, z). A depth of 3 misses it, and 4
    // reaches it.
    options.maxDepth = 3;
    QVERIFY(!ImageNameSearch::search(QStringLiteral("DEEP_1"), fTree, options).path);
    options.maxDepth = 4;
    QVERIFY(ImageNameSearch::search(QStringLiteral("DEEP_1"), fTree, options).path);
}

void TestImageNameSearch::withoutAFolderThereIsNothingToSearch()
{
    // A search folder that does not exist gets method None and no path; no walk and no database
    // are tried.
    const ImageNameSearch::Result missing = ImageNameSearch::search(QStringLiteral("IMG_0042"), fDir.filePath(QStringLiteral("gone")), walking());
    QCOMPARE(missing.method, ImageNameSearch::Method::None);
    QVERIFY(!missing.path);
    // No folder given and no alternate folder set.
    QVERIFY(!ImageNameSearch::searchItemWithSpotlight(QStringLiteral("IMG_0042"), std::nullopt));
}

void TestImageNameSearch::theDatabaseAnswersWhenItCoversTheFolder()
{
    // The case runs only where both plocate tools are installed.
    if (!QFileInfo(QStringLiteral("/usr/bin/updatedb")).isExecutable() || !QFileInfo(QStringLiteral("/usr/bin/plocate")).isExecutable())
        QSKIP("plocate is not installed (scripts/bootstrap installs it)");
    ImageNameSearch::Options options;
    options.database = fDir.filePath(QStringLiteral("test.db"));
    // The case gets its own database and configuration. The empty PRUNEFS keeps the temporary
    // folder's file system from being left out.
    options.databaseConfig = TestFiles::write(fDir.filePath(QStringLiteral("updatedb.conf")), "PRUNEFS=\"\"\n");
    // The canonical path is what the database is built from and what the found path is compared
    // against.
    const QString tree = QFileInfo(fTree).canonicalFilePath();
    // -l 0 turns off the visibility check, -U limits the index to the tree, and -o writes to the
    // case's own database file.
    QVERIFY(ProcessRunner::run(QStringLiteral("/usr/bin/updatedb"),
                               {QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-U"), tree, QStringLiteral("-o"),
                                options.database},
                               ProcessRunner::Limits()).exitCode == 0);
    const ImageNameSearch::Result found = ImageNameSearch::search(QStringLiteral("cafe_0001"), fTree, options);
    QCOMPARE(found.method, ImageNameSearch::Method::Locate);
    QCOMPARE(found.path.value_or(QString()), tree + QStringLiteral("/2024/Day1/Caf\u00e9_0001.JPG"));
    // A name missing from the database is still a Locate answer, with no path.
    const ImageNameSearch::Result none = ImageNameSearch::search(QStringLiteral("IMG_9"), fTree, options);
    QCOMPARE(none.method, ImageNameSearch::Method::Locate);
    QVERIFY(!none.path);
    // A picture added after the database was made is not in it: the answer
    // is still quick, and none.
    TestFiles::write(fTree + QStringLiteral("/2024/Day3/NEW_1.jpg"), "x");
    // No walk follows the database's empty answer, so the newer file stays unfound.
    QVERIFY(!ImageNameSearch::search(QStringLiteral("NEW_1"), fTree, options).path);
}

void TestImageNameSearch::aPrunedFolderIsWalked()
{
    ImageNameSearch::Options options;
    // /bin/true and a database file that merely exists leave the configuration as the only thing
    // that decides coverage.
    options.locateProgram = QStringLiteral("/bin/true");
    options.database = TestFiles::write(fDir.filePath(QStringLiteral("any.db")), "x");
    const QString tree = QFileInfo(fTree).canonicalFilePath();
    // PRUNEPATHS lists the tree's parent folder, so everything below it is outside the database.
    options.databaseConfig = TestFiles::write(fDir.filePath(QStringLiteral("pruned.conf")),
                                              QStringLiteral("PRUNEPATHS=\"/nowhere %1\"\n").arg(QFileInfo(tree).path()).toUtf8());
    QString why;
    QVERIFY(!ImageNameSearch::databaseCovers(tree, options, &why));
    // The reason given names the pruned folder.
    QVERIFY2(why.contains(QFileInfo(tree).path()), qPrintable(why));
    const ImageNameSearch::Result result = ImageNameSearch::search(QStringLiteral("IMG_0042"), fTree, options);
    // Without coverage the search falls back to the walk and still finds the picture.
    QCOMPARE(result.method, ImageNameSearch::Method::Walk);
    QVERIFY(result.path);
    // PRUNENAMES with "Archive", the tree's own folder name, also counts as not covered.
    options.databaseConfig = TestFiles::write(fDir.filePath(QStringLiteral("names.conf")), "PRUNENAMES=\"Archive\"\n");
    QVERIFY(!ImageNameSearch::databaseCovers(tree, options, &why));
}

ARDO_TEST_MAIN(TestImageNameSearch)
#include "tst_ImageNameSearch.moc"
