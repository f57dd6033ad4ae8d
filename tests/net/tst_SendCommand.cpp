/*
 * Runs the send command end to end in two ways: through the helper that builds an upload record
 * from a picture and a root folder, and by launching the built program as a child process against
 * a fake HTTP server that answers on this test's event loop. Before each test, init points the
 * stored preferences at that server, with two login pairs, a padded event name and short timeouts.
 * runSend starts the program and collects its exit code and both output streams. The tests cover
 * the record's fields, argument errors that exit with 2 before any request, a successful upload
 * that exits 0, a movie sent with its thumbnail, and a server-side ERROR that exits 1.
 */
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestPictures.h"
#include "support/TestMain.h"

#include "app/SendCommand.h"
#include "config/Preferences.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace Key = UploadItemInfoKeys;

namespace {
// exitCode stays -1 when the child crashed or was killed, so checks against 0, 1 or 2 fail
// plainly.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};
} // namespace

class TestSendCommand : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void buildsTheRecordFromThePicture();
    void refusesWhatItCannotSend_data();
    void refusesWhatItCannotSend();
    void sendsOnePictureAndPrintsTheResult();
    void sendsAMovieThumbnailWithItsMovie();
    void reportsAFailedUpload();

private:
    Run runSend(const QStringList &args);

    // Both members live as long as the test object, so every slot shares them; each test uses its
    // own subfolder, and the server's recorded requests build up across slots, which is why the
    // zero and one request counts rely on the slots running in declared order.
    QTemporaryDir fDir;
    TestHttpServer fServer;
};

void TestSendCommand::init()
{
    // The same values are written before every slot. The alternate URL sends uploads to fServer.
    PreferenceStore &store = PreferenceStore::standard();
    // The first login pair shows up in the built record, while the second pair is what the upload
    // body carries as the account (see the check on fq2 below). The event name's surrounding
    // spaces are trimmed in the record.
    store.setValues({{QStringLiteral("prefUseFQ5AlternateURL"), true},
                     {QStringLiteral("prefFQ5AlternateURL"), fServer.url(QStringLiteral("/")).toString()},
                     {QStringLiteral("userLoginName"), QStringLiteral("cur")},
                     {QStringLiteral("userLoginPassword"), QStringLiteral("curpw")},
                     {QStringLiteral("userEnteredEventName"), QStringLiteral(" Gala ")},
                     {QStringLiteral("userLoginName2"), QStringLiteral("fq2")},
                     {QStringLiteral("userLoginPassword2"), QStringLiteral("fq2pw")},
                     {QStringLiteral("prefNoxFuseAction"), QStringLiteral("upload.upload")},
                     {QStringLiteral("prefURLRequestTimeout"), 10},
                     {QStringLiteral("prefUploadTimeOut"), 10}});
}

Run TestSendCommand::runSend(const QStringList &args)
{
    QProcess process;
    // The first argument selects the send command; the test's arguments follow it unchanged.
    process.start(QStringLiteral(ARDO_BUILD_DIR "/ardo-veridevuzare"), QStringList{QStringLiteral("send")} + args);
    // The server answers on this thread: keep the event loop turning.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
        process.kill();
    // Gives a killed child a moment to finish so its exit status can be read.
    process.waitForFinished(1000);
    // A crash or kill yields CrashExit, which maps to -1 because exitCode carries no meaning then.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

void TestSendCommand::buildsTheRecordFromThePicture()
{
    // Five addresses go in, but the record keeps only the first four, joined by commas.
    // OriginalPath is passed through still percent-encoded.
    const QVariantMap metadata{
        {QStringLiteral("ZA_emailsForUpload"), QStringList{"a@x", "b@x", "c@x", "d@x", "e@x"}},
        {QStringLiteral("uploadinfo"), QVariantMap{{QStringLiteral("f"), QStringLiteral("nox")}}},
        {QStringLiteral("OriginalPath"), QStringLiteral("%2FVolumes%2FA.jpg")},
    };
    // The folder under the root, Smith, becomes the client name, and the item path is relative to
    // the root with a leading slash.
    const QString path = fDir.filePath(QStringLiteral("ev/Smith/A123_0007.jpg"));
    TestFiles::write(path, TestPictures::jpegWith(metadata));
    QString error;
    const QVariantMap item = SendCommand::uploadItemInfoForPicture(path, fDir.filePath(QStringLiteral("ev")), &error).value();
    QCOMPARE(item.value(Key::kLocalRootFolder).toString(), fDir.filePath(QStringLiteral("ev")));
    QCOMPARE(item.value(Key::kLocalItem).toString(), QStringLiteral("/Smith/A123_0007.jpg"));
    QCOMPARE(item.value(Key::kEdFileName).toString(), path);
    QCOMPARE(item.value(Key::kEdUser).toString(), QStringLiteral("cur"));
    QCOMPARE(item.value(Key::kEdPasswd).toString(), QStringLiteral("curpw"));
    QCOMPARE(item.value(Key::kEdEventName).toString(), QStringLiteral("Gala"));
    QCOMPARE(item.value(Key::kEdClientName).toString(), QStringLiteral("Smith"));
    QCOMPARE(item.value(Key::kEdNoxFuseAction).toString(), QStringLiteral("upload.upload"));
    QCOMPARE(item.value(Key::kEdEmails).toString(), QStringLiteral("a@x,b@x,c@x,d@x"));
    QCOMPARE(item.value(Key::kEdOriginalPath).toString(), QStringLiteral("%2FVolumes%2FA.jpg"));
    QCOMPARE(item.value(Key::kUploadInfo).toMap().value(QStringLiteral("f")).toString(), QStringLiteral("nox"));
    // Only the format of the capture time is checked, not its value.
    QVERIFY(item.value(Key::kEdCaptureTime).toString().contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))));

    // With a source folder set, items are rooted there, as in the cycle.
    PreferenceStore::standard().setValue(PrefKey::prefLocalSourceUploadFolder, fDir.filePath(QStringLiteral("ev")));
    // With an empty root, the preference folder serves as the root, so the item path comes out the
    // same.
    const QVariantMap rooted = SendCommand::uploadItemInfoForPicture(path, QString(), &error).value();
    QCOMPARE(rooted.value(Key::kLocalItem).toString(), QStringLiteral("/Smith/A123_0007.jpg"));
    // While the preference is set, an explicit root that differs from it is refused, and the error
    // advises leaving out --root.
    QVERIFY(!SendCommand::uploadItemInfoForPicture(path, fDir.filePath(QStringLiteral("ev/Smith")), &error));
    QVERIFY2(error.contains(QStringLiteral("leave out --root")), qPrintable(error));
    // init never clears this preference, so removing it here keeps later slots from rooting at
    // this folder.
    PreferenceStore::standard().removeValue(PrefKey::prefLocalSourceUploadFolder);
}

