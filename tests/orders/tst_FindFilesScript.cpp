// The bundle's findfiles.sh on its own: (folder, "100", base ID) prints the
// absolute paths of the pictures of that base ID, one a line, by the base-ID
// rule of the metadata layer; a base ID is only ever compared as text.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "files/ProcessRunner.h"
#include "metadata/PictureNames.h"

#include <QTemporaryDir>

// Runs the bundle's findfiles.sh against a fixed tree of files and checks what it prints and how
// it exits. initTestCase must run first: it writes the tree under a folder whose name holds a
// blank and keeps the relative names in fNames for the later tests. Every call goes through run(),
// which turns the printed absolute paths into sorted paths relative to that folder, so
// expectations are plain relative names. The tests cover matching rows, agreement with
// PictureNames, shell syntax inside a base ID, and depth and argument errors.
class TestFindFilesScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void printsThePicturesOfABaseId_data();
    void printsThePicturesOfABaseId();
    void agreesWithTheBaseIdRule();
    void aBaseIdIsNeverReadByAShell();
    void depthAndBadArguments();

private:
    // Returns the printed paths relative to fFolder and sorted; exitCode, when given, receives the
    // script's exit code.
    QStringList run(const QStringList &arguments, int *exitCode = nullptr) const;
    QTemporaryDir fDir;
    QString fFolder;
    QStringList fNames;
};

