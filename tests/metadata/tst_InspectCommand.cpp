/*
 * Checks the inspect command, which turns picture paths into a JSON array of per-file reports on
 * one text stream, with errors on another, and returns an exit status. initTestCase builds three
 * fixtures once in a shared temporary directory, and the later slots, run in declaration order,
 * reuse them. reportsWhatTheUploaderReads checks the report fields, and
 * unreadableFilesFailTheCommand checks the statuses for failing and empty input. theProgramRunsIt
 * runs the same command through the built executable.
 */
#include "support/TestMain.h"

#include "support/PictureFixtures.h"

#include "app/InspectCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

class TestInspectCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void reportsWhatTheUploaderReads();
    void unreadableFilesFailTheCommand();
    void theProgramRunsIt();

private:
    // Maps fixture names to full paths, captures the output in a string and parses it. Non-JSON
    // output is logged and yields an empty array, so the caller's size check fails with the text
    // visible.
    QJsonArray inspect(const QStringList &names, int *status);

    QTemporaryDir fDir;
    // Made in initTestCase from fDir's path. It is declared after fDir, so it is destroyed before
    // the directory is removed.
    std::unique_ptr<PictureFixtures> fx;
};

void TestInspectCommand::initTestCase()
{
    fx = std::make_unique<PictureFixtures>(fDir.path());
    // An Ardo JPEG with a capture date and its muxed movie.
    QVERIFY2(fx->draw(QStringLiteral("A12_0001.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->tag(QStringLiteral("A12_0001.jpg"),
                     {{QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")}}),
             qPrintable(fx->error()));
    QVERIFY2(fx->setUserComment(QStringLiteral("A12_0001.jpg"),
                                QString::fromUtf8(PictureFixtures::plist(
                                    "<dict><key>ZA_emailsForUpload</key><array><string>ann@example.com</string></array>"
                                    "<key>ZA_muxedMovieName</key><string>A12_0001_muxed.mov</string></dict>"))),
             qPrintable(fx->error()));
    // The movie is named as the plist's ZA_muxedMovieName entry, and the report's companionMovie
    // is expected to be this file's path.
    QVERIFY(fx->write(QStringLiteral("A12_0001_muxed.mov"), "movie"));
    // A PNG whose trailer holds a date and data.
    QVERIFY2(fx->draw(QStringLiteral("B 7.png")), qPrintable(fx->error()));
    // Rewrites the PNG as its own bytes followed by a plist trailer holding one date value and one
    // data value.
    QVERIFY(fx->write(QStringLiteral("B 7.png"),
                      fx->read(QStringLiteral("B 7.png"))
                          + PictureFixtures::trailer(PictureFixtures::plist("<dict><key>When</key><date>2020-01-02T03:04:05Z</date>"
                                                                            "<key>Blob</key><data>AAH/</data></dict>"),
                                                     '\0')));
    // A Dorixa picture.
    QVERIFY2(fx->draw(QStringLiteral("old.jpg")), qPrintable(fx->error()));
    // A user comment of semicolon-separated key=value pairs instead of a plist. The report is
    // expected to turn it into a dorixa object whose values are arrays.
    QVERIFY2(fx->setUserComment(QStringLiteral("old.jpg"), QStringLiteral("ScanData=123;User Field=abc")),
             qPrintable(fx->error()));
}

QJsonArray TestInspectCommand::inspect(const QStringList &names, int *status)
{
    QStringList paths;
    for (const QString &name : names)
        paths << fx->path(name);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    *status = InspectCommand::inspect(paths, outStream, errStream);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << out;
    return document.array();
}

void TestInspectCommand::reportsWhatTheUploaderReads()
{
    int status = -1;
    // Reports come back in the order of the paths given, which the at(0), at(1) and at(2) checks
    // rely on.
    const QJsonArray reports = inspect({QStringLiteral("A12_0001.jpg"), QStringLiteral("B 7.png"), QStringLiteral("old.jpg")}, &status);
    QCOMPARE(status, 0);
    QCOMPARE(reports.size(), 3);

    const QJsonObject jpeg = reports.at(0).toObject();
    QCOMPARE(jpeg.value("metadataSource").toString(), QStringLiteral("JPEG EXIF UserComment"));
    QCOMPARE(jpeg.value("metadata").toObject().value("ZA_emailsForUpload").toArray().at(0).toString(),
             QStringLiteral("ann@example.com"));
    QCOMPARE(jpeg.value("muxedMovie").toObject().value("exists").toBool(), true);
    QCOMPARE(jpeg.value("companionMovie").toString(), fx->path(QStringLiteral("A12_0001_muxed.mov")));
    QCOMPARE(jpeg.value("baseID").toString(), QStringLiteral("A12"));
    QCOMPARE(jpeg.value("complete").toBool(), true);
    // The capture date comes back as ISO text. Shown in local time, it must read as the EXIF text,
    // so the EXIF wall clock is taken in the local zone.
    const QDateTime captured = QDateTime::fromString(jpeg.value("captureDate").toString(), Qt::ISODate);
    QCOMPARE(captured.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("2011-03-06 14:22:33"));
    // With a capture date present, the item date equals it.
    QCOMPARE(jpeg.value("itemDate"), jpeg.value("captureDate"));

    const QJsonObject png = reports.at(1).toObject();
    QCOMPARE(png.value("metadataSource").toString(), QStringLiteral("PNG trailer"));
    QCOMPARE(png.value("metadata").toObject().value("When").toString(), QStringLiteral("2020-01-02T03:04:05Z"));
    QCOMPARE(png.value("metadata").toObject().value("Blob").toString(), QStringLiteral("AAH/"));
    // The base ID is the name up to the first blank, so "B 7.png" gives "B", just as
    // "A12_0001.jpg" gives "A12" at its underscore.
    QCOMPARE(png.value("baseID").toString(), QStringLiteral("B"));
    // The trailer's When date does not become the capture date, and this PNG has no companion
    // movie.
    QVERIFY(png.value("captureDate").isNull());
    QVERIFY(png.value("companionMovie").isNull());

    const QJsonObject dorixa = reports.at(2).toObject();
    // Having no metadata source gives a null source and a non-empty reason but no error, so this
    // file does not fail the command.
    QVERIFY(dorixa.value("metadataSource").isNull());
    QVERIFY(!dorixa.value("reason").toString().isEmpty());
    QCOMPARE(dorixa.value("dorixa").toObject().value("ScanData").toArray().at(0).toString(), QStringLiteral("123"));
    QVERIFY(!dorixa.contains("error"));
}

void TestInspectCommand::unreadableFilesFailTheCommand()
{
    // A directory with a picture name, so the path exists but is not a readable file.
    QVERIFY(QDir(fDir.path()).mkdir(QStringLiteral("folder.jpg")));
    int status = -1;
    const QJsonArray reports = inspect({QStringLiteral("old.jpg"), QStringLiteral("gone.jpg"), QStringLiteral("folder.jpg")}, &status);
    // Any failing path makes the status 1, while every path still gets a report and the readable
    // one has no error.
    QCOMPARE(status, 1);
    QCOMPARE(reports.size(), 3);
    QVERIFY(!reports.at(0).toObject().contains("error"));
    QCOMPARE(reports.at(1).toObject().value("error").toString(), QStringLiteral("no such file"));
    QVERIFY(reports.at(2).toObject().contains("error"));
    QString ignored;
    QTextStream sink(&ignored);
    // An empty path list returns 2. One stream serves as both outputs since nothing is checked in
    // them.
    QCOMPARE(InspectCommand::inspect({}, sink, sink), 2);
}

void TestInspectCommand::theProgramRunsIt()
{
    QProcess program;
    // ARDO_BUILD_DIR locates the built executable, and the inspect argument runs the same command
    // on one fixture.
    program.start(QStringLiteral(ARDO_BUILD_DIR "/ardo-veridevuzare"),
                  {QStringLiteral("inspect"), fx->path(QStringLiteral("B 7.png"))});
    // Waits up to 30 seconds. Only standard output is parsed as the JSON array.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QJsonArray reports = QJsonDocument::fromJson(program.readAllStandardOutput()).array();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).toObject().value("metadataSource").toString(), QStringLiteral("PNG trailer"));
}

ARDO_TEST_MAIN(TestInspectCommand)
#include "tst_InspectCommand.moc"
