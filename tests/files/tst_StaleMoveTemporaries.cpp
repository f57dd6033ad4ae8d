// A station killed while it copied a picture or movie across file systems
// leaves the hidden copy in the mirror; the next launch removes it, and only
// what is certainly such a copy.

#include "support/ErrorOutputCapture.h"
#include "support/TestMain.h"

#include "files/SafeFileMover.h"
#include "files/StaleMoveTemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

class TestStaleMoveTemporaries : public QObject
{
    Q_OBJECT
private slots:
    void recognisesOnlyItsOwnNames_data();
    void recognisesOnlyItsOwnNames();
    void removesStaleCopiesOnly();
};

// The accepted shape is the prefix, a non-empty original name, a dot and a six-character random
// part such as "a1B2c3". Each rejected row breaks exactly one of these parts.
void TestStaleMoveTemporaries::recognisesOnlyItsOwnNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ours");
    const QString prefix = SafeFileMover::temporaryPrefix();
    QTest::newRow("a movie's copy") << prefix + "clip.mov.a1B2c3" << true;
    QTest::newRow("a picture's copy") << prefix + "IMG_0001.JPG.Zz9999" << true;
    QTest::newRow("no random part") << prefix + "clip.mov" << false;
    QTest::newRow("random part too short") << prefix + "clip.mov.a1B2c" << false;
    QTest::newRow("random part with a dash") << prefix + "clip.mov.a1-2c3" << false;
    QTest::newRow("no name before it") << prefix + ".a1B2c3" << false;
    // Dropping the prefix's first character leaves a name that no longer begins with the full
    // prefix, so it must be rejected.
    QTest::newRow("not hidden") << QString(prefix).mid(1) + "clip.mov.a1B2c3" << false;
    QTest::newRow("a picture") << "clip.mov" << false;
}

void TestStaleMoveTemporaries::recognisesOnlyItsOwnNames()
{
    QFETCH(QString, name);
    QFETCH(bool, ours);
    QCOMPARE(StaleMoveTemporaries::isTemporaryName(name), ours);
}

void TestStaleMoveTemporaries::removesStaleCopiesOnly()
{
    QTemporaryDir mirror;
    const QString prefix = SafeFileMover::temporaryPrefix();
    QVERIFY(QDir(mirror.path()).mkpath(QStringLiteral("Day1/Sub")));
    QVERIFY(QDir(mirror.path()).mkpath(QStringLiteral("Day1/") + prefix + QStringLiteral("folder.a1B2c3")));
    const auto write = [&](const QString &relative) {
        QFile file(mirror.filePath(relative));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'm')) == 4096;
    };
    const QStringList stale{QStringLiteral("Day1/") + prefix + QStringLiteral("clip.mov.q1W2e3"),
                            QStringLiteral("Day1/Sub/") + prefix + QStringLiteral("a.jpg.XyZ789")};
    // Plain pictures, and a prefixed name without the ".name.random" tail, must all survive.
    const QStringList kept{QStringLiteral("Day1/clip.mov"), QStringLiteral("Day1/a.jpg"),
                           QStringLiteral("Day1/Sub/") + prefix + QStringLiteral("notes")};
    for (const QString &path : stale + kept)
        QVERIFY(write(path));
    // The sleeps on both sides of launchedAt keep the stale files' times clearly before it and
    // underWay's time clearly after it, even with coarse file timestamps.
    QThread::msleep(20);
    const QDateTime launchedAt = QDateTime::currentDateTime();
    QThread::msleep(20);
    // A move this station began after its launch is under way: left alone.
    const QString underWay = QStringLiteral("Day1/") + prefix + QStringLiteral("b.jpg.Rt5Yu6");
    QVERIFY(write(underWay));

    ErrorOutputCapture log;
    // Exactly the two stale copies are counted: underWay is newer than the launch time, and the
    // folder is not a file.
    QCOMPARE(StaleMoveTemporaries::removeUnder(mirror.path(), launchedAt), 2);
    for (const QString &path : stale) {
        QVERIFY2(!QFileInfo::exists(mirror.filePath(path)), qPrintable(path));
        // Each removal logs exactly one line with the full path and the size, which is the 4096
        // bytes that write() put in.
        QCOMPARE(log.countLines(QStringLiteral("Removed [%1] (4096 bytes)").arg(mirror.filePath(path))), 1);
    }
    for (const QString &path : kept + QStringList{underWay})
        QVERIFY2(QFileInfo::exists(mirror.filePath(path)), qPrintable(path));
    QVERIFY(QFileInfo(mirror.filePath(QStringLiteral("Day1/") + prefix + QStringLiteral("folder.a1B2c3"))).isDir());
    // An empty root removes nothing and returns 0.
    QCOMPARE(StaleMoveTemporaries::removeUnder(QString(), launchedAt), 0);
}

ARDO_TEST_MAIN(TestStaleMoveTemporaries)
#include "tst_StaleMoveTemporaries.moc"
