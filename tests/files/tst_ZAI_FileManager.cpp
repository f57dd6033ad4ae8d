/*
 * Tests how ZAI_FileManager moves uploaded items from a source folder into a mirror or problem
 * folder, and its helpers for base names, encapsulation folders, empty and invisible checks and
 * day-folder names. Most move tests build a tree in a QTemporaryDir with makeTree, where each
 * file's content is its own relative path, so listTree afterwards shows where every file's bytes
 * came from. ErrorOutputCapture collects the log, and hasLogLine searches it one whole line at a
 * time. Data rows write "@" for the base folder, and withBase fills it in before matching. The
 * cross-file-system test needs /dev/shm on a separate device, and uses FileSizeLimit to make a
 * copy fail part way.
 */
#include "support/ErrorOutputCapture.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "files/SafeFileMover.h"
#include "files/ZAI_FileManager.h"
#include "platform/PreferenceStore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A log line holding exactly this text after its prefix.
bool hasLogLine(const QString &log, const QString &text)
{
    // Requiring "] " before the text and a newline after it means the text must be the whole tail
    // of a line, so a longer message that merely contains it does not count.
    return log.contains(QStringLiteral("] ") + text + QLatin1Char('\n'));
}

// Entries ending in "/" are folders; every other entry is a file whose
// content is its own entry text, so that its travels can be followed.
void makeTree(const QString &base, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = base + QLatin1Char('/') + entry;
        // A trailing slash marks a folder: it is made with all its parents and no file is written.
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        // Parents are made first, so an entry such as "src/Day1/Cam2/a.jpg" needs no separate
        // folder entries.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writing the entry text as content lets listTree show a file's origin:
        // "mirror/a.jpg=src/a.jpg" proves the bytes came from the source.
        file.write(entry.toUtf8());
    }
}

// The whole tree below base, hidden entries included: "dir/" for a folder,
// "file=content" for a file.
QStringList listTree(const QString &base)
{
    QStringList out;
    // Hidden and System are included so that dot files, such as a leftover temporary copy, show up
    // in the comparison.
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(base).relativeFilePath(path);
        // Folders are listed by name with a trailing slash, and their contents are not read.
        if (it.fileInfo().isDir()) {
            out.append(rel + QLatin1Char('/'));
            continue;
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out.append(rel + QLatin1Char('=') + QString::fromUtf8(file.readAll()));
    }
    // An older picture kept aside carries the time it was replaced.
    static const QRegularExpression stamp(QStringLiteral("\\(replaced \\d{8}_\\d{6}\\)"));
    // The timestamp in a kept-aside name (eight digits, underscore, six digits) changes on every
    // run, so it is replaced with a fixed word that the expected lists can spell out.
    out.replaceInStrings(stamp, QStringLiteral("(replaced STAMP)"));
    // The order of directory iteration is not fixed, so the list is sorted, and the expected lists
    // are written in that sorted order.
    out.sort();
    return out;
}

// The list is taken by value, so the data row stays untouched, and every "@" becomes the base
// path.
QStringList withBase(QStringList lines, const QString &base)
{
    for (QString &line : lines)
        line.replace(QLatin1Char('@'), base);
    return lines;
}

