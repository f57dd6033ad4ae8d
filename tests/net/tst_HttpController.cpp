/*
 * Drives HttpController end to end against local servers. Each case builds upload parameters,
 * starts an exchange and waits through DoneRecorder for the single done notification, then checks
 * what the server received and the result map the notification carried. initTestCase_data makes
 * every case run twice, once through the toolkit's network stack and once through
 * StreamedHttpPost, selected by the large-body threshold set in init. init also resets the
 * time-out preferences and writes a fresh 64 KiB picture. Failures of every kind, from unbuildable
 * requests to time-outs, are expected as exactly one notification carrying an error.
 */
#include "support/ErrorOutputCapture.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/TrickleServer.h"

#include "config/Preferences.h"
#include "net/ArdoError.h"
#include "net/HttpController.h"
#include "net/HttpProgressDelegate.h"
#include "net/StreamedHttpPost.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadNotificationNames.h"
#include "net/UploadPostBody.h"
#include "net/UploadReplyReader.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <limits>

namespace Key = UploadItemInfoKeys;
namespace Names = UploadNotificationNames;

namespace {
// A reply the XML reader folds to status OK and message Uploaded.
const QByteArray kOkReply = "<?xml version=\"1.0\"?><response><status>OK</status><message>Uploaded</message></response>";

// Records every "UploadDoneNotification" posted while it lives.
class DoneRecorder
{
public:
    // The callback captures this, so the token is kept for the destructor to remove it before the
    // recorder goes away.
    DoneRecorder()
    {
        fToken = NotificationCenter::defaultCenter().addObserver(
            this, Names::kUploadDone, [this](const Notification &note) { notes.append(note); });
    }
    ~DoneRecorder() { NotificationCenter::defaultCenter().removeObserver(fToken); }

    // Waits for the first outcome, then lets the event loop run on so that
    // a second one (a late signal, a timer) would be seen too.
    bool waitForExactlyOne(int timeoutMs = 10000)
    {
        // qWaitFor runs the event loop until a note arrives or the time runs out; the extra 100 ms
        // then lets a duplicate show up.
        if (!QTest::qWaitFor([this] { return !notes.isEmpty(); }, timeoutMs))
            return false;
        QTest::qWait(100);
        return notes.size() == 1;
    }
    // The first note's userInfo, or an empty map when none came.
    QVariantMap result() const { return notes.isEmpty() ? QVariantMap() : notes.first().userInfo; }

    QList<Notification> notes;

private:
    NotificationCenter::Token fToken = 0;
};

class RelaunchingDelegate : public HttpProgressDelegate
{
public:
    bool canRelaunchApp() const override { return true; }
    // Each call's info is recorded so a case can check the flags and sender, and starts decides
    // whether the relaunch is reported as started.
    bool relaunchApp(const QVariantMap &info) override
    {
        calls.append(info);
        return starts;
    }
    QList<QVariantMap> calls;
    bool starts = true;
};

// Byte i is (7i + i/251) mod 256, so content depends on position and a shifted, lost or repeated
// run shows in a comparison; i = 251 gives 1758 & 0xff = 222.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Sets only status, content type and body; the other reply fields keep their defaults.
TestHttpServer::Reply answer(int status, const QByteArray &contentType, const QByteArray &body)
{
    return {.status = status, .contentType = contentType, .body = body};
}
} // namespace

class TestHttpController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanupTestCase();
    void postsTheFormBodyByteForByte();
    void postsTheXmlBodyWithTheMovie();
    void getSendsEscapedQueryWithoutBody();
    void readsTheReplyByContentType_data();
    void readsTheReplyByContentType();
    void hugeReplyIsAFailedReply();
    void passwordsStayOutOfTheLog_data();
    void passwordsStayOutOfTheLog();
    void redirectIsNotFollowed();
    void transportFailures_data();
    void transportFailures();
    void serverClosingMidBody();
    void droppedConnectionResendsTheWholeBody();
    void pictureVanishingBeforeTheBodyIsBuilt();
    void pictureRemovedAfterTheBodyIsBuiltIsSentWhole();
    void pictureShrinkingWhileSentFailsTheUpload();
    void pictureHoldingTheBoundaryFailsTheUpload();
    void refusalBeforeTheBodyIsHeard();
    void unbuildableRequestsStillGetAnOutcome_data();
    void unbuildableRequestsStillGetAnOutcome();
    void secondUploadWhileOneIsInFlight();
    void cancellingEndsTheExchangeOnce();
    void uploadTimeOutSeconds_data();
    void uploadTimeOutSeconds();
    void uploadTimeOutFires_data();
    void uploadTimeOutFires();

private:
    QVariantMap postParams(const QString &baseUrl, const QVariantMap &fields = {{QStringLiteral("event"), QStringLiteral("Gala")}});

    QTemporaryDir fDir;
    QString fPicture;
    QByteArray fPictureBytes;
};

// Every exchange runs both ways: through the toolkit's network stack, and
// through the sender of large bodies on a connection of its own (used here
// for any size).
void TestHttpController::initTestCase_data()
{
    // Global data: every case below runs once per row, fetched in init with QFETCH_GLOBAL.
    QTest::addColumn<bool>("streamed");
    QTest::newRow("toolkit") << false;
    QTest::newRow("streamed") << true;
}

