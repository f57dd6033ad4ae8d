// Every kind of service reply, end to end: the cycle scans a real event
// folder, sends the picture to a scripted server, and the reply decides
// where the picture and its companion movie end up, how long the cycle
// waits before the next pass and in which colour it says so.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "engine/CycleFlags.h"
#include "engine/UploadCycle.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
// Builds the XML body the scripted server sends, a response element holding a status and a
// message. Both are pasted in as raw bytes with no escaping. For example, xmlReply("OK", "Stored")
// yields <status>OK</status> followed by <message>Stored</message>.
QByteArray xmlReply(const QByteArray &status, const QByteArray &message)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n\t<status>" + status
           + "</status>\n\t<message>" + message + "</message>\n</response>\n";
}

// Packs a status code, body and content type into one Reply that the server sends whole. The
// content type defaults to the XML one that most rows use.
TestHttpServer::Reply answer(int status, const QByteArray &body, const QByteArray &contentType = "text/xml; charset=utf-8")
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

// How a scripted reply is sent (the kinds of TestHttpServer::Reply).
enum class Transport { Answer, Drop, DropMidBody, NoAnswer };

// The three ways a picture comes: alone, as a movie's thumbnail beside its
// movie, or with a muxed movie named in its metadata.
struct PictureSet {
    QString picture; // relative to the source folder
    QString movie;   // empty for a still
};

// Maps a row's kind to the relative paths that are copied into the source folder. For "thumbnail",
// the picture name is the movie name plus ".jpg". For "muxed", the movie is the one named in the
// muxed template's metadata. Any other kind, "still" included, gives a picture with no movie.
PictureSet pictureSet(const QString &kind)
{
    if (kind == QLatin1String("thumbnail"))
        return {QStringLiteral("Smith/clip.mov.jpg"), QStringLiteral("Smith/clip.mov")};
    if (kind == QLatin1String("muxed"))
        return {QStringLiteral("Smith/IMG_0002.jpg"), QStringLiteral("Smith/IMG_0002_muxed.mov")};
    return {QStringLiteral("Smith/IMG_0001.jpg"), QString()};
}
} // namespace

// Registers Transport with Qt's meta-type system, so that QTest::addColumn<Transport> and QFETCH
// can carry it in data rows.
Q_DECLARE_METATYPE(Transport)

class TestReplyOutcomes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs after every row and after every test function.
    void cleanup();
    void replyDecidesPictureAndRetry_data();
    void replyDecidesPictureAndRetry();
    void temporaryRefusalsAreRetried_data();
    void temporaryRefusalsAreRetried();
    void refusalsInARowPauseTheCycle();

private:
    // Holds the template pictures for the whole run; it is removed when the test object is
    // destroyed.
    QTemporaryDir fDir;
    QString fStill;  // template pictures, made once
    QString fMuxed;
    // The companion movie's bytes, written beside each thumbnail or muxed picture and compared
    // byte for byte wherever it ends up.
    QByteArray fMovie;
    // Shared by all three test functions, so cleanup() must quit it before the next launch.
    CycleHarness fHarness;
};

void TestReplyOutcomes::initTestCase()
{
    EventFolder maker(fDir.path());
    fStill = fDir.filePath(QStringLiteral("templates/still.jpg"));
    fMuxed = fDir.filePath(QStringLiteral("templates/muxed.jpg"));
    QVERIFY2(maker.makeJpeg(fStill, EventFolder::metadataFor(QStringLiteral("IMG_0001.jpg"), 1), 1), qPrintable(maker.error()));
    QVariantMap muxed = EventFolder::metadataFor(QStringLiteral("IMG_0002.jpg"), 2);
    // The muxed template names IMG_0002_muxed.mov, which is exactly the movie path that
    // pictureSet("muxed") writes, so the cycle can pair the two.
    muxed.insert(QStringLiteral("ZA_muxedMovieName"), QStringLiteral("IMG_0002_muxed.mov"));
    QVERIFY2(maker.makeJpeg(fMuxed, muxed, 2), qPrintable(maker.error()));
    // Fills the movie with 4096 hex numbers of i * 7919 mod 65536. For example, i = 0 gives "0"
    // and i = 1 gives "1eef". The content varies throughout, so a truncated or swapped copy fails
    // the byte comparison.
    for (int i = 0; i < 4096; ++i)
        fMovie.append(QByteArray::number(i * 7919 % 65536, 16));
}

