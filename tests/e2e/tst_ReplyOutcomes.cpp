// Every kind of service reply, end to end: the cycle scans a real event
// folder, sends the picture to a scripted server, and the reply decides
// where the picture and its companion movie end up, how long the cycle
// waits before the next pass and in which colour it says so.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "engine/UploadCycle.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QByteArray xmlReply(const QByteArray &status, const QByteArray &message)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n\t<status>" + status
           + "</status>\n\t<message>" + message + "</message>\n</response>\n";
}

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

PictureSet pictureSet(const QString &kind)
{
    if (kind == QLatin1String("thumbnail"))
        return {QStringLiteral("Smith/clip.mov.jpg"), QStringLiteral("Smith/clip.mov")};
    if (kind == QLatin1String("muxed"))
        return {QStringLiteral("Smith/IMG_0002.jpg"), QStringLiteral("Smith/IMG_0002_muxed.mov")};
    return {QStringLiteral("Smith/IMG_0001.jpg"), QString()};
}
} // namespace

Q_DECLARE_METATYPE(Transport)

class TestReplyOutcomes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void replyDecidesPictureAndRetry_data();
    void replyDecidesPictureAndRetry();

private:
    QTemporaryDir fDir;
    QString fStill;  // template pictures, made once
    QString fMuxed;
    QByteArray fMovie;
    CycleHarness fHarness;
};

void TestReplyOutcomes::initTestCase()
{
    EventFolder maker(fDir.path());
    fStill = fDir.filePath(QStringLiteral("templates/still.jpg"));
    fMuxed = fDir.filePath(QStringLiteral("templates/muxed.jpg"));
    QVERIFY2(maker.makeJpeg(fStill, EventFolder::metadataFor(QStringLiteral("IMG_0001.jpg"), 1), 1), qPrintable(maker.error()));
    QVariantMap muxed = EventFolder::metadataFor(QStringLiteral("IMG_0002.jpg"), 2);
    muxed.insert(QStringLiteral("ZA_muxedMovieName"), QStringLiteral("IMG_0002_muxed.mov"));
    QVERIFY2(maker.makeJpeg(fMuxed, muxed, 2), qPrintable(maker.error()));
    for (int i = 0; i < 4096; ++i)
        fMovie.append(QByteArray::number(i * 7919 % 65536, 16));
}

