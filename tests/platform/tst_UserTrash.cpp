// Moving a file to the user's trash, checked with a reader of the trash's
// own layout written here: the file under "files", its ".trashinfo" under
// "info" with the original path and the deletion date; a file on another
// file system goes to that volume's trash; a file that cannot be trashed
// stays where it is.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "platform/UserTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// What one .trashinfo record says about a trashed file.
struct TrashRecord {
    QString path;       // as recorded: absolute, or relative to the volume's top
    QDateTime deletion; // local time
};

// The ".trashinfo" of a trashed file: "[Trash Info]", then Path (percent
// encoded) and DeletionDate (yyyy-MM-ddThh:mm:ss, local time).
std::optional<TrashRecord> readTrashInfo(const QString &trashedFile)
{
    // The record lives beside the "files" folder: files/report.txt has its record at
    // ../info/report.txt.trashinfo, resolved from the trashed file's folder.
    const QFileInfo file(trashedFile);
    const QString info = file.dir().absoluteFilePath(QStringLiteral("../info/") + file.fileName() + QStringLiteral(".trashinfo"));
    QFile in(info);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = in.readAll().split('\n');
    // The first line must be the group header; otherwise the file is not taken as a record.
    if (lines.isEmpty() || lines.first().trimmed() != "[Trash Info]")
        return std::nullopt;
    TrashRecord record;
    // Keys may come in any order and other lines are ignored; mid(5) and mid(13) skip "Path=" and
    // "DeletionDate=".
    for (const QByteArray &line : lines) {
        if (line.startsWith("Path="))
            record.path = QUrl::fromPercentEncoding(line.mid(5).trimmed());
        else if (line.startsWith("DeletionDate="))
            record.deletion = QDateTime::fromString(QString::fromLatin1(line.mid(13).trimmed()), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    // A record missing a key still returns, with an empty path or an invalid date that the tests'
    // comparisons then fail on.
    return record;
}

QString homeTrash()
{
    // The home trash, under the generic data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // An unreadable file gives empty bytes, which no test expects as contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A writable folder on another file system than the home folder, if any.
QString folderOnAnotherVolume()
{
    const QStorageInfo home(QDir::homePath());
    // Candidates are tried in this order; the first writable folder whose storage differs from the
    // home folder's is used.
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run/shm"), QStringLiteral("/tmp")}) {
        const QFileInfo info(candidate);
        if (info.isDir() && info.isWritable() && QStorageInfo(candidate) != home)
            return candidate;
    }
    return QString();
}
} // namespace

class TestUserTrash : public QObject
{
    Q_OBJECT
private slots:
    void fileGoesToTheHomeTrashWithItsRecord();
    void sameNameTwiceKeepsBoth();
    void otherVolumeUsesItsOwnTrash();
    void fileThatCannotBeTrashedStays();
};

void TestUserTrash::fileGoesToTheHomeTrashWithItsRecord()
{
    // The data location must not exist yet, so the move has to create the trash folders itself.
    QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    // Spaces in the path check that Path is percent-encoded on writing and decoded back here.
    const QString original = TestFiles::write(QDir::home().filePath(QStringLiteral("event logs/report 1.txt")), "first");
    // The date is stored in whole seconds, so the window opens two seconds early and closes one
    // second late.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    const std::optional<QString> trashed = UserTrash::moveFileToUserTrash(original);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QVERIFY(trashed);
    // The trashed file lands directly in the trash's "files" folder.
    QCOMPARE(QFileInfo(*trashed).absolutePath(), QDir(homeTrash() + QStringLiteral("/files")).absolutePath());
    QVERIFY(!QFileInfo::exists(original));
    QCOMPARE(contents(*trashed), QByteArray("first"));
    const std::optional<TrashRecord> record = readTrashInfo(*trashed);
    QVERIFY(record);
    QCOMPARE(record->path, original);
    QVERIFY2(record->deletion >= before && record->deletion <= after,
             qPrintable(record->deletion.toString(Qt::ISODate)));
}

void TestUserTrash::sameNameTwiceKeepsBoth()
{
    // Both files are named report.txt; the trash must give the second one a different name rather
    // than overwrite the first.
    const QString first = TestFiles::write(QDir::home().filePath(QStringLiteral("a/report.txt")), "from a");
    const QString second = TestFiles::write(QDir::home().filePath(QStringLiteral("b/report.txt")), "from b");
    const std::optional<QString> one = UserTrash::moveFileToUserTrash(first);
    const std::optional<QString> two = UserTrash::moveFileToUserTrash(second);
    QVERIFY(one && two);
    QVERIFY(*one != *two);
    QCOMPARE(contents(*one), QByteArray("from a"));
    QCOMPARE(contents(*two), QByteArray("from b"));
    // Each record still points to its own original.
    QCOMPARE(readTrashInfo(*one)->path, first);
    QCOMPARE(readTrashInfo(*two)->path, second);
}

void TestUserTrash::otherVolumeUsesItsOwnTrash()
{
    const QString volumeFolder = folderOnAnotherVolume();
    if (volumeFolder.isEmpty())
        QSKIP("no writable folder on another file system than the home folder");
    const QString top = QStorageInfo(volumeFolder).rootPath();
    // The per-user trash at the volume's top: .Trash- followed by the user id.
    const QString volumeTrash = QDir(top).filePath(QStringLiteral(".Trash-%1").arg(::getuid()));
    // Remembered so that cleanup removes the volume trash only when this test created it.
    const bool trashExisted = QFileInfo::exists(volumeTrash);
    QTemporaryDir dir(volumeFolder + QStringLiteral("/ardo-trash-test-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString original = TestFiles::write(dir.filePath(QStringLiteral("old.log")), "on another volume");

    const std::optional<QString> trashed = UserTrash::moveFileToUserTrash(original);

    QVERIFY(trashed);
    // A root of "/" already ends with a slash; other roots get one, so a sibling path with the
    // same prefix does not match.
    QVERIFY2(trashed->startsWith(top == QLatin1String("/") ? top : top + QLatin1Char('/')), qPrintable(*trashed));
    QVERIFY2(!trashed->startsWith(homeTrash()), qPrintable(*trashed));
    QCOMPARE(contents(*trashed), QByteArray("on another volume"));
    const std::optional<TrashRecord> record = readTrashInfo(*trashed);
    QVERIFY(record);
    // A volume's trash may record the path from the volume's top, or whole.
    const QString recorded = QDir::isAbsolutePath(record->path) ? record->path : top + QLatin1Char('/') + record->path;
    QCOMPARE(QDir::cleanPath(recorded), original);

    // Removes the trashed file and its record, leaving the volume as it was.
    QFile::remove(*trashed);
    QFile::remove(QFileInfo(*trashed).dir().absoluteFilePath(QStringLiteral("../info/") + QFileInfo(*trashed).fileName() + QStringLiteral(".trashinfo")));
    if (!trashExisted)
        QDir(volumeTrash).removeRecursively();
}

void TestUserTrash::fileThatCannotBeTrashedStays()
{
    // A plain file in place of the trash folder makes the trash impossible to create.
    QDir(homeTrash()).removeRecursively();
    TestFiles::write(homeTrash(), "a file where the trash folder should be");
    const QString original = TestFiles::write(QDir::home().filePath(QStringLiteral("keep/me.log")), "still here");

    QVERIFY(!UserTrash::moveFileToUserTrash(original));
    QCOMPARE(contents(original), QByteArray("still here"));
    // The move must not fall back to a "files" folder relative to the current directory.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/me.log"))));
    // Removes the blocking file so later tests get a normal trash.
    QFile::remove(homeTrash());
}

ARDO_TEST_MAIN(TestUserTrash)
#include "tst_UserTrash.moc"