void TestReplyOutcomes::cleanup()
{
    // Quitting after each row keeps a cycle that is still retrying from carrying over into the
    // next row's event folder and server.
    fHarness.quit();
}

void TestReplyOutcomes::replyDecidesPictureAndRetry_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("kind");          // still, thumbnail, muxed
    QTest::addColumn<QString>("destination");   // mirror, problem, source
    // The retriggerIntervalMs the cycle must settle on after the one outcome.
    QTest::addColumn<int>("retryMs");
    // Whether the "Will Try Again in" status line is flagged as an error.
    QTest::addColumn<bool>("retryIsError");
    QTest::addColumn<QString>("retryMessage");  // the text before the retry time; empty: not checked
    QTest::addColumn<QString>("shown");         // another red line the operator sees; empty: none

    // Waits (see init): failure 3 s, HTTP 5xx 4 s; a success always 1 s.
    const QByteArray xml = "text/xml; charset=utf-8";
    // The only row that both moves to the mirror and gets the 1 s success wait with a non-error
    // retry line.
    QTest::newRow("200 OK")
        << Transport::Answer << 200 << xml << xmlReply("OK", "Stored") << "thumbnail"
        << "mirror" << 1000 << false << "Stored" << "";
    // A 200 whose XML lacks <status> counts as a failure. The picture stays in the source, and the
    // fixed "Not enough data" text is shown as an error.
    QTest::newRow("200 without status")
        << Transport::Answer << 200 << xml
        << QByteArray("<?xml version=\"1.0\"?>\n<response><message>Stored</message></response>\n") << "still"
        << "source" << 3000 << true << "Not enough data returned for message/status response pair..." << "";
    // This one warning text still moves the picture and movie to the mirror. Even so, the cycle
    // uses the failure wait and an error-coloured retry line.
    QTest::newRow("200 Warning No Email Addresses Sent")
        << Transport::Answer << 200 << xml << xmlReply("Warning", "No Email Addresses Sent") << "muxed"
        << "mirror" << 3000 << true << "No Email Addresses Sent" << "";
    // Any other warning leaves the picture in the source. It also adds a second red line, the
    // message prefixed with "WARNING:" and suffixed with the retry note.
    QTest::newRow("200 Warning other message")
        << Transport::Answer << 200 << xml << xmlReply("Warning", "Disk almost full") << "thumbnail"
        << "source" << 3000 << true << "Disk almost full" << "WARNING: Disk almost full\n(Will Retry Again...)";
    // FAIL with the no-email message sends the picture to the problem folder, whereas any other
    // FAIL message (the next row) leaves it in the source.
    QTest::newRow("200 FAIL No Email Addresses Sent")
        << Transport::Answer << 200 << xml << xmlReply("FAIL", "No Email Addresses Sent") << "thumbnail"
        << "problem" << 3000 << true << "No Email Addresses Sent" << "";
    QTest::newRow("200 FAIL other message")
        << Transport::Answer << 200 << xml << xmlReply("FAIL", "Picture unreadable") << "muxed"
        << "source" << 3000 << true << "Picture unreadable" << "";
    QTest::newRow("200 ERROR, continuing on")
        << Transport::Answer << 200 << xml << xmlReply("ERROR", "Account locked") << "still"
        << "source" << 3000 << true << "Account locked" << "";
    // For a 403, the whole HTML body becomes the message, the picture goes to the problem folder,
    // and a separate red line names the status code.
    QTest::newRow("403 error page")
        << Transport::Answer << 403 << QByteArray("text/html")
        << QByteArray("<html><body><h1>403 Forbidden</h1></body></html>") << "muxed"
        << "problem" << 3000 << true << "<html><body><h1>403 Forbidden</h1></body></html>"
        << "HTTP Server Returned Status Code: 403";
    // 503 is the one failure whose retry line is not an error, and it gets the longer 5xx wait of
    // 4 s.
    QTest::newRow("503 busy")
        << Transport::Answer << 503 << xml << xmlReply("ERROR", "Service busy") << "thumbnail"
        << "source" << 4000 << false << "Service busy" << "HTTP Server Returned Status Code: 503";
    // A 300 is treated like a failure: the picture stays in the source, the failure wait applies,
    // and a red line names the code.
    QTest::newRow("300 other code")
        << Transport::Answer << 300 << xml << xmlReply("OK", "Moved") << "still"
        << "source" << 3000 << true << "Moved" << "HTTP Server Returned Status Code: 300";
    // The three transport failures give no message to check. The picture stays in the source, with
    // the failure wait and an error line.
    QTest::newRow("connection dropped")
        << Transport::Drop << 0 << QByteArray() << QByteArray() << "thumbnail"
        << "source" << 3000 << true << "" << "";
    // The reply would say OK, but because the connection closes partway through the body, the
    // outcome is a failure.
    QTest::newRow("connection closed mid-body")
        << Transport::DropMidBody << 200 << xml << xmlReply("OK", "Stored") << "still"
        << "source" << 3000 << true << "" << "";
    QTest::newRow("no answer at all")
        << Transport::NoAnswer << 0 << QByteArray() << QByteArray() << "muxed"
        << "source" << 3000 << true << "" << "";
}