std::optional<QString> findMuxedMovie(const QString &stillPath)
{
    // The companion movie's name is the still's path with its last extension replaced:
    // "src/Day1/X.jpg" gives "src/Day1/X_muxed.mov".
    const QString movie = stillPath.left(stillPath.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("_muxed.mov");
    // No value when the movie file is absent, so the caller moves only the still.
    return QFileInfo::exists(movie) ? std::optional<QString>(movie) : std::nullopt;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the written size makes a short write fail the test at this point instead of
    // showing up later as wrong content.
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An empty array on open failure lets a comparison fail cleanly instead of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lowers the largest file this process may write, so that a copy runs out
// of room the way it would on a full disk.
class FileSizeLimit
{
public:
    // The current limits are saved first, so the destructor can restore them. SIGXFSZ is ignored
    // so that passing the limit makes write fail with an error instead of killing the test
    // process. Only the soft limit is lowered; the hard limit keeps its saved value.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &fSaved);
        fOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit{bytes, fSaved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and the previous signal handler, so later writes in the same
    // process have their usual room.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &fSaved);
        std::signal(SIGXFSZ, fOldHandler);
    }

private:
    struct rlimit fSaved{};
    void (*fOldHandler)(int) = nullptr;
};

} // namespace

class TestZAI_FileManager : public QObject
{
    Q_OBJECT
private slots:
    void moveFileToPath_data();
    void moveFileToPath();
    void moveAcrossFileSystems_data();
    void moveAcrossFileSystems();
    void overwriteNeverLosesAPicture();
    void shortFormsUseTheMirrorPreference();
    void baseNameAndEncapsulatedPath_data();
    void baseNameAndEncapsulatedPath();
    void encapsulationFolderIsCreatedOnlyWhenAsked();
    void isDirectoryEmpty_data();
    void isDirectoryEmpty();
    void isInvisibleFileAtPath2_data();
    void isInvisibleFileAtPath2();
    void computeCurrentDaysFolderString2_data();
    void computeCurrentDaysFolderString2();
};

// Each row gives the starting tree, the item path, the destination root, the two flags, whether
// the companion-movie form is used, the expected return value, the tree afterwards and log lines
// that must appear.
void TestZAI_FileManager::moveFileToPath_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("relPath");
    QTest::addColumn<QString>("destRoot"); // below the base folder; empty: not set
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("encapsulate");
    QTest::addColumn<bool>("withMovie");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("expected"); // the base folder afterwards
    QTest::addColumn<QStringList>("logged");   // "@" stands for the base folder

    // The entry log line ends in the encapsulation flag, "NO" or "YES", as the first row and the
    // encapsulation row check.
    const QString entry = QStringLiteral(
        "Inside ZAI_FileManager => moveFileToPath:fromSrcPath:toDestPath:doOverWrite:doEncapsulate:...doEncapsulate=");
    const QString success = QStringLiteral("moveFileToPath2 => destination moved/created Successfully");
    const QString failed = QStringLiteral("moveFileToPath2 => movePath Failed???");
    const QString mirror = QStringLiteral("mirror");

    // The mirror folder does not exist yet and is created; the source file is gone while its
    // folder remains.
    QTest::newRow("file at the root, mirror root made")
        << QStringList{"src/a.jpg"} << "a.jpg" << mirror << true << false << false << true
        << QStringList{"mirror/", "mirror/a.jpg=src/a.jpg", "src/"} << QStringList{entry + "NO", success};
    QTest::newRow("leading slash at the root")
        << QStringList{"src/a.jpg"} << "/a.jpg" << mirror << true << false << false << true
        << QStringList{"mirror/", "mirror/a.jpg=src/a.jpg", "src/"} << QStringList{success};
    QTest::newRow("missing folders are made")
        << QStringList{"src/Day1/Cam2/a.jpg"} << "Day1/Cam2/a.jpg" << mirror << true << false << false << true
        << QStringList{"mirror/", "mirror/Day1/", "mirror/Day1/Cam2/", "mirror/Day1/Cam2/a.jpg=src/Day1/Cam2/a.jpg",
                       "src/", "src/Day1/", "src/Day1/Cam2/"}
        << QStringList{"trying to create doneFolder = @/mirror", success};
    QTest::newRow("leading slash with folders")
        << QStringList{"src/Day1/Cam2/a.jpg", "mirror/Day1/"} << "/Day1/Cam2/a.jpg" << mirror << true << false
        << false << true
        << QStringList{"mirror/", "mirror/Day1/", "mirror/Day1/Cam2/", "mirror/Day1/Cam2/a.jpg=src/Day1/Cam2/a.jpg",
                       "src/", "src/Day1/", "src/Day1/Cam2/"}
        << QStringList{success};
    // With overwrite on, the older mirror file is renamed aside and keeps its content
    // ("=mirror/a.jpg"), and the new picture takes its name.
    QTest::newRow("overwrite keeps the older picture aside")
        << QStringList{"src/a.jpg", "mirror/a.jpg"} << "a.jpg" << mirror << true << false << false << true
        << QStringList{"mirror/", "mirror/a (replaced STAMP).jpg=mirror/a.jpg", "mirror/a.jpg=src/a.jpg", "src/"}
        << QStringList{success};
    // With overwrite off and the destination taken, nothing moves, both files keep their bytes,
    // and the result is false.
    QTest::newRow("overwrite off keeps both")
        << QStringList{"src/Day1/a.jpg", "problem/Day1/a.jpg"} << "Day1/a.jpg" << "problem" << false << false
        << false << false
        << QStringList{"problem/", "problem/Day1/", "problem/Day1/a.jpg=problem/Day1/a.jpg", "src/", "src/Day1/",
                       "src/Day1/a.jpg=src/Day1/a.jpg"}
        << QStringList{failed, "moveFileToPath2 => destination NOT moved or created: @/problem/Day1/a.jpg"};
    // An item path naming a folder creates only the matching folder; the source folder and its
    // file stay where they are.
    QTest::newRow("folder gets its counterpart, stays itself")
        << QStringList{"src/Day1/a.jpg"} << "/Day1" << mirror << true << false << false << true
        << QStringList{"mirror/", "mirror/Day1/", "src/", "src/Day1/", "src/Day1/a.jpg=src/Day1/a.jpg"}
        << QStringList{"createDirectory @/mirror/Day1", success};
    // The base name "ABC", the part before the first underscore, becomes a subfolder that receives
    // the file; the emptied source folder is kept.
    QTest::newRow("encapsulated under its base name")
        << QStringList{"src/Day1/ABC_0001.jpg"} << "Day1/ABC_0001.jpg" << mirror << true << true << false << true
        << QStringList{"mirror/", "mirror/Day1/", "mirror/Day1/ABC/", "mirror/Day1/ABC/ABC_0001.jpg=src/Day1/ABC_0001.jpg",
                       "src/", "src/Day1/"}
        << QStringList{entry + "YES", "==> getBaseName1 returned: [ABC]",
                       "createEncapsulationFolder formed name: @/mirror/Day1/ABC",
                       "createEncapsulationFolder CREATING: @/mirror/Day1/ABC", success};
    QTest::newRow("encapsulated at the root")
        << QStringList{"src/ABC_1.jpg"} << "/ABC_1.jpg" << mirror << true << true << false << true
        << QStringList{"mirror/", "mirror/ABC/", "mirror/ABC/ABC_1.jpg=src/ABC_1.jpg", "src/"} << QStringList{success};
    QTest::newRow("no base name, no capsule")
        << QStringList{"src/Day1/ABC0001.jpg"} << "Day1/ABC0001.jpg" << mirror << true << true << false << true
        << QStringList{"mirror/", "mirror/Day1/", "mirror/Day1/ABC0001.jpg=src/Day1/ABC0001.jpg", "src/", "src/Day1/"}
        << QStringList{"==> getBaseName1 FAILED"};
    QTest::newRow("leading underscore, no capsule")
        << QStringList{"src/Day1/_0001.jpg"} << "Day1/_0001.jpg" << mirror << true << true << false << true
        << QStringList{"mirror/", "mirror/Day1/", "mirror/Day1/_0001.jpg=src/Day1/_0001.jpg", "src/", "src/Day1/"}
        << QStringList{};
    QTest::newRow("movie follows the still")
        << QStringList{"src/Day1/X.jpg", "src/Day1/X_muxed.mov", "src/Day1/Y.jpg"} << "/Day1/X.jpg" << mirror << true
        << false << true << true
        << QStringList{"mirror/", "mirror/Day1/", "mirror/Day1/X.jpg=src/Day1/X.jpg",
                       "mirror/Day1/X_muxed.mov=src/Day1/X_muxed.mov", "src/", "src/Day1/", "src/Day1/Y.jpg=src/Day1/Y.jpg"}
        << QStringList{};
    // The still moves because its destination is free, but the movie meets an existing file with
    // overwrite off, so the movie stays in the source and the call returns false.
    QTest::newRow("movie keeps the still's flags")
        << QStringList{"src/Day1/X.jpg", "src/Day1/X_muxed.mov", "problem/Day1/X_muxed.mov"} << "Day1/X.jpg"
        << "problem" << false << false << true << false
        << QStringList{"problem/", "problem/Day1/", "problem/Day1/X.jpg=src/Day1/X.jpg",
                       "problem/Day1/X_muxed.mov=problem/Day1/X_muxed.mov", "src/", "src/Day1/",
                       "src/Day1/X_muxed.mov=src/Day1/X_muxed.mov"}
        << QStringList{failed};
    // When the still cannot move, the movie is not tried at all and stays beside it.
    QTest::newRow("movie stays when its still cannot move")
        << QStringList{"src/Day1/X.jpg", "src/Day1/X_muxed.mov", "problem/Day1/X.jpg"} << "Day1/X.jpg"
        << "problem" << false << false << true << false
        << QStringList{"problem/", "problem/Day1/", "problem/Day1/X.jpg=problem/Day1/X.jpg", "src/", "src/Day1/",
                       "src/Day1/X.jpg=src/Day1/X.jpg", "src/Day1/X_muxed.mov=src/Day1/X_muxed.mov"}
        << QStringList{failed, "moveFileAndCompanionMovieToPath => [Day1/X.jpg] did not move; its movie stays beside it"};
    // A missing source returns false and creates nothing, not even the mirror folder.
    QTest::newRow("missing source does nothing")
        << QStringList{"src/"} << "a.jpg" << mirror << true << false << true << false << QStringList{"src/"}
        << QStringList{};
    // A plain file named Day1 in the mirror blocks the subfolder, so the move fails and the source
    // is kept.
    QTest::newRow("subfolder blocked by a file keeps the source")
        << QStringList{"src/Day1/a.jpg", "mirror/Day1"} << "Day1/a.jpg" << mirror << true << false << false << false
        << QStringList{"mirror/", "mirror/Day1=mirror/Day1", "src/", "src/Day1/", "src/Day1/a.jpg=src/Day1/a.jpg"}
        << QStringList{failed, "moveFileToPath2 => destination NOT moved or created: @/mirror/Day1/a.jpg"};
    // Even with overwrite on, a folder standing where the file should go is not removed, and its
    // content survives.
    QTest::newRow("folder in the way is never removed")
        << QStringList{"src/a.jpg", "mirror/a.jpg/keep.jpg"} << "a.jpg" << mirror << true << false << false << false
        << QStringList{"mirror/", "mirror/a.jpg/", "mirror/a.jpg/keep.jpg=mirror/a.jpg/keep.jpg", "src/",
                       "src/a.jpg=src/a.jpg"}
        << QStringList{"moveFileToPath2 => removeFileAtPath Failed for item [ [@/mirror/a.jpg]???", failed};
    // A destination inside the source folder is refused, because the file would be picked up for
    // upload again.
    QTest::newRow("destination is the source folder")
        << QStringList{"src/a.jpg"} << "a.jpg" << "src" << true << false << false << false
        << QStringList{"src/", "src/a.jpg=src/a.jpg"}
        << QStringList{"moveFileToPath2 => NOT moved: its destination [@/src/a.jpg] lies inside the source folder "
                       "[@/src], where it would be uploaded again"};
    QTest::newRow("destination inside the source folder")
        << QStringList{"src/Day1/a.jpg", "src/done/"} << "Day1/a.jpg" << "src/done" << true << false << false << false
        << QStringList{"src/", "src/Day1/", "src/Day1/a.jpg=src/Day1/a.jpg", "src/done/"}
        << QStringList{"moveFileToPath2 => NOT moved: its destination [@/src/done/Day1/a.jpg] lies inside the "
                       "source folder [@/src], where it would be uploaded again"};
    QTest::newRow("destination root not set")
        << QStringList{"src/a.jpg"} << "a.jpg" << QString() << true << false << false << false
        << QStringList{"src/", "src/a.jpg=src/a.jpg"} << QStringList{};
    // An item path that climbs out of its root with ".." is refused, and nothing changes.
    QTest::newRow("item path leaving its root is refused")
        << QStringList{"src/a.jpg"} << "../src/a.jpg" << mirror << true << false << false << false
        << QStringList{"src/", "src/a.jpg=src/a.jpg"} << QStringList{};
}