void TestHttpController::cleanupTestCase()
{
    // Sets the threshold to 16 << 20 = 16,777,216 bytes after the last row, so the 0 or maximum
    // set by init does not outlast this test case.
    StreamedHttpPost::setLargeBodyThreshold(qint64(16) << 20);
}

void TestHttpController::init()
{
    QFETCH_GLOBAL(bool, streamed);
    // A threshold of 0 sends every body through StreamedHttpPost; the largest qint64 sends none
    // that way.
    StreamedHttpPost::setLargeBodyThreshold(streamed ? 0 : std::numeric_limits<qint64>::max());
    PreferenceStore &store = PreferenceStore::standard();
    // Time-outs of 5 seconds bound a stuck case; the cases about time-outs lower them again.
    store.setValue(PrefKey::prefURLRequestTimeout, 5);
    store.setValue(PrefKey::prefUploadTimeOut, 5);
    store.setValue(PrefKey::prefUploadTimeOutVideo, 5);
    // Relaunch on time-out stays off unless uploadTimeOutFires turns it on.
    store.removeValue(PrefKey::prefDoRelaunchAppOnNoResponseTimeOut);
    // Written anew before every case, since some cases delete, shrink or overwrite the picture.
    fPictureBytes = patternBytes(64 * 1024);
    fPicture = TestFiles::write(fDir.filePath(QStringLiteral("IMG_0001.JPG")), fPictureBytes);
}

// A form POST of the picture with the given fields; kLocalItem comes back in the done
// notification, which lets a case tell two uploads apart.
QVariantMap TestHttpController::postParams(const QString &baseUrl, const QVariantMap &fields)
{
    return {{Key::kBaseUrl, baseUrl},
            {Key::kEdFileName, fPicture},
            {Key::kLocalItem, QStringLiteral("/IMG_0001.JPG")},
            {Key::kKeys, fields},
            {Key::kDoPostFormMethod, true},
            {Key::kDoNotUploadImage, false}};
}