void TestReplyOutcomes::replyDecidesPictureAndRetry()
{
    QFETCH(Transport, transport);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, kind);
    QFETCH(QString, destination);
    QFETCH(int, retryMs);
    QFETCH(bool, retryIsError);
    QFETCH(QString, retryMessage);
    QFETCH(QString, shown);

    // Each row gets a fresh event folder in its own temporary directory, which is removed when the
    // row ends.
    QTemporaryDir eventDir;
    EventFolder event(eventDir.path());
    QVERIFY2(event.create(), qPrintable(event.error()));
    const PictureSet set = pictureSet(kind);
    // Only the muxed kind uses the template whose metadata names a movie; the other kinds copy the
    // plain still.
    QVERIFY(event.copyFile(kind == QLatin1String("muxed") ? fMuxed : fStill, event.sourcePath(set.picture)));
    if (!set.movie.isEmpty())
        QVERIFY(event.writeFile(event.sourcePath(set.movie), fMovie));
    // The hash is taken before the cycle runs, so the final check proves the picture was moved
    // without being changed.
    const QByteArray pictureHash = EventFolder::sha256Hex(event.sourcePath(set.picture));

    TestHttpServer server;
    switch (transport) {
    case Transport::Answer:
        // The fallback reply answers every request the server receives, so retries would get the
        // same answer.
        server.setFallbackReply(answer(httpStatus, body, contentType));
        break;
    case Transport::Drop:
        server.setFallbackReply(TestHttpServer::Reply::drop());
        break;
    case Transport::DropMidBody: {
        TestHttpServer::Reply reply = TestHttpServer::Reply::dropMidBody(body, 20);
        // The content type is set on the returned reply, so it matches what the Answer rows send.
        reply.contentType = contentType;
        server.setFallbackReply(reply);
        break;
    }
    case Transport::NoAnswer:
        server.setFallbackReply(TestHttpServer::Reply::noAnswer());
        break;
    }

    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefUseFQ5AlternateURL"), true);
    prefs.insert(QStringLiteral("prefFQ5AlternateURL"), server.url(QStringLiteral("/")).toString());
    // The server never replies in this row, so all three timeouts are lowered to 1.0. This lets
    // the outcome arrive well inside the 15 s wait below.
    if (transport == Transport::NoAnswer) {
        prefs.insert(QStringLiteral("prefUploadTimeOut"), 1.0);
        prefs.insert(QStringLiteral("prefUploadTimeOutVideo"), 1.0);
        prefs.insert(QStringLiteral("prefURLRequestTimeout"), 1.0);
    }
    // Preferences are applied before launch(), so the cycle starts with the server's URL and any
    // lowered timeouts.
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    // The retry line marks that one upload outcome has been handled. The wait is up to 15 s, and
    // the full transcript is printed if it never appears.
    QTRY_VERIFY2_WITH_TIMEOUT(fHarness.callbackLine(QStringLiteral("\nWill Try Again in")).has_value(),
                              qPrintable(fHarness.transcript()), 15000);
    // Polled rather than compared once, so the interval only has to reach the expected value
    // within QTRY's default timeout.
    QTRY_COMPARE(fHarness.cycle()->retriggerIntervalMs(), retryMs);
    // Exactly one outcome, so the checks below describe a single picture.
    QCOMPARE(fHarness.outcomes(), 1);

    // The request carried this picture.
    QVERIFY(!server.requests().isEmpty());
    // Takes the part after the last '/', for example "IMG_0002.jpg", which must appear as the
    // multipart filename of the first request.
    const QByteArray fileName = set.picture.section(QLatin1Char('/'), -1).toUtf8();
    QVERIFY(server.requests().first().body.contains("filename=\"" + fileName + "\""));

    // Safe to dereference, because the wait above proved the line exists.
    const RecordingStatusView::Line retry = *fHarness.callbackLine(QStringLiteral("\nWill Try Again in"));
    QCOMPARE(retry.isError, retryIsError);
    if (!retryMessage.isEmpty())
        QVERIFY2(retry.text.startsWith(retryMessage + QStringLiteral("\nWill Try Again in")), qPrintable(retry.text));
    if (transport == Transport::NoAnswer) {
        // An operator reading the status line must learn that the service
        // did not answer in time.
        QVERIFY2(retry.text.contains(QStringLiteral("timed out"), Qt::CaseInsensitive), qPrintable(retry.text));
    }
    // The extra line must be red and must also have been added to the upload history the operator
    // sees.
    if (!shown.isEmpty()) {
        const auto line = fHarness.callbackLine(shown);
        QVERIFY2(line.has_value(), qPrintable(fHarness.transcript()));
        QVERIFY(line->isError);
        QVERIFY(fHarness.view().uploadHistory().contains(shown));
    }

    // The picture and its movie went together, unchanged, or stayed together.
    const QString finalRoot = destination == QLatin1String("mirror")    ? event.mirror()
                              : destination == QLatin1String("problem") ? event.problem()
                                                                        : event.source();
    // The picture and, if there is one, its movie are expected together under a single root. The
    // list is sorted before comparison; for example, "clip.mov" sorts before "clip.mov.jpg".
    QStringList expected{set.picture};
    if (!set.movie.isEmpty())
        expected << set.movie;
    expected.sort();
    QCOMPARE(EventFolder::filesUnder(finalRoot), expected);
    QCOMPARE(EventFolder::sha256Hex(finalRoot + QLatin1Char('/') + set.picture), pictureHash);
    if (!set.movie.isEmpty())
        QCOMPARE(EventFolder::read(finalRoot + QLatin1Char('/') + set.movie), fMovie);
    // The other two roots must be empty, which proves the files were moved rather than copied or
    // split across folders.
    for (const QString &other : {event.source(), event.mirror(), event.problem()})
        if (other != finalRoot)
            QCOMPARE(EventFolder::filesUnder(other), QStringList());
}