void TestZAI_FileManager::moveFileToPath()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, relPath);
    QFETCH(QString, destRoot);
    QFETCH(bool, overwrite);
    QFETCH(bool, encapsulate);
    QFETCH(bool, withMovie);
    QFETCH(bool, moved);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, logged);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), setup);
    const QString srcRoot = base.filePath(QStringLiteral("src"));
    // An empty root column becomes a null path, which the "destination root not set" row relies
    // on.
    const QString destPath = destRoot.isEmpty() ? QString() : base.filePath(destRoot);

    ErrorOutputCapture capture;
    // The companion form receives findMuxedMovie to locate the still's movie; the plain form moves
    // one item.
    const bool result = withMovie
        ? ZAI_FileManager::moveFileAndCompanionMovieToPath(relPath, srcRoot, destPath, overwrite, encapsulate,
                                                           findMuxedMovie)
        : ZAI_FileManager::moveFileToPath(relPath, srcRoot, destPath, overwrite, encapsulate);
    const QString log = capture.text();

    QCOMPARE(listTree(base.path()), expected);
    QCOMPARE(result, moved);
    for (const QString &line : withBase(logged, base.path()))
        QVERIFY2(hasLogLine(log, line), qPrintable(QStringLiteral("missing log line: ") + line));
    // A failed plain move must log no success line at all. With a movie, the still can succeed
    // while the movie fails (row "movie keeps the still's flags"), so that check is skipped.
    if (!moved && !withMovie)
        QVERIFY(!log.contains(QStringLiteral("moveFileToPath2 => destination moved/created Successfully")));
}