void TestHttpController::postsTheFormBodyByteForByte()
{
    TestHttpServer server;
    server.enqueue("/index.php", answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    const QVariantMap fields{{QStringLiteral("event"), QStringLiteral(" Gala ")}, {QStringLiteral("username"), QStringLiteral("jsmith")}};
    QVERIFY(controller.doRunCustomAppsWithInfoNew(postParams(server.url(QStringLiteral("/index.php")).toString(), fields)));
    // The exchange counts as in flight as soon as the call returns, before any reply.
    QVERIFY(controller.isExchangeInFlight());
    QVERIFY(done.waitForExactlyOne());
    QVERIFY(!controller.isExchangeInFlight());
    QVERIFY(!controller.isUploadTimeOutTimerArmed());

    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request &request = server.requests().first();
    // The expected body comes from the builder with the picture under the field name imgfile, and
    // the server must have received exactly those bytes.
    const QByteArray expected = UploadPostBody::buildCustomPostBodyData(fields, fPicture, QStringLiteral("imgfile")).data().value();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/index.php"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Ardo-VeriDevuzare/version1.0.0/XHFMVbeefdULQHZ"));
    QCOMPARE(request.header("Content-Type"), QByteArray("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
    // The length is announced in advance and the body is not chunked, in both transport modes.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.size()));
    QVERIFY(!request.chunked);
    QVERIFY(request.body == expected);

    QCOMPARE(done.notes.first().sender, static_cast<const void *>(&controller));
    const QVariantMap result = done.result();
    QCOMPARE(result.value(Key::kHttpStatusCode).toInt(), 200);
    // headerValue is asked with a lower-case name for a header sent as Content-Type, so the lookup
    // ignores case.
    QCOMPARE(UploadReplyReader::headerValue(result.value(Key::kHttpAllHeaderFields).toMap(), QStringLiteral("content-type")),
             QStringLiteral("text/xml"));
    QCOMPARE(result.value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
    QCOMPARE(result.value(Key::kHttpOurCustomMessage).toString(), QStringLiteral("Uploaded"));
    QCOMPARE(result.value(Key::kLocalItem).toString(), QStringLiteral("/IMG_0001.JPG"));
    QVERIFY(!result.contains(Key::kHttpError));
}

void TestHttpController::postsTheXmlBodyWithTheMovie()
{
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", kOkReply));
    // The movie is 300 KiB plus 3 bytes, not a whole number of KiB.
    const QString movie = TestFiles::write(fDir.filePath(QStringLiteral("clip.mov")), patternBytes(300 * 1024 + 3));
    QVariantMap params = postParams(server.url(QStringLiteral("/upload/video")).toString(),
                                    {{QStringLiteral("account"), QStringLiteral("acct")}});
    params[Key::kDoXmlMethod] = true;
    params[Key::kEdMoviePath] = movie;
    params[Key::kDoNotUploadImage] = true; // plays no part in the XML body
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(params);
    QVERIFY(done.waitForExactlyOne());
    // The XML body lists its files in this order, picture under imgfile then movie under
    // videofile, and must match the received bytes exactly.
    const QByteArray expected = UploadPostBody::buildCustomPostBodyDataAsXMLData(
        {{QStringLiteral("account"), QStringLiteral("acct")}},
        {QVariantMap{{QStringLiteral("key"), QStringLiteral("imgfile")}, {QStringLiteral("value"), fPicture}},
         QVariantMap{{QStringLiteral("key"), QStringLiteral("videofile")}, {QStringLiteral("value"), movie}}}).data().value();
    QVERIFY(server.requests().first().body == expected);
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
}

void TestHttpController::getSendsEscapedQueryWithoutBody()
{
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", kOkReply));
    // Without kDoPostFormMethod or kDoXmlMethod the controller sends a GET with the fields in the
    // query and no body.
    const QVariantMap params{
        {Key::kBaseUrl, server.url(QStringLiteral("/index.php")).toString()},
        {Key::kKeys, QVariantMap{{QStringLiteral("emails"), QStringList{QStringLiteral("a@x.org"), QStringLiteral("b+c@y.org")}},
                                 {QStringLiteral("event"), QStringLiteral(" Gala Night & Co/2 ")},
                                 {QStringLiteral("name"), QStringLiteral("Zo\u00eb \"Q\" <x>#1%")},
                                 {QStringLiteral("skip"), 7}}},
        {Key::kDoNotUploadImage, true},
    };
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(params);
    QVERIFY(done.waitForExactlyOne());
    const TestHttpServer::Request &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    // Fields come out in key order and the list is joined with commas. The event is trimmed,
    // spaces become %20 while &, /, + and @ stay as they are, ë goes out as its UTF-8 bytes
    // %C3%AB, and the integer field skip is left out.
    QCOMPARE(request.query(), QByteArray("emails=a@x.org,b+c@y.org&event=Gala%20Night%20&%20Co/2&name=Zo%C3%AB%20%22Q%22%20%3Cx%3E%231%25"));
    QVERIFY(request.body.isEmpty());
    QVERIFY(!request.hasHeader("Content-Type"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Ardo-VeriDevuzare/version1.0.0/XHFMVbeefdULQHZ"));
}

void TestHttpController::readsTheReplyByContentType_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("customStatus");
    QTest::addColumn<QString>("customMessage");
    // The message given when a reply lacks its status or its message.
    const QString notEnough = QStringLiteral("Not enough data returned for message/status response pair...");
    QTest::newRow("xml with charset") << 200 << QByteArray("text/xml; charset=utf-8") << kOkReply << "OK" << "Uploaded";
    // With no Content-Type the body is still read as XML.
    QTest::newRow("no content type") << 200 << QByteArray() << kOkReply << "OK" << "Uploaded";
    // A text/html reply is still searched for a lower-case response element, with msg taking the
    // place of message.
    QTest::newRow("html holding a response")
        << 200 << QByteArray("text/html") << QByteArray("<response><status>Warning</status><msg>Later</msg></response>") << "Warning" << "Later";
    QTest::newRow("html holding a capitalised Response")
        << 200 << QByteArray("text/html") << QByteArray("<RESPONSE><status>OK</status><message>m</message></RESPONSE>") << "FAIL" << notEnough;
    // When the body is not read as a status pair, the status is FAIL and the body text itself
    // becomes the message.
    QTest::newRow("plain text") << 200 << QByteArray("text/plain") << QByteArray("Service down for maintenance") << "FAIL" << "Service down for maintenance";
    QTest::newRow("application/xml without response")
        << 200 << QByteArray("application/xml") << QByteArray("<result><status>OK</status></result>") << "FAIL" << "<result><status>OK</status></result>";
    // The HTTP status does not decide the outcome: a 500 or 401 reply holding a status pair is
    // read like a 200.
    QTest::newRow("status 500 with xml") << 500 << QByteArray("text/xml") << kOkReply << "OK" << "Uploaded";
    QTest::newRow("authentication challenge")
        << 401 << QByteArray("text/xml") << QByteArray("<response><status>ERROR</status><message>Login</message></response>") << "ERROR" << "Login";
    QTest::newRow("status 404 page") << 404 << QByteArray("text/html") << QByteArray("<h1>Not Found</h1>") << "FAIL" << "<h1>Not Found</h1>";
    // Labelled text/xml, the page reaches the parser, which refuses it as HTML.
    QTest::newRow("html page announced as xml")
        << 200 << QByteArray("text/xml") << QByteArray("<!DOCTYPE html><html><body>Proxy error</body></html>")
        << "FAIL" << "Parsing aborted: the reply is an HTML page, and this parser is not designed for HTML documents";
    QTest::newRow("binary") << 200 << QByteArray("text/xml") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "FAIL" << "Encountered incorrectly encoded content.";
    QTest::newRow("truncated xml") << 200 << QByteArray("text/xml") << QByteArray("<response><status>OK</status><mess") << "FAIL" << "Premature end of document.";
    QTest::newRow("empty") << 200 << QByteArray("text/xml") << QByteArray() << "FAIL" << "Premature end of document.";
    // 330 KB of nesting once overflowed the stack, and the picture stayed to do it again.
    QTest::newRow("nested 30000 deep")
        << 200 << QByteArray("text/xml")
        << "<response><status>OK</status><message>m</message>" + QByteArray("<subdictionary>").repeated(30000)
               + QByteArray("</subdictionary>").repeated(30000) + "</response>"
        << "FAIL" << "The reply nests its elements deeper than 64 levels";
}

void TestHttpController::readsTheReplyByContentType()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, customStatus);
    QFETCH(QString, customMessage);
    TestHttpServer server;
    TestHttpServer::Reply reply = answer(status, contentType, body);
    // The challenge header makes the 401 a real authentication challenge, which must still come
    // back as a read reply.
    if (status == 401)
        reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"uploads\"")));
    server.enqueue(reply);
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    QVERIFY(done.waitForExactlyOne());
    const QVariantMap result = done.result();
    QCOMPARE(result.value(Key::kHttpStatusCode).toInt(), status);
    QCOMPARE(result.value(Key::kHttpOurCustomStatus).toString(), customStatus);
    // Parser errors carry the reader's position after the text given here.
    QVERIFY2(result.value(Key::kHttpOurCustomMessage).toString().startsWith(customMessage),
             qPrintable(result.value(Key::kHttpOurCustomMessage).toString()));
    // None of these rows is a transport failure, so no kHttpError appears whatever the status.
    QVERIFY(!result.contains(Key::kHttpError));
}