void TestReplyOutcomes::temporaryRefusalsAreRetried_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("retryAfter"); // empty: no such header
    // The retriggerIntervalMs the cycle must settle on.
    QTest::addColumn<int>("retryMs");
    // The 5xx wait of the harness is 4 s; Retry-After lengthens it, never shortens it.
    QTest::newRow("429 without Retry-After") << 429 << QByteArray() << 4000;
    QTest::newRow("408 request time-out") << 408 << QByteArray() << 4000;
    QTest::newRow("429 Retry-After 7 seconds") << 429 << QByteArray("7") << 7000;
    QTest::newRow("503 Retry-After 9 seconds") << 503 << QByteArray("9") << 9000;
    // A Retry-After of 1 s is shorter than the 4 s wait, so the 4 s stands.
    QTest::newRow("429 Retry-After 1 second") << 429 << QByteArray("1") << 4000;
    // A date already in the past adds nothing beyond the 4 s wait.
    QTest::newRow("429 Retry-After a date gone by") << 429 << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 4000;
    // 86400 s would be a day, but the wait is capped at 3600000 ms, which is one hour.
    QTest::newRow("429 Retry-After a day") << 429 << QByteArray("86400") << 3600000;
    // A value that is neither a number nor a date is ignored.
    QTest::newRow("429 Retry-After unreadable") << 429 << QByteArray("soon") << 4000;
}

