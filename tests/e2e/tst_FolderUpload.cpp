// A small event folder uploads unattended to the end: every picture reaches
// the service once with its exact bytes (movies too), and the folder ends up
// mirrored, picture for picture, with nothing left behind.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include "app/AppController.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

// fDir holds the service's storage, the bundle and the event folder, and is removed with the test
// object.
class TestFolderUpload : public QObject
{
    Q_OBJECT
private slots:
    void wholeFolderUploadsOnceWithTheRightBytes();

private:
    QTemporaryDir fDir;
};

void TestFolderUpload::wholeFolderUploadsOnceWithTheRightBytes()
{
    StandInService service(fDir.filePath(QStringLiteral("standin")));
    QVERIFY2(service.start(), qPrintable(service.error()));
    QString error;
    // The Test.bundle is pointed at the service's port, so the launched controller uploads to it.
    QVERIFY2(StandInService::useBundleFor(service.port(), fDir.filePath(QStringLiteral("Test.bundle")), &error),
             qPrintable(error));

    EventFolder event(fDir.filePath(QStringLiteral("event")));
    QVERIFY(event.create());
    // One name has a non-ASCII letter and one has a space; both must reach the service under their
    // own names.
    const QStringList jpegs{
        QStringLiteral("Day1/Cam1/GALA_0001.jpg"), QStringLiteral("Day1/Cam2/GALA_0002.jpg"),
        QStringLiteral("Day1/Cam1/GALA_0003.jpg"), QStringLiteral("Day1/Cam2/GALA_0004.jpg"),
        QStringLiteral("Day1/Cam1/GALA_0005.jpg"), QStringLiteral("Day1/Cam2/Café_0006.jpg"),
        QStringLiteral("Day2/Cam1/IMG 0008.jpg"),
    };
    const QString png = QStringLiteral("Day1/Booth/BOOTH_0007.png");
    const QString thumbnail = QStringLiteral("Day2/Movies/CLIP_0009.mov.jpg");
    const QString thumbnailMovie = QStringLiteral("Day2/Movies/CLIP_0009.mov");
    const QString muxedStill = QStringLiteral("Day2/Cam1/IMG_0010.jpg");
    const QString muxedMovie = QStringLiteral("Day2/Cam1/IMG_0010_muxed.mov");

    int index = 0;
    for (const QString &jpeg : jpegs) {
        ++index;
        // The running index, 1 to 7, gives each JPEG its own metadata and content. The PNG,
        // thumbnail and muxed still use 7, 9 and 10.
        QVERIFY2(event.makeJpeg(event.sourcePath(jpeg), EventFolder::metadataFor(QFileInfo(jpeg).fileName(), index), index),
                 qPrintable(event.error()));
    }
    QVERIFY2(event.makePng(event.sourcePath(png), EventFolder::metadataFor(QStringLiteral("BOOTH_0007.png"), 7), 7),
             qPrintable(event.error()));
    QVERIFY(event.makeJpeg(event.sourcePath(thumbnail), EventFolder::metadataFor(QStringLiteral("CLIP_0009.mov.jpg"), 9), 9));
    QVariantMap muxed = EventFolder::metadataFor(QStringLiteral("IMG_0010.jpg"), 10);
    // The still names its movie through this metadata key; the muxed movie itself is not expected
    // as an upload part below.
    muxed.insert(QStringLiteral("ZA_muxedMovieName"), QStringLiteral("IMG_0010_muxed.mov"));
    QVERIFY(event.makeJpeg(event.sourcePath(muxedStill), muxed, 10));
    QByteArray movie(300 * 1024, Qt::Uninitialized);
    // Seed 42 makes the 300 KiB repeatable. fillRange writes size/4 = 76800 words, which covers
    // every byte; the muxed movie takes the first 100 KiB.
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(movie.data()), movie.size() / 4);
    QVERIFY(event.writeFile(event.sourcePath(thumbnailMovie), movie));
    QVERIFY(event.writeFile(event.sourcePath(muxedMovie), movie.left(100 * 1024)));

    // Ten pictures: seven JPEGs, the PNG, the thumbnail and the muxed still. The two movies are
    // not pictures.
    const QStringList pictures = jpegs + QStringList{png, thumbnail, muxedStill};
    QHash<QString, QByteArray> hashes; // every file of the folder, by relative path
    for (const QString &file : EventFolder::filesUnder(event.source()))
        hashes.insert(file, EventFolder::sha256Hex(event.sourcePath(file)));
    // Twelve files in all: the ten pictures plus the two movies.
    QCOMPARE(hashes.size(), pictures.size() + 2);

    CycleHarness harness;
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefSecondsBetweenScans"), 30.0);
    CycleHarness::usePreferences(prefs);
    harness.launch()->startNow();

    QTRY_VERIFY2_WITH_TIMEOUT(harness.idleEndings() >= 1, qPrintable(harness.transcript().right(2000)), 45000);
    // One outcome per picture, 10 in all; the movies bring none of their own.
    QCOMPARE(harness.outcomes(), pictures.size());

    // Each picture reached the service once, byte for byte, the movie
    // thumbnail with its movie.
    QHash<QString, QList<QJsonObject>> partsByName;
    for (const QJsonObject &entry : service.journal())
        for (const QJsonValue &part : entry.value(QStringLiteral("files")).toArray())
            partsByName[part.toObject().value(QStringLiteral("name")).toString()] << part.toObject();
    for (const QString &picture : pictures) {
        const QString name = QFileInfo(picture).fileName();
        // Each picture is received exactly once, in the imgfile field, with the digest of its
        // source file.
        QCOMPARE(service.timesReceived(name), 1);
        const QJsonObject part = partsByName.value(name).value(0);
        QCOMPARE(part.value(QStringLiteral("field")).toString(), QStringLiteral("imgfile"));
        QCOMPARE(part.value(QStringLiteral("sha256")).toString().toLatin1(), hashes.value(picture));
    }
    const QList<QJsonObject> movieParts = partsByName.value(QStringLiteral("CLIP_0009.mov"));
    // The thumbnail's movie is sent once, in the videofile field, with its own bytes.
    QCOMPARE(movieParts.size(), 1);
    QCOMPARE(movieParts.first().value(QStringLiteral("field")).toString(), QStringLiteral("videofile"));
    QCOMPARE(movieParts.first().value(QStringLiteral("sha256")).toString().toLatin1(), hashes.value(thumbnailMovie));

    // The mirror holds the whole folder, unchanged; nothing is left or set aside.
    QCOMPARE(EventFolder::filesUnder(event.source()), QStringList());
    QCOMPARE(EventFolder::filesUnder(event.problem()), QStringList());
    QStringList expected = hashes.keys();
    expected.sort();
    QCOMPARE(EventFolder::filesUnder(event.mirror()), expected);
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it)
        QCOMPARE(EventFolder::sha256Hex(event.mirrorPath(it.key())), it.value());
    harness.quit();
}

ARDO_TEST_MAIN(TestFolderUpload)
#include "tst_FolderUpload.moc"