void TestReplyOutcomes::cleanup()
{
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
    QTest::addColumn<int>("retryMs");
    QTest::addColumn<bool>("retryIsError");
    QTest::addColumn<QString>("retryMessage");  // the text before the retry time; empty: not checked
    QTest::addColumn<QString>("shown");         // another red line the operator sees; empty: none

    // Waits (see init): failure 3 s, HTTP 5xx 4 s; a success always 1 s.
    const QByteArray xml = "text/xml; charset=utf-8";
    QTest::newRow("200 OK")
        << Transport::Answer << 200 << xml << xmlReply("OK", "Stored") << "thumbnail"
        << "mirror" << 1000 << false << "Stored" << "";
    QTest::newRow("200 without status")
        << Transport::Answer << 200 << xml
        << QByteArray("<?xml version=\"1.0\"?>\n<response><message>Stored</message></response>\n") << "still"
        << "source" << 3000 << true << "Not enough data returned for message/status response pair..." << "";
    QTest::newRow("200 Warning No Email Addresses Sent")
        << Transport::Answer << 200 << xml << xmlReply("Warning", "No Email Addresses Sent") << "muxed"
        << "mirror" << 3000 << true << "No Email Addresses Sent" << "";
    QTest::newRow("200 Warning other message")
        << Transport::Answer << 200 << xml << xmlReply("Warning", "Disk almost full") << "thumbnail"
        << "source" << 3000 << true << "Disk almost full" << "WARNING: Disk almost full\n(Will Retry Again...)";
    QTest::newRow("200 FAIL No Email Addresses Sent")
        << Transport::Answer << 200 << xml << xmlReply("FAIL", "No Email Addresses Sent") << "thumbnail"
        << "problem" << 3000 << true << "No Email Addresses Sent" << "";
    QTest::newRow("200 FAIL other message")
        << Transport::Answer << 200 << xml << xmlReply("FAIL", "Picture unreadable") << "muxed"
        << "source" << 3000 << true << "Picture unreadable" << "";
    QTest::newRow("200 ERROR, continuing on")
        << Transport::Answer << 200 << xml << xmlReply("ERROR", "Account locked") << "still"
        << "source" << 3000 << true << "Account locked" << "";
    QTest::newRow("403 error page")
        << Transport::Answer << 403 << QByteArray("text/html")
        << QByteArray("<html><body><h1>403 Forbidden</h1></body></html>") << "muxed"
        << "problem" << 3000 << true << "<html><body><h1>403 Forbidden</h1></body></html>"
        << "HTTP Server Returned Status Code: 403";
    QTest::newRow("503 busy")
        << Transport::Answer << 503 << xml << xmlReply("ERROR", "Service busy") << "thumbnail"
        << "source" << 4000 << false << "Service busy" << "HTTP Server Returned Status Code: 503";
    QTest::newRow("300 other code")
        << Transport::Answer << 300 << xml << xmlReply("OK", "Moved") << "still"
        << "source" << 3000 << true << "Moved" << "HTTP Server Returned Status Code: 300";
    QTest::newRow("connection dropped")
        << Transport::Drop << 0 << QByteArray() << QByteArray() << "thumbnail"
        << "source" << 3000 << true << "" << "";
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

    QTemporaryDir eventDir;
    EventFolder event(eventDir.path());
    QVERIFY2(event.create(), qPrintable(event.error()));
    const PictureSet set = pictureSet(kind);
    QVERIFY(event.copyFile(kind == QLatin1String("muxed") ? fMuxed : fStill, event.sourcePath(set.picture)));
    if (!set.movie.isEmpty())
        QVERIFY(event.writeFile(event.sourcePath(set.movie), fMovie));
    const QByteArray pictureHash = EventFolder::sha256Hex(event.sourcePath(set.picture));

    TestHttpServer server;
    switch (transport) {
    case Transport::Answer:
        server.setFallbackReply(answer(httpStatus, body, contentType));
        break;
    case Transport::Drop:
        server.setFallbackReply(TestHttpServer::Reply::drop());
        break;
    case Transport::DropMidBody: {
        TestHttpServer::Reply reply = TestHttpServer::Reply::dropMidBody(body, 20);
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
    if (transport == Transport::NoAnswer) {
        prefs.insert(QStringLiteral("prefUploadTimeOut"), 1.0);
        prefs.insert(QStringLiteral("prefUploadTimeOutVideo"), 1.0);
        prefs.insert(QStringLiteral("prefURLRequestTimeout"), 1.0);
    }
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    QTRY_VERIFY2_WITH_TIMEOUT(fHarness.callbackLine(QStringLiteral("\nWill Try Again in")).has_value(),
                              qPrintable(fHarness.transcript()), 15000);
    QTRY_COMPARE(fHarness.cycle()->retriggerIntervalMs(), retryMs);
    QCOMPARE(fHarness.outcomes(), 1);

    // The request carried this picture.
    QVERIFY(!server.requests().isEmpty());
    const QByteArray fileName = set.picture.section(QLatin1Char('/'), -1).toUtf8();
    QVERIFY(server.requests().first().body.contains("filename=\"" + fileName + "\""));

    const RecordingStatusView::Line retry = *fHarness.callbackLine(QStringLiteral("\nWill Try Again in"));
    QCOMPARE(retry.isError, retryIsError);
    if (!retryMessage.isEmpty())
        QVERIFY2(retry.text.startsWith(retryMessage + QStringLiteral("\nWill Try Again in")), qPrintable(retry.text));
    if (transport == Transport::NoAnswer) {
        // An operator reading the status line must learn that the service
        // did not answer in time.
        QVERIFY2(retry.text.contains(QStringLiteral("timed out"), Qt::CaseInsensitive), qPrintable(retry.text));
    }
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
    QStringList expected{set.picture};
    if (!set.movie.isEmpty())
        expected << set.movie;
    expected.sort();
    QCOMPARE(EventFolder::filesUnder(finalRoot), expected);
    QCOMPARE(EventFolder::sha256Hex(finalRoot + QLatin1Char('/') + set.picture), pictureHash);
    if (!set.movie.isEmpty())
        QCOMPARE(EventFolder::read(finalRoot + QLatin1Char('/') + set.movie), fMovie);
    for (const QString &other : {event.source(), event.mirror(), event.problem()})
        if (other != finalRoot)
            QCOMPARE(EventFolder::filesUnder(other), QStringList());
}

ARDO_TEST_MAIN(TestReplyOutcomes)
#include "tst_ReplyOutcomes.moc"