// A rate-limiting proxy once sent a whole event to the problem folder: 408
// and 429 say "not now", so the picture stays and is sent again later.
void TestReplyOutcomes::temporaryRefusalsAreRetried()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, retryMs);
    QTemporaryDir eventDir;
    EventFolder event(eventDir.path());
    QVERIFY2(event.create(), qPrintable(event.error()));
    const PictureSet set = pictureSet(QStringLiteral("still"));
    QVERIFY(event.copyFile(fStill, event.sourcePath(set.picture)));
    TestHttpServer server;
    TestHttpServer::Reply reply = answer(httpStatus, "slow down", "text/plain");
    // The header is sent only when the row gives a value.
    if (!retryAfter.isEmpty())
        reply.headers << qMakePair(QByteArray("Retry-After"), retryAfter);
    server.setFallbackReply(reply);
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefUseFQ5AlternateURL"), true);
    prefs.insert(QStringLiteral("prefFQ5AlternateURL"), server.url(QStringLiteral("/")).toString());
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    QTRY_VERIFY2_WITH_TIMEOUT(fHarness.callbackLine(QStringLiteral("\nWill Try Again in")).has_value(),
                              qPrintable(fHarness.transcript()), 15000);
    QTRY_COMPARE(fHarness.cycle()->retriggerIntervalMs(), retryMs);
    // A temporary refusal is reported without the error colour.
    QVERIFY(!fHarness.callbackLine(QStringLiteral("\nWill Try Again in"))->isError);
    // The picture is left in the source, and nothing reaches the problem folder.
    QCOMPARE(EventFolder::filesUnder(event.source()), QStringList{set.picture});
    QCOMPARE(EventFolder::filesUnder(event.problem()), QStringList());
}

// A wrong address or login answers 404 or 401 for everything: after three
// pictures in a row the cycle pauses and says why, instead of moving the
// whole event to the problem folder.
void TestReplyOutcomes::refusalsInARowPauseTheCycle()
{
    QTemporaryDir eventDir;
    EventFolder event(eventDir.path());
    QVERIFY2(event.create(), qPrintable(event.error()));
    const QStringList pictures{QStringLiteral("Smith/IMG_0001.jpg"), QStringLiteral("Smith/IMG_0002.jpg"),
                               QStringLiteral("Smith/IMG_0003.jpg"), QStringLiteral("Smith/IMG_0004.jpg")};
    int index = 0;
    // Four pictures are added, one more than the three refusals that trigger the pause, so the
    // fourth shows that sending stops.
    QVERIFY2(event.addPictures(pictures, index), qPrintable(event.error()));
    TestHttpServer server;
    // Every request, whatever its path, gets the same 404 page.
    server.setFallbackReply(answer(404, "<html><body>Not Found</body></html>", "text/html"));
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefUseFQ5AlternateURL"), true);
    prefs.insert(QStringLiteral("prefFQ5AlternateURL"), server.url(QStringLiteral("/nowhere")).toString());
    // Set to a short value here, so the three failures can follow one another within the 30 s wait
    // below.
    prefs.insert(QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 0.2);
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    // The pause line names both the status code and the count of pictures in a row.
    QTRY_VERIFY2_WITH_TIMEOUT(fHarness.callbackLine(QStringLiteral("PAUSED: the service answered HTTP 404 for 3 pictures in a row")).has_value(),
                              qPrintable(fHarness.transcript()), 30000);
    const RecordingStatusView::Line paused = *fHarness.callbackLine(QStringLiteral("PAUSED:"));
    QVERIFY(paused.isError);
    // The pause text points the operator at the address and the login.
    QVERIFY2(paused.text.contains(QStringLiteral("check the service address and the login")), qPrintable(paused.text));
    // Nothing more is sent until the operator starts again.
    QTest::qWait(1500);
    // Three requests and no more, so the fourth picture was never sent.
    QCOMPARE(server.requests().size(), 3);
    // After the pause the test expects two files in the problem folder and two still in the
    // source.
    QCOMPARE(EventFolder::filesUnder(event.problem()).size(), 2);
    QCOMPARE(EventFolder::filesUnder(event.source()).size(), 2);
    // The shared flag shows that no upload process is running after the pause.
    QVERIFY(!CycleFlags::shared().startedUploadProcess());
}

ARDO_TEST_MAIN(TestReplyOutcomes)
#include "tst_ReplyOutcomes.moc"