void TestHttpController::hugeReplyIsAFailedReply()
{
    TestHttpServer server;
    // 5 MiB of text is over the parser's 4 MiB limit, so the reply is a FAIL outcome rather than a
    // transport error.
    server.enqueue(answer(200, "text/xml", "<response><message>" + QByteArray(5 * 1024 * 1024, 'x') + "</message></response>"));
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    QVERIFY(done.waitForExactlyOne());
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("FAIL"));
    QVERIFY(done.result().value(Key::kHttpOurCustomMessage).toString().contains(QStringLiteral("larger than the 4194304 bytes")));
}

void TestHttpController::passwordsStayOutOfTheLog_data()
{
    // Each row adds to the item either kUploadInfo, kEdTelvanixInfo or nothing, which picks the
    // kind of upload and its HTTP method.
    QTest::addColumn<QVariantMap>("variant"); // the item's uploadInfo or edTelvanixInfo
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("Nox form upload") << QVariantMap{{Key::kUploadInfo, QVariantMap{{"f", "nox"}}}} << QByteArray("POST");
    QTest::newRow("FQ5 XML upload") << QVariantMap() << QByteArray("POST");
    QTest::newRow("e-mail collection, password in the query")
        << QVariantMap{{Key::kEdTelvanixInfo, QVariantMap{{"prefCustomFuseAction", "customapps.collect"},
                                                           {"prefCustomerIdKey", "C7"},
                                                           {"email", "ann@example.com"}}}}
        << QByteArray("GET");
}

void TestHttpController::passwordsStayOutOfTheLog()
{
    QFETCH(QVariantMap, variant);
    QFETCH(QByteArray, method);
    const QString secret = QStringLiteral("S3cr3t-Pw7");
    TestHttpServer server;
    server.setFallbackReply(answer(200, "text/xml", kOkReply));
    PreferenceStore &store = PreferenceStore::standard();
    // All four login sets hold the same password, so it would show in the log whichever set the
    // controller reads.
    for (int set = 1; set <= 4; ++set) {
        store.setValue(QStringLiteral("userLoginName%1").arg(set), QStringLiteral("shop%1").arg(set));
        store.setValue(QStringLiteral("userLoginPassword%1").arg(set), secret);
        store.setValue(QStringLiteral("userEnteredEventName%1").arg(set), QStringLiteral("Gala"));
    }
    // Both the form address and the alternate upload address point at the test server, so every
    // row reaches it.
    store.setValue(PrefKey::prefNoxURL, server.url(QStringLiteral("/index.php")).toString());
    store.setValue(PrefKey::prefUseFQ5AlternateURL, true);
    store.setValue(PrefKey::prefFQ5AlternateURL, server.url(QStringLiteral("/")).toString());
    QVariantMap item{{Key::kEdFileName, fPicture},
                     {Key::kLocalItem, QStringLiteral("/IMG_0001.JPG")},
                     {Key::kEdUser, QStringLiteral("shop1")},
                     {Key::kEdPasswd, secret},
                     {Key::kEdEventName, QStringLiteral("Gala")},
                     {Key::kEdClientName, QStringLiteral("C7")}};
    item.insert(variant);

    HttpController controller;
    DoneRecorder done;
    ErrorOutputCapture capture;
    controller.doRunVeriDevuzareWithInfo(item);
    QVERIFY(done.waitForExactlyOne());
    const QString log = capture.text();

    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().method, method);
    // The password must be in the raw request, so its absence from the log means it was kept out
    // of the log, not that it was never used.
    QVERIFY2(server.requests().first().raw.contains(secret.toUtf8()), "the password travels in the request");
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
    // The marker shows the capture saw the controller's own log lines, so an empty capture cannot
    // pass the check below.
    QVERIFY2(log.contains(QStringLiteral("Inside HttpController")), qPrintable(log));
    QVERIFY2(!log.contains(secret), qPrintable(log));
    // The address preferences are removed here because init does not reset them.
    store.removeValue(PrefKey::prefNoxURL);
    store.removeValue(PrefKey::prefUseFQ5AlternateURL);
    store.removeValue(PrefKey::prefFQ5AlternateURL);
}