void TestZAI_FileManager::moveAcrossFileSystems_data()
{
    QTest::addColumn<bool>("destExists");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<bool>("moved");

    QTest::newRow("moved") << false << true << false << true;
    QTest::newRow("keeps the old copy aside") << true << true << false << true;
    QTest::newRow("refuses an existing destination") << true << false << false << false;
    QTest::newRow("full disk keeps the source") << false << true << true << false;
    QTest::newRow("full disk keeps the old copy too") << true << true << true << false;
}

void TestZAI_FileManager::moveAcrossFileSystems()
{
    QFETCH(bool, destExists);
    QFETCH(bool, overwrite);
    QFETCH(bool, diskFull);
    QFETCH(bool, moved);

    QTemporaryDir source;
    // /dev/shm is a separate memory file system, which forces the move to copy the bytes instead
    // of renaming the file.
    QTemporaryDir other(QStringLiteral("/dev/shm/ardo-files-XXXXXX"));
    QVERIFY(source.isValid());
    if (!other.isValid())
        QSKIP("/dev/shm is not available for a second file system");
    struct stat a, b;
    QVERIFY(::stat(QFile::encodeName(source.path()).constData(), &a) == 0);
    QVERIFY(::stat(QFile::encodeName(other.path()).constData(), &b) == 0);
    // On the same device a rename would succeed and the copy path would go untested, so the test
    // is skipped.
    if (a.st_dev == b.st_dev)
        QSKIP("the temporary folder and /dev/shm are on the same file system");

    // 300 KiB is well above the 64 KiB limit set below, so a limited copy fails part way; the
    // "end" tail checks that the last bytes arrive.
    const QByteArray picture = QByteArray(300 * 1024, 'p') + "end";
    QVERIFY(QDir(source.path()).mkpath(QStringLiteral("Day1")));
    const QString srcPath = source.filePath(QStringLiteral("Day1/a.jpg"));
    writeFile(srcPath, picture);
    const QDateTime taken(QDate(2025, 6, 1), QTime(12, 0, 0));
    {
        QFile file(srcPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The modification time is set so the test can check that the copy keeps it.
        QVERIFY(file.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    const QString destPath = other.filePath(QStringLiteral("Day1/a.jpg"));
    if (destExists) {
        QVERIFY(QDir(other.path()).mkpath(QStringLiteral("Day1")));
        writeFile(destPath, "old copy");
    }

    bool result = false;
    {
        // The limit lives only in this block and is lifted before the checks below read and list
        // files.
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(64 * 1024);
        result = ZAI_FileManager::moveFileToPath(QStringLiteral("/Day1/a.jpg"), source.path(), other.path(),
                                                 overwrite, false);
    }

    QCOMPARE(result, moved);
    // Hidden files are listed so that a half-written temporary copy would show up here.
    QStringList left = QDir(other.filePath(QStringLiteral("Day1"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (moved) {
        QVERIFY(!QFileInfo::exists(srcPath));
        QCOMPARE(readFile(destPath), picture);
        QCOMPARE(QFileInfo(destPath).lastModified(), taken);
        if (destExists) { // the older copy keeps its bytes under a new name
            QCOMPARE(left.size(), 2);
            // The kept-aside name sorts before "a.jpg" because a space sorts before a dot.
            // takeFirst removes it, leaving only "a.jpg" for the final check.
            QVERIFY(left.first().startsWith(QLatin1String("a (replaced ")));
            QCOMPARE(readFile(other.filePath(QStringLiteral("Day1/") + left.takeFirst())), QByteArray("old copy"));
        }
    } else {
        QCOMPARE(readFile(srcPath), picture);
        QCOMPARE(QFileInfo::exists(destPath), destExists);
        if (destExists)
            QCOMPARE(readFile(destPath), QByteArray("old copy"));
    }
    // No half-written copy is left behind.
    QCOMPARE(left, destExists || moved ? QStringList{QStringLiteral("a.jpg")} : QStringList{});
}

// The three moves: "new 1" sets "old" aside; the second "new 1" has identical bytes and simply
// replaces the file; "new 2" sets "new 1" aside. That leaves three files, with "a.jpg" sorting
// last.
void TestZAI_FileManager::overwriteNeverLosesAPicture()
{
    // The same path uploaded three times: two different older pictures are
    // kept aside, a second copy of the same bytes simply takes the place.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString src = base.filePath(QStringLiteral("src"));
    const QString mirror = base.filePath(QStringLiteral("mirror"));
    QVERIFY(QDir().mkpath(mirror + QStringLiteral("/Day1")));
    writeFile(mirror + QStringLiteral("/Day1/a.jpg"), "old");
    for (const QByteArray &bytes : {QByteArray("new 1"), QByteArray("new 1"), QByteArray("new 2")}) {
        QVERIFY(QDir().mkpath(src + QStringLiteral("/Day1")));
        writeFile(src + QStringLiteral("/Day1/a.jpg"), bytes);
        QVERIFY(ZAI_FileManager::moveFileToPath(QStringLiteral("/Day1/a.jpg"), src, mirror, true, false));
    }
    QStringList kept = QDir(mirror + QStringLiteral("/Day1")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept.takeLast(), QStringLiteral("a.jpg"));
    QCOMPARE(readFile(mirror + QStringLiteral("/Day1/a.jpg")), QByteArray("new 2"));
    QStringList contents;
    for (const QString &name : kept) {
        QVERIFY2(name.startsWith(QLatin1String("a (replaced ")) && name.endsWith(QLatin1String(").jpg")), qPrintable(name));
        contents << QString::fromUtf8(readFile(mirror + QStringLiteral("/Day1/") + name));
    }
    contents.sort();
    QCOMPARE(contents, (QStringList{QStringLiteral("new 1"), QStringLiteral("old")}));
}

// The short forms take their destination from the mirror preference, and the problem folder comes
// out beside it as "event/Problem Folder", as the expected tree shows.
void TestZAI_FileManager::shortFormsUseTheMirrorPreference()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), {"src/Day1/a.jpg", "src/Day1/ABC_1.jpg", "src/Day1/b.jpg", "event/mirror/Day1/a.jpg"});
    const QString srcRoot = base.filePath(QStringLiteral("src"));
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefLocalMasterMirrorSiteFolder, base.filePath(QStringLiteral("event/mirror")));

    ErrorOutputCapture capture;
    // The two-argument form overwrites without encapsulating: the old a.jpg is kept aside and the
    // new one takes its place, with no capsule folder.
    QVERIFY(ZAI_FileManager::moveFileToPath(QStringLiteral("/Day1/a.jpg"), srcRoot));
    // With (false, true), ABC_1.jpg goes into the "ABC" capsule folder.
    QVERIFY(ZAI_FileManager::moveFileToPath(QStringLiteral("/Day1/ABC_1.jpg"), srcRoot, false, true));
    // The problem folder lies beside the mirror and is made on first use.
    QVERIFY(ZAI_FileManager::moveFileToPath(QStringLiteral("/Day1/b.jpg"), srcRoot,
                                            Preferences::getLocalProblemUploadFolder(), false, false));
    // Once the preference is removed, the short form has no destination, returns false and leaves
    // c.jpg in the source. Removing it also keeps the shared store clean for later tests.
    store.removeValue(PrefKey::prefLocalMasterMirrorSiteFolder);
    makeTree(base.path(), {"src/Day1/c.jpg"});
    QVERIFY(!ZAI_FileManager::moveFileToPath(QStringLiteral("/Day1/c.jpg"), srcRoot));
    const QString log = capture.text();

    QCOMPARE(listTree(base.path()),
             (QStringList{"event/", "event/Problem Folder/", "event/Problem Folder/Day1/",
                          "event/Problem Folder/Day1/b.jpg=src/Day1/b.jpg", "event/mirror/", "event/mirror/Day1/",
                          "event/mirror/Day1/ABC/", "event/mirror/Day1/ABC/ABC_1.jpg=src/Day1/ABC_1.jpg",
                          "event/mirror/Day1/a (replaced STAMP).jpg=event/mirror/Day1/a.jpg",
                          "event/mirror/Day1/a.jpg=src/Day1/a.jpg", "src/", "src/Day1/",
                          "src/Day1/c.jpg=src/Day1/c.jpg"}));
    QVERIFY(hasLogLine(log, QStringLiteral("Inside ZAI_FileManager => moveFileToPath:fromSrcPath:...")));
    // Each short form logs its own entry line, which tells the two overloads apart.
    QVERIFY(hasLogLine(log, QStringLiteral("Inside ZAI_FileManager => moveFileToPath:fromSrcPath:doOverWrite:doEncapsulate:...")));
}

void TestZAI_FileManager::baseNameAndEncapsulatedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("baseName"); // null: none
    QTest::addColumn<QString>("encapsulated");

    QTest::newRow("plain") << "Day1/ABC_0001.jpg" << "ABC" << "Day1/ABC/ABC_0001.jpg";
    QTest::newRow("leading slash") << "/ABC_1.jpg" << "ABC" << "/ABC/ABC_1.jpg";
    QTest::newRow("no folder") << "ABC_1.jpg" << "ABC" << "ABC/ABC_1.jpg";
    QTest::newRow("first underscore wins") << "Day1/A_B_C.jpg" << "A" << "Day1/A/A_B_C.jpg";
    QTest::newRow("space is kept") << "Day1/ABC 1_2.jpg" << "ABC 1" << "Day1/ABC 1/ABC 1_2.jpg";
    QTest::newRow("no underscore") << "Day1/ABC0001.jpg" << QString() << "Day1/ABC0001.jpg";
    QTest::newRow("leading underscore") << "Day1/_0001.jpg" << QString() << "Day1/_0001.jpg";
    // Only the file name is searched for an underscore: "Day_1" is a folder and gives no base
    // name.
    QTest::newRow("only the file name counts") << "Day_1/ABC.jpg" << QString() << "Day_1/ABC.jpg";
    // ".." is reported as a base name, but the encapsulated path stays unchanged, so no ".."
    // folder is ever added.
    QTest::newRow("dot-dot never leaves the folder") << "Day1/.._x.jpg" << ".." << "Day1/.._x.jpg";
}

void TestZAI_FileManager::baseNameAndEncapsulatedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, baseName);
    QFETCH(QString, encapsulated);

    const std::optional<QString> base = getBaseName1(path);
    // A null QString in the data means no base name, which is why QString() and not an empty
    // literal marks those rows.
    QCOMPARE(base.has_value(), !baseName.isNull());
    if (base)
        QCOMPARE(*base, baseName);
    QCOMPARE(convertItemWithEncapsulation(path), encapsulated);
}