void TestSendCommand::refusesWhatItCannotSend_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << QStringList{} << "which picture?";
    QTest::newRow("missing file") << QStringList{"/nonexistent/x.jpg"} << "is not a file";
    QTest::newRow("root without folder") << QStringList{"x.jpg", "--root"} << "--root needs a folder";
    // README.md exists, so only the check that the file lies inside the root can fail.
    QTest::newRow("file outside the root") << QStringList{ARDO_SOURCE_DIR "/README.md", "--root", "/tmp/elsewhere"} << "is not inside the folder";
}

void TestSendCommand::refusesWhatItCannotSend()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run run = runSend(args);
    // Argument errors exit with 2, which keeps them apart from a failed upload's 1.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A refused command sends nothing to the server.
    QCOMPARE(fServer.requests().size(), 0);
}

void TestSendCommand::sendsOnePictureAndPrintsTheResult()
{
    // Scripts the reply for /upload: an XML status of OK with the message Stored.
    fServer.enqueue("/upload", {.contentType = "text/xml",
                                .body = "<response><status>OK</status><message>Stored</message></response>"});
    // The space in the file name shows that the multipart filename carries the name as it is.
    const QString path = fDir.filePath(QStringLiteral("ev2/Jones/IMG 1.jpg"));
    const QByteArray picture = TestPictures::plainJpeg();
    TestFiles::write(path, picture);
    const Run run = runSend({path, QStringLiteral("--root"), fDir.filePath(QStringLiteral("ev2"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("Request: POST %1").arg(fServer.url(QStringLiteral("/upload")).toString())));
    QVERIFY(run.out.contains(QStringLiteral("\"httpOurCustomMessage\": \"Stored\"")));
    // The HTTP status is reported on its own, apart from the custom message drawn from the XML.
    QVERIFY(run.out.contains(QStringLiteral("\"httpStatusCode\": 200")));
    QVERIFY(run.out.endsWith(QStringLiteral("Upload succeeded.\n")));
    // Sending leaves the picture where it is.
    QVERIFY(QFile::exists(path)); // nothing moves

    QCOMPARE(fServer.requests().size(), 1);
    const QByteArray body = fServer.requests().first().body;
    // The account is the second login pair, not the first pair stored in the record.
    QVERIFY(body.contains("\t<account>fq2</account>\n"));
    QVERIFY(body.contains("\t<code>Jones</code>\n"));
    // The part holds the picture's bytes unchanged, followed directly by the fixed boundary.
    QVERIFY(body.contains("filename=\"IMG 1.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + picture + "\r\n--0xKhTmLbOuNdArY\r\n"));
}

void TestSendCommand::sendsAMovieThumbnailWithItsMovie()
{
    fServer.enqueue("/upload/video", {.contentType = "text/xml",
                                      .body = "<response><status>OK</status><message>Movie stored</message></response>"});
    // The thumbnail is named after the movie plus .jpg; the movie beside it is picked up and the
    // request goes to /upload/video.
    const QString thumb = fDir.filePath(QStringLiteral("ev3/clip.mov.jpg"));
    TestFiles::write(thumb, TestPictures::plainJpeg());
    TestFiles::write(fDir.filePath(QStringLiteral("ev3/clip.mov")), QByteArray(100000, 'm'));
    const Run run = runSend({thumb});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("Movie: ") + fDir.filePath(QStringLiteral("ev3/clip.mov"))));
    // The whole 100000-byte movie goes in a videofile part with the QuickTime content type.
    QVERIFY(fServer.requests().last().body.contains("name=\"videofile\"; filename=\"clip.mov\"\r\nContent-Type: video/quicktime\r\n\r\n" + QByteArray(100000, 'm')));
}

void TestSendCommand::reportsAFailedUpload()
{
    // The HTTP reply is an ordinary success, but the ERROR status in the body still counts as a
    // failed upload.
    fServer.enqueue("/upload", {.contentType = "text/xml",
                                .body = "<response><status>ERROR</status><message>Unknown account</message></response>"});
    const QString path = fDir.filePath(QStringLiteral("ev4/IMG_2.jpg"));
    TestFiles::write(path, TestPictures::plainJpeg());
    const Run run = runSend({path});
    // A rejected upload exits with 1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.contains(QStringLiteral("\"httpOurCustomStatus\": \"ERROR\"")));
    QVERIFY(run.out.endsWith(QStringLiteral("Upload FAILED.\n")));
}

ARDO_TEST_MAIN(TestSendCommand)
#include "tst_SendCommand.moc"