void TestHttpController::redirectIsNotFollowed()
{
    TestHttpServer server;
    // The first reply redirects to a path that has a good reply queued; only one request may
    // arrive.
    server.enqueue("/upload", TestHttpServer::Reply::redirect(302, server.url(QStringLiteral("/elsewhere")).toEncoded()));
    server.enqueue("/elsewhere", answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url(QStringLiteral("/upload")).toString()));
    QVERIFY(done.waitForExactlyOne());
    QCOMPARE(server.requests().size(), 1);
    // The 302 itself is the outcome: its status code is reported and, with no status pair in it,
    // the custom status is FAIL.
    QCOMPARE(done.result().value(Key::kHttpStatusCode).toInt(), 302);
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("FAIL"));
}

void TestHttpController::transportFailures_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("description");
    QTest::newRow("connection refused") << "refused" << "Connection refused";
    QTest::newRow("never answering") << "silent" << "The request timed out: nothing moved for 0.3 seconds";
}

void TestHttpController::transportFailures()
{
    QFETCH(QString, what);
    QFETCH(QString, description);
    TestHttpServer server;
    QString url = server.url().toString();
    QTcpServer closed;
    if (what == QLatin1String("refused")) {
        // Port 0 picks a free port, and closing the server leaves a port where nothing listens, so
        // the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
    } else {
        server.enqueue(TestHttpServer::Reply::noAnswer());
        // With nothing answering, the 0.3-second request time-out ends the exchange before the
        // 5-second upload time-out, and the description quotes that figure.
        PreferenceStore::standard().setValue(PrefKey::prefURLRequestTimeout, 0.3);
    }
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(url));
    QVERIFY(done.waitForExactlyOne());
    const ArdoError error = ArdoError::fromVariant(done.result().value(Key::kHttpError));
    QCOMPARE(error.domain(), ArdoError::kNetworkDomain);
    // Transport failures have negative codes in the network domain, and the same code fills the
    // status-code entry since no HTTP status came.
    QVERIFY(error.code() < 0);
    QVERIFY2(error.localizedDescription().startsWith(description), qPrintable(error.localizedDescription()));
    QCOMPARE(done.result().value(Key::kHttpStatusCode).toInt(), error.code());
}

void TestHttpController::serverClosingMidBody()
{
    TestHttpServer server;
    // The server sends its status but closes the connection part way through kOkReply.
    server.enqueue(TestHttpServer::Reply::dropMidBody(kOkReply, 20));
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    QVERIFY(done.waitForExactlyOne());
    const QVariantMap result = done.result();
    QVERIFY(!ArdoError::fromVariant(result.value(Key::kHttpError)).isNull());
    QCOMPARE(result.value(Key::kHttpStatusCode).toInt(), 200); // the status had arrived
    // A body cut short is an error, not a reply: no status pair is read from it.
    QVERIFY(!result.contains(Key::kHttpOurCustomStatus));
}

void TestHttpController::droppedConnectionResendsTheWholeBody()
{
    TestHttpServer server;
    // The first connection is dropped; the controller is expected to send again on a new one,
    // where the good reply waits.
    server.enqueue(TestHttpServer::Reply::drop());
    server.enqueue(answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    const QVariantMap params = postParams(server.url().toString());
    controller.doRunCustomAppsWithInfoNew(params);
    QVERIFY(done.waitForExactlyOne());
    const QByteArray expected = UploadPostBody::buildCustomPostBodyData(
        params.value(Key::kKeys).toMap(), fPicture, QStringLiteral("imgfile")).data().value();
    QCOMPARE(server.requests().size(), 2);
    // The body sent the second time must be complete, not the rest after what the first attempt
    // got out.
    QVERIFY(server.requests().last().body == expected);
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
    // What was sent, for the ledger: the bytes of the body that went through,
    // and the picture's digest of the bytes streamed (counted once).
    QCOMPARE(done.result().value(Key::kHttpBodyBytesSent).toLongLong(), qint64(expected.size()));
    // Each file sent has an entry; the picture's sha256 must equal the digest of its bytes on
    // disk.
    const QVariantList sent = done.result().value(Key::kHttpSentFiles).toList();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toMap().value(QStringLiteral("sha256")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(fPictureBytes, QCryptographicHash::Sha256).toHex()));
    QVERIFY(done.result().contains(Key::kHttpDurationMs));
}

void TestHttpController::pictureVanishingBeforeTheBodyIsBuilt()
{
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", "<response><status>ERROR</status><message>No image</message></response>"));
    // Removed before the start call, so the body is built without the picture part.
    QVERIFY(QFile::remove(fPicture));
    HttpController controller;
    DoneRecorder done;
    const QVariantMap params = postParams(server.url().toString());
    controller.doRunCustomAppsWithInfoNew(params);
    QVERIFY(done.waitForExactlyOne());
    QVERIFY(!server.requests().first().body.contains("imgfile"));
    // The server's ERROR pair is the outcome; a missing picture is not turned into a transport
    // error.
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("ERROR"));
}