void TestZAI_FileManager::encapsulationFolderIsCreatedOnlyWhenAsked()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString day = base.filePath(QStringLiteral("Day1"));
    QVERIFY(QDir().mkdir(day));

    // With creation off, the capsule path is returned but not made; a leading slash on the item is
    // accepted.
    QCOMPARE(createEncapsulationFolder(base.path(), QStringLiteral("/Day1/ABC_1.jpg"), false), day + "/ABC");
    QVERIFY(!QFileInfo::exists(day + "/ABC"));
    // With no base name, the day folder itself is returned and nothing is created, even with
    // creation on.
    QCOMPARE(createEncapsulationFolder(base.path(), QStringLiteral("Day1/ABC1.jpg"), true), day);
    QCOMPARE(QDir(day).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    QCOMPARE(createEncapsulationFolder(base.path(), QStringLiteral("Day1/ABC_1.jpg"), true), day + "/ABC");
    QVERIFY(QFileInfo(day + "/ABC").isDir());
}

void TestZAI_FileManager::isDirectoryEmpty_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("empty");

    QTest::newRow("no entries") << QStringList{"dir/"} << true;
    QTest::newRow("only .DS_Store") << QStringList{"dir/.DS_Store"} << true;
    QTest::newRow(".DS_Store and a picture") << QStringList{"dir/.DS_Store", "dir/a.jpg"} << false;
    QTest::newRow("another hidden file") << QStringList{"dir/.hidden"} << false;
    QTest::newRow("an empty subfolder") << QStringList{"dir/sub/"} << false;
    // An entry named .DS_Store is ignored even when it is a folder with content inside. A missing
    // path or a plain file is not reported as empty.
    QTest::newRow("a folder named .DS_Store") << QStringList{"dir/.DS_Store/", "dir/.DS_Store/x"} << true;
    QTest::newRow("missing") << QStringList{} << false;
    QTest::newRow("a file") << QStringList{"dir"} << false;
}