QStringList TestFindFilesScript::run(const QStringList &arguments, int *exitCode) const
{
    const QString script = ProcessRunner::pathForBundleScript(QStringLiteral("findfiles.sh"));
    const auto [program, args] = ProcessRunner::invocation(script, arguments);
    const ProcessRunner::Run r = ProcessRunner::run(program, args, ProcessRunner::Limits());
    if (exitCode)
        *exitCode = r.exitCode;
    // Empty lines are dropped, so a run that prints nothing yields an empty list rather than one
    // empty entry.
    QStringList lines = QString::fromUtf8(r.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line.remove(0, fFolder.size() + 1);
    // Sorting makes the comparison independent of the order in which the script prints.
    lines.sort();
    return lines;
}

void TestFindFilesScript::initTestCase()
{
    QVERIFY(!ProcessRunner::pathForBundleScript(QStringLiteral("findfiles.sh")).isEmpty());
    // The blank in "Hi Res" means every run passes a folder path containing a blank.
    fFolder = fDir.filePath(QStringLiteral("Hi Res"));
    // Near misses sit beside the matches: a longer and a zero-prefixed number, a .tif, a .jpg.txt,
    // a hidden folder and file, a leading blank, blanks inside names, non-ASCII letters, glob and
    // quote characters and shell syntax.
    fNames = QStringList{
        QStringLiteral("Day1/12345_0001.jpg"), QStringLiteral("Day1/12345_0002.JPEG"), QStringLiteral("Day2/12345 7.png"),
        QStringLiteral("Day2/12345.jpg"),      QStringLiteral("Day2/123456_1.jpg"),     QStringLiteral("Day2/012345_1.jpg"),
        QStringLiteral("Day2/12345_0003.tif"), QStringLiteral("Day2/12345_0004.jpg.txt"), QStringLiteral(".hidden/12345_9.jpg"),
        QStringLiteral("Day3/.12345_8.jpg"),   QStringLiteral("Day3/ 12345_5.jpg"),     QStringLiteral("Day3/ABC_1 x.jpg"),
        QStringLiteral("Day3/ABC x_1.jpg"),    QStringLiteral("Day3/Caf\u00e9_2.jpg"),  QStringLiteral("Day3/_1.jpg"),
        QStringLiteral("Day3/a*b_1.jpg"),      QStringLiteral("Day3/$(touch pwned)_1.jpg"), QStringLiteral("Day3/x'y_1.jpg"),
    };
    for (const QString &name : fNames)
        TestFiles::write(fFolder + QLatin1Char('/') + name, "x");
}

void TestFindFilesScript::printsThePicturesOfABaseId_data()
{
    QTest::addColumn<QString>("baseId");
    QTest::addColumn<QStringList>("expected");
    // 12345 matches a JPEG suffix in capitals, a blank instead of an underscore, no separator and
    // a leading blank; 123456, 012345, the .tif, the .jpg.txt and both hidden names stay out.
    QTest::newRow("digits") << QStringLiteral("12345")
                            << QStringList{QStringLiteral("Day1/12345_0001.jpg"), QStringLiteral("Day1/12345_0002.JPEG"),
                                           QStringLiteral("Day2/12345 7.png"), QStringLiteral("Day2/12345.jpg"),
                                           QStringLiteral("Day3/ 12345_5.jpg")};
    QTest::newRow("underscore before blank") << QStringLiteral("ABC") << QStringList{QStringLiteral("Day3/ABC_1 x.jpg")};
    QTest::newRow("underscore even after a blank") << QStringLiteral("ABC x") << QStringList{QStringLiteral("Day3/ABC x_1.jpg")};
    QTest::newRow("not a prefix match") << QStringLiteral("1234") << QStringList{};
    QTest::newRow("letters outside ASCII") << QStringLiteral("Caf\u00e9") << QStringList{QStringLiteral("Day3/Caf\u00e9_2.jpg")};
    QTest::newRow("glob characters are text") << QStringLiteral("a*b") << QStringList{QStringLiteral("Day3/a*b_1.jpg")};
    // A bare asterisk matches no file, so it is not expanded as a pattern.
    QTest::newRow("a glob matches nothing") << QStringLiteral("*") << QStringList{};
    QTest::newRow("quote") << QStringLiteral("x'y") << QStringList{QStringLiteral("Day3/x'y_1.jpg")};
    // An empty base ID prints nothing rather than every picture.
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestFindFilesScript::printsThePicturesOfABaseId()
{
    QFETCH(QString, baseId);
    QFETCH(QStringList, expected);
    expected.sort();
    QCOMPARE(run({fFolder, QStringLiteral("100"), baseId}), expected);
}

void TestFindFilesScript::agreesWithTheBaseIdRule()
{
    // Every picture the script prints has the base ID it was asked for, and
    // every visible picture of that base ID is printed.
    for (const QString &name : fNames) {
        const QString file = name.section(QLatin1Char('/'), -1);
        const QString suffix = file.section(QLatin1Char('.'), -1).toLower();
        // Names the script skips are left out: hidden folders or files, and suffixes other than
        // jpg, jpeg and png, compared in lower case.
        if (name.startsWith(QLatin1Char('.')) || file.startsWith(QLatin1Char('.'))
            || !QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}.contains(suffix))
            continue;
        const QString baseId = PictureNames::getBaseIDFromFileName(file);
        // A name from which the rule yields no base ID cannot be asked for.
        if (baseId.isEmpty())
            continue;
        QVERIFY2(run({fFolder, QStringLiteral("100"), baseId}).contains(name), qPrintable(name + QStringLiteral(" / ") + baseId));
    }
}

void TestFindFilesScript::aBaseIdIsNeverReadByAShell()
{
    // The marker is what the embedded touch would create in the working directory; removing it
    // first keeps a leftover file from failing the check.
    const QString marker = QDir::current().filePath(QStringLiteral("pwned"));
    QFile::remove(marker);
    QCOMPARE(run({fFolder, QStringLiteral("100"), QStringLiteral("$(touch pwned)")}),
             QStringList{QStringLiteral("Day3/$(touch pwned)_1.jpg")});
    QCOMPARE(run({fFolder, QStringLiteral("100"), QStringLiteral("`touch pwned`; touch pwned")}), QStringList{});
    // A base ID shaped like a command-line option is matched as text and changes nothing.
    QCOMPARE(run({fFolder, QStringLiteral("100"), QStringLiteral("-delete")}), QStringList{});
    QVERIFY(!QFileInfo::exists(marker));
    // The tree holds 15 names containing ".jpg" (the filter is case-sensitive, so the .JPEG name
    // is not counted), which shows no file was deleted.
    QCOMPARE(TestFiles::tree(fFolder).filter(QStringLiteral(".jpg")).size(), 15);
}

void TestFindFilesScript::depthAndBadArguments()
{
    // Depth 1 reaches no picture, since each one lies a folder below fFolder; depth 2 does.
    QCOMPARE(run({fFolder, QStringLiteral("1"), QStringLiteral("12345")}), QStringList{});
    QCOMPARE(run({fFolder, QStringLiteral("2"), QStringLiteral("ABC")}), QStringList{QStringLiteral("Day3/ABC_1 x.jpg")});
    int exitCode = 0;
    // A depth that is not a number exits with 2, a missing folder with 1, and a missing base ID
    // with 2.
    run({fFolder, QStringLiteral("1;rm"), QStringLiteral("ABC")}, &exitCode);
    QCOMPARE(exitCode, 2);
    run({fDir.filePath(QStringLiteral("missing")), QStringLiteral("100"), QStringLiteral("ABC")}, &exitCode);
    QCOMPARE(exitCode, 1);
    run({fFolder, QStringLiteral("100")}, &exitCode);
    QCOMPARE(exitCode, 2);
}

ARDO_TEST_MAIN(TestFindFilesScript)
#include "tst_FindFilesScript.moc"