void TestHttpController::pictureRemovedAfterTheBodyIsBuiltIsSentWhole()
{
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    // Removed after the start call has returned, yet the whole picture must still arrive, so the
    // controller holds what it needs of the file by then.
    QVERIFY(QFile::remove(fPicture));
    QVERIFY(done.waitForExactlyOne());
    QVERIFY(server.requests().first().body.contains(fPictureBytes));
    QCOMPARE(done.result().value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
}

void TestHttpController::pictureShrinkingWhileSentFailsTheUpload()
{
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    // Shrunk to 100 bytes after the start call, before the body has gone out.
    QVERIFY(QFile::resize(fPicture, 100));
    QVERIFY(done.waitForExactlyOne());
    const ArdoError error = ArdoError::fromVariant(done.result().value(Key::kHttpError));
    // The upload fails with ArdoDomain code 1000 and a description naming the picture, and no
    // reply is read.
    QCOMPARE(error.domain(), QStringLiteral("ArdoDomain"));
    QCOMPARE(error.code(), 1000);
    QVERIFY2(error.localizedDescription().contains(QStringLiteral("IMG_0001.JPG")), qPrintable(error.localizedDescription()));
    QVERIFY(!done.result().contains(Key::kHttpOurCustomStatus));
    const QVariantMap sent = done.result().value(Key::kHttpSentFiles).toList().value(0).toMap();
    // The sent-files entry records less than the picture's original size and carries no digest.
    QVERIFY(sent.value(QStringLiteral("sent")).toLongLong() < fPictureBytes.size());
    QVERIFY2(!sent.contains(QStringLiteral("sha256")), "a picture not sent whole has no digest");
}

// The boundary is fixed: a picture whose bytes hold the delimiter would end
// its part early at the service. It is found as the bytes stream.
void TestHttpController::pictureHoldingTheBoundaryFailsTheUpload()
{
    // 3 MiB of pattern, with a form delimiter line, a part header and the start of a value written
    // over the bytes at 2 MiB.
    QByteArray bytes = patternBytes(3 * 1024 * 1024);
    const QByteArray injected = "\r\n--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"eventId\"\r\n\r\nX";
    bytes.replace(2 * 1024 * 1024, injected.size(), injected);
    TestFiles::write(fPicture, bytes);
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    QVERIFY(done.waitForExactlyOne());
    const ArdoError error = ArdoError::fromVariant(done.result().value(Key::kHttpError));
    QCOMPARE(error.domain(), QStringLiteral("ArdoDomain"));
    // The delimiter line starts after the leading CR LF, so it is reported at 2 * 1024 * 1024 + 2
    // = 2,097,154.
    QVERIFY2(error.localizedDescription().contains(QStringLiteral("IMG_0001.JPG] holds the form's boundary line"))
                 && error.localizedDescription().contains(QStringLiteral("at byte %1").arg(2 * 1024 * 1024 + 2)),
             qPrintable(error.localizedDescription()));
    QVERIFY(!done.result().contains(Key::kHttpOurCustomStatus));
    // No request that reached the server may carry the injected bytes; with no request at all the
    // loop passes.
    for (const TestHttpServer::Request &request : server.requests())
        QVERIFY(!request.body.contains(injected));
}

// A service that refuses a large body answers as soon as it has the headers
// and reads no further: its answer is the outcome, not a broken connection.
void TestHttpController::refusalBeforeTheBodyIsHeard()
{
    QFETCH_GLOBAL(bool, streamed);
    if (!streamed)
        QSKIP("the toolkit's stack reports such an exchange its own way");
    // 24 MiB is far more than the socket buffers hold, so most of the body cannot have gone out
    // before the answer.
    TestFiles::write(fPicture, patternBytes(24 * 1024 * 1024));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray head;
    bool answered = false;
    // A bare QTcpServer leaves it to the test when reading stops.
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            if (answered)
                return; // reads no further: the sender's buffers fill up
            head += socket->read(64 * 1024);
            // Waits for the blank line that ends the request headers before answering.
            if (!head.contains("\r\n\r\n"))
                return;
            answered = true;
            // Capping the read buffer stops the socket taking more data, so the unread body backs
            // up into the sender.
            socket->setReadBufferSize(64 * 1024);
            socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\ntoo large");
        });
    });
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(QStringLiteral("http://127.0.0.1:%1/up").arg(server.serverPort())));
    // 20 seconds here instead of the default 10 for the large picture.
    QVERIFY(done.waitForExactlyOne(20000));
    const QVariantMap result = done.result();
    QVERIFY2(!result.contains(Key::kHttpError), qPrintable(ArdoError::fromVariant(result.value(Key::kHttpError)).localizedDescription()));
    QCOMPARE(result.value(Key::kHttpStatusCode).toInt(), 413);
    QCOMPARE(result.value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("FAIL"));
    QCOMPARE(result.value(Key::kHttpOurCustomMessage).toString(), QStringLiteral("too large"));
    // The request line and a Connection: close header are all that is checked of the head.
    QVERIFY(head.startsWith("POST /up HTTP/1.1\r\n"));
    QVERIFY(head.contains("Connection: close\r\n"));
    // The rest of the body was not sent.
    QVERIFY(result.value(Key::kHttpBodyBytesSent).toLongLong() < 24 * 1024 * 1024);
}