void TestZAI_FileManager::isDirectoryEmpty()
{
    QFETCH(QStringList, setup);
    QFETCH(bool, empty);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), setup);
    QCOMPARE(ZAI_FileManager::isDirectoryEmpty(base.filePath(QStringLiteral("dir"))), empty);
}

void TestZAI_FileManager::isInvisibleFileAtPath2_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for the fixture folder
    QTest::addColumn<bool>("invisible");

    QTest::newRow("dot name") << "@/.secret" << true;
    QTest::newRow("dot folder, trailing slash") << "@/.cache/" << true;
    QTest::newRow("plain name") << "@/visible.jpg" << false;
    // Names listed in the folder's own .hidden file count as invisible only on a whole-line match:
    // "listed" is not, and neither is the same name in another folder.
    QTest::newRow("listed in .hidden") << "@/listed.jpg" << true;
    QTest::newRow("listed with a CRLF line end") << "@/win.jpg" << true;
    QTest::newRow("prefix of a listed name") << "@/listed" << false;
    QTest::newRow("listed only in another folder") << "@/Sub/listed.jpg" << false;
    QTest::newRow("missing item, not listed") << "@/nothing.jpg" << false;
    // These three top-level paths count as invisible by themselves, but not what lies below them,
    // as "/dev/null" shows.
    QTest::newRow("/dev") << "/dev" << true;
    QTest::newRow("/Network") << "/Network" << true;
    QTest::newRow("/mach.sym") << "/mach.sym" << true;
    QTest::newRow("below /dev") << "/dev/null" << false;
}