void TestHttpController::unbuildableRequestsStillGetAnOutcome_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("reasonContains");
    const QVariantMap fields{{QStringLiteral("a"), QStringLiteral("1")}};
    // Each row lacks or spoils one input, and the error names it, by key or as an address that is
    // not valid.
    QTest::newRow("post without address")
        << QVariantMap{{Key::kEdFileName, QStringLiteral("/x.jpg")}, {Key::kKeys, fields}, {Key::kDoPostFormMethod, true}} << "baseUrl";
    QTest::newRow("post without file name")
        << QVariantMap{{Key::kBaseUrl, QStringLiteral("http://127.0.0.1:9/")}, {Key::kKeys, fields}, {Key::kDoPostFormMethod, true}} << "edFileName";
    QTest::newRow("post without fields")
        << QVariantMap{{Key::kBaseUrl, QStringLiteral("http://127.0.0.1:9/")}, {Key::kEdFileName, QStringLiteral("/x.jpg")}, {Key::kDoPostFormMethod, true}} << "keys";
    QTest::newRow("post to a relative address")
        << QVariantMap{{Key::kBaseUrl, QStringLiteral("upload")}, {Key::kEdFileName, QStringLiteral("/x.jpg")}, {Key::kKeys, fields}, {Key::kDoPostFormMethod, true}} << "not a valid";
    // A GET with no kBaseUrl has no address to build at all.
    QTest::newRow("get without address") << QVariantMap{{Key::kKeys, fields}} << "not a valid";
    // A space in a field name gives a query that does not form a valid address.
    QTest::newRow("get with a field name that breaks the address")
        << QVariantMap{{Key::kBaseUrl, QStringLiteral("http://127.0.0.1:9/")}, {Key::kKeys, QVariantMap{{QStringLiteral("a b"), QStringLiteral("1")}}}} << "not a valid";
}

void TestHttpController::unbuildableRequestsStillGetAnOutcome()
{
    QFETCH(QVariantMap, params);
    QFETCH(QString, reasonContains);
    HttpController controller;
    DoneRecorder done;
    // The start call returns false, yet a notification with the error still follows.
    QVERIFY(!controller.doRunCustomAppsWithInfoNew(params));
    // Counted before any event-loop wait, so the notification is posted from inside the start
    // call.
    QCOMPARE(done.notes.size(), 1); // posted at once
    QVERIFY(done.waitForExactlyOne());
    const ArdoError error = ArdoError::fromVariant(done.result().value(Key::kHttpError));
    QCOMPARE(error.domain(), QStringLiteral("ArdoDomain"));
    QCOMPARE(error.code(), 1000);
    QVERIFY2(error.localizedDescription().contains(reasonContains), qPrintable(error.localizedDescription()));
    QVERIFY(!controller.isExchangeInFlight());
}

void TestHttpController::secondUploadWhileOneIsInFlight()
{
    TestHttpServer server;
    server.enqueue(answer(200, "text/xml", kOkReply));
    HttpController controller;
    DoneRecorder done;
    QVariantMap first = postParams(server.url().toString());
    QVariantMap second = first;
    second[Key::kLocalItem] = QStringLiteral("/second.jpg");
    QVERIFY(controller.doRunCustomAppsWithInfoNew(first));
    // A second start while one is in flight is refused at once with a notification of its own.
    QVERIFY(!controller.doRunCustomAppsWithInfoNew(second));
    QVERIFY(QTest::qWaitFor([&] { return done.notes.size() == 2; }, 10000));
    QTest::qWait(100);
    QCOMPARE(done.notes.size(), 2);
    // The refusal arrives first, carrying the second item's kLocalItem and an error; the first
    // upload then completes with OK.
    QCOMPARE(done.notes.at(0).userInfo.value(Key::kLocalItem).toString(), QStringLiteral("/second.jpg"));
    QVERIFY(done.notes.at(0).userInfo.contains(Key::kHttpError));
    QCOMPARE(done.notes.at(1).userInfo.value(Key::kLocalItem).toString(), QStringLiteral("/IMG_0001.JPG"));
    QCOMPARE(done.notes.at(1).userInfo.value(Key::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
}

void TestHttpController::cancellingEndsTheExchangeOnce()
{
    TestHttpServer server;
    server.enqueue(TestHttpServer::Reply::noAnswer());
    HttpController controller;
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url().toString()));
    // Cancels only once the server holds the request, so a live exchange is what gets cancelled.
    QVERIFY(server.waitForRequests(1));
    controller.cancelExchange();
    // The second cancel finds nothing to end and must not post another outcome.
    controller.cancelExchange(); // nothing left to cancel
    QVERIFY(done.waitForExactlyOne());
    const ArdoError error = ArdoError::fromVariant(done.result().value(Key::kHttpError));
    QCOMPARE(error.domain(), QStringLiteral("ArdoDomain"));
    // Cancelling reports ArdoDomain code 1000 and leaves neither exchange nor timer behind.
    QCOMPARE(error.code(), 1000);
    QVERIFY(!controller.isExchangeInFlight());
    QVERIFY(!controller.isUploadTimeOutTimerArmed());
}