void TestZAI_FileManager::isInvisibleFileAtPath2()
{
    QFETCH(QString, path);
    QFETCH(bool, invisible);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    makeTree(base.path(), {".secret", ".cache/", "visible.jpg", "listed.jpg", "win.jpg", "listed", "Sub/listed.jpg"});
    // Line endings in both LF and CRLF and a trailing blank line check that each listed line is
    // trimmed before it is matched.
    writeFile(base.filePath(QStringLiteral(".hidden")), "listed.jpg\nwin.jpg\r\n\n");
    QCOMPARE(ZAI_FileManager::isInvisibleFileAtPath2(path.replace(QLatin1Char('@'), base.path())), invisible);
}

void TestZAI_FileManager::computeCurrentDaysFolderString2_data()
{
    QTest::addColumn<QDateTime>("now"); // local time
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("expected");

    const QDate day(2026, 3, 5);
    // The day's folder starts at the given offset after midnight: 02:30 minus 3 hours falls on the
    // previous day, while 03:00 lands exactly on the start of the new one.
    QTest::newRow("02:30 is still yesterday") << QDateTime(day, QTime(2, 30)) << 3 << 0 << "2026_03_04";
    QTest::newRow("03:00 starts the day") << QDateTime(day, QTime(3, 0)) << 3 << 0 << "2026_03_05";
    QTest::newRow("new year") << QDateTime(QDate(2026, 1, 1), QTime(1, 0)) << 3 << 0 << "2025_12_31";
    QTest::newRow("minutes count") << QDateTime(day, QTime(0, 30)) << 0 << 45 << "2026_03_04";
    QTest::newRow("no offset") << QDateTime(day, QTime(0, 0)) << 0 << 0 << "2026_03_05";
    // A negative offset moves the time forward: 23:00 plus 2 hours crosses midnight into the next
    // day.
    QTest::newRow("negative hours look ahead") << QDateTime(day, QTime(23, 0)) << -2 << 0 << "2026_03_06";
    // 24*1000 hours is exactly 1000 days, so the time of day stays 12:00 and the date moves back
    // 1000 days.
    QTest::newRow("large hours do not overflow") << QDateTime(day, QTime(12, 0)) << 24 * 1000 << 0 << "2023_06_09";
}

void TestZAI_FileManager::computeCurrentDaysFolderString2()
{
    QFETCH(QDateTime, now);
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(QString, expected);

    QCOMPARE(ZAI_FileManager::computeCurrentDaysFolderString2(hours, minutes, now), expected);
}

ARDO_TEST_MAIN(TestZAI_FileManager)
#include "tst_ZAI_FileManager.moc"