void TestHttpController::uploadTimeOutSeconds_data()
{
    QTest::addColumn<QVariant>("picture");
    QTest::addColumn<QVariant>("movie");
    QTest::addColumn<QVariant>("request");
    QTest::addColumn<bool>("withMovie");
    QTest::addColumn<double>("seconds");
    // The upload time-out is the picture's or the movie's time-out plus the request time-out: 30 +
    // 7 = 37 without a movie, 90 + 7 = 97 with one.
    QTest::newRow("picture") << QVariant(30) << QVariant(90) << QVariant(7) << false << 37.0;
    QTest::newRow("movie") << QVariant(30) << QVariant(90) << QVariant(7) << true << 97.0;
    // A zero or negative time-out counts as 500, so 500 + 7 = 507.
    QTest::newRow("zero picture time-out counts as 500") << QVariant(0) << QVariant(90) << QVariant(7) << false << 507.0;
    QTest::newRow("negative movie time-out counts as 500") << QVariant(30) << QVariant(-5) << QVariant(7) << true << 507.0;
    // With all three preferences unset the result is 560.
    QTest::newRow("defaults") << QVariant() << QVariant() << QVariant() << false << 560.0;
}

void TestHttpController::uploadTimeOutSeconds()
{
    QFETCH(QVariant, picture);
    QFETCH(QVariant, movie);
    QFETCH(QVariant, request);
    QFETCH(bool, withMovie);
    QFETCH(double, seconds);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefUploadTimeOut, picture);
    store.setValue(PrefKey::prefUploadTimeOutVideo, movie);
    store.setValue(PrefKey::prefURLRequestTimeout, request);
    QVariantMap params;
    // Only the presence of kEdMoviePath selects the movie time-out; the file need not exist.
    if (withMovie)
        params[Key::kEdMoviePath] = QStringLiteral("/x/clip.mov");
    QCOMPARE(HttpController::uploadTimeOutSeconds(params), seconds);
}

void TestHttpController::uploadTimeOutFires_data()
{
    QTest::addColumn<bool>("relaunchWanted");
    QTest::addColumn<bool>("delegateCanRelaunch");
    QTest::addColumn<bool>("relaunchStarts");
    QTest::addColumn<bool>("outcomePosted");
    // Columns: whether relaunch is wanted, whether the delegate offers it, whether it starts, and
    // whether an outcome is then expected.
    QTest::newRow("relaunch not wanted") << false << true << true << true;
    QTest::newRow("relaunch wanted, delegate cannot") << true << false << true << true;
    // Only when a relaunch actually starts is no outcome posted.
    QTest::newRow("relaunch wanted and possible") << true << true << true << false;
    // The cycle must not wait for ever for an outcome that never comes.
    QTest::newRow("relaunch wanted, it does not start") << true << true << false << true;
}

void TestHttpController::uploadTimeOutFires()
{
    QFETCH(bool, relaunchWanted);
    QFETCH(bool, delegateCanRelaunch);
    QFETCH(bool, relaunchStarts);
    QFETCH(bool, outcomePosted);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefDoRelaunchAppOnNoResponseTimeOut, relaunchWanted);
    // 0.2 seconds for the upload time-out, well under the 1-second request time-out, so the upload
    // time-out fires first.
    store.setValue(PrefKey::prefUploadTimeOut, 0.2);
    store.setValue(PrefKey::prefURLRequestTimeout, 1.0); // never reached: the reply trickles
    TrickleServer server;
    HttpController controller;
    RelaunchingDelegate relauncher;
    relauncher.starts = relaunchStarts;
    HttpProgressDelegate cannot;
    // When relaunch is not possible, a plain HttpProgressDelegate is set and the row expects the
    // time-out outcome.
    controller.setFProgressDelegate(delegateCanRelaunch ? static_cast<HttpProgressDelegate *>(&relauncher) : &cannot);
    DoneRecorder done;
    controller.doRunCustomAppsWithInfoNew(postParams(server.url()));
    if (outcomePosted) {
        QVERIFY(done.waitForExactlyOne());
        const ArdoError error = ArdoError::fromVariant(done.result().value(Key::kHttpError));
        QCOMPARE(error.domain(), QStringLiteral("ArdoDomain"));
        QCOMPARE(error.code(), 1000);
        QCOMPARE(error.localizedDescription(), QStringLiteral("Connection Timed Out at: ") + server.url());
        // The status 200 received before the time-out stays in the result.
        QCOMPARE(done.result().value(Key::kHttpStatusCode).toInt(), 200);
        // The delegate is asked only when relaunch is wanted and it offers it; a relaunch that
        // does not start still ends with an outcome.
        QCOMPARE(relauncher.calls.size(), relaunchWanted && delegateCanRelaunch ? 1 : 0);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !relauncher.calls.isEmpty(); }, 10000));
        QTest::qWait(100);
        QVERIFY(done.notes.isEmpty());
        QCOMPARE(relauncher.calls.size(), 1);
        const int flags = relauncher.calls.first().value(QStringLiteral("LSLaunchFlags")).toInt();
        QVERIFY(flags == 1 || flags == 0x100300);
        // The controller passes itself as the sender in the relaunch info.
        QCOMPARE(relauncher.calls.first().value(QStringLiteral("sender")).value<QObject *>(), &controller);
    }
    // On every path the exchange is over and its upload timer disarmed.
    QVERIFY(!controller.isExchangeInFlight());
    QVERIFY(!controller.isUploadTimeOutTimerArmed());
}

ARDO_TEST_MAIN(TestHttpController)
#include "tst_HttpController.moc"
