/*
 * Tests the fake HTTP server from two sides: QNetworkAccessManager requests made through send and
 * awaited with finish, and raw QTcpSocket writes read back with readUntil. Each test builds its
 * own server, scripts replies with enqueue or a fallback, and then compares the recorded Request
 * entries (method, target, headers, raw bytes, body, size, completeness, connection number) with
 * what the client received. Replies are chosen by exact target, then by path, then from the
 * default queue, and last from a fallback text. Delays, drops, silence, size-only recording and
 * destruction with sockets still open are covered as well.
 */
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <memory>

using Reply = TestHttpServer::Reply;

// The fake server the network tests stand on: checked here with the client
// the program itself uses, and with a raw socket for what that client never
// sends (chunked bodies, Expect, pipelining, a half-sent request).
class TestTestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    void recordsRequestsByteForByte_data();
    void recordsRequestsByteForByte();
    void answersScriptedStatusHeadersAndBody();
    void repliesComeByPathThenDefaultThenFallback();
    void delayedAnswerArrivesAfterTheDelay();
    void droppedConnectionsGiveTheClientAnError_data();
    void droppedConnectionsGiveTheClientAnError();
    void noAnswerLetsTheClientTimeOut();
    void parsesWhatRawClientsSend_data();
    void parsesWhatRawClientsSend();
    void answersExpectContinueBeforeTheBody();
    void recordsARequestCutShortByTheClient();
    void shutsDownWithConnectionsOpen();

private:
    using ReplyPtr = std::unique_ptr<QNetworkReply>;
    // Adds two custom headers in a fixed order so the recording test can check that order is kept.
    ReplyPtr send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                  int transferTimeoutMs = 5000);
    static bool finish(const ReplyPtr &reply);
    static QByteArray readUntil(QTcpSocket &socket, const QByteArray &marker, int count = 1);

    QNetworkAccessManager fManager;
};

TestTestHttpServer::ReplyPtr TestTestHttpServer::send(const QByteArray &method, const QUrl &url,
                                                      const QByteArray &body,
                                                      int transferTimeoutMs)
{
    QNetworkRequest request(url);
    // A short timeout lets noAnswerLetsTheClientTimeOut fail within 200 ms instead of waiting
    // seconds.
    request.setTransferTimeout(transferTimeoutMs);
    request.setRawHeader("X-Probe", "first");
    request.setRawHeader("X-Another", "second");
    // A Content-Type is added when there is a body, and for every POST.
    if (!body.isEmpty() || method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    // sendCustomRequest sends the method as given, so PUT and others go out unchanged; the
    // unique_ptr takes ownership of the reply.
    return ReplyPtr(fManager.sendCustomRequest(request, method, body));
}

bool TestTestHttpServer::finish(const ReplyPtr &reply)
{
    // Returns false if the reply hasn't finished within 10 s, leaving the caller's QVERIFY to
    // report it.
    return QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
}

QByteArray TestTestHttpServer::readUntil(QTcpSocket &socket, const QByteArray &marker, int count)
{
    QByteArray received;
    (void)QTest::qWaitFor([&] {
        received += socket.readAll();
        return received.count(marker) >= count;
    }, 5000);
    return received;
}

void TestTestHttpServer::recordsRequestsByteForByte_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");

    QByteArray binary;
    // Cycles through every byte value, NUL, CR and LF included, over more than 65536 bytes.
    for (int i = 0; i < 70000; ++i)
        binary += char(i * 7 % 256);
    QTest::newRow("get with query") << QByteArray("GET") << "/list?a=1&b=two%20words"
                                    << QByteArray();
    QTest::newRow("post binary") << QByteArray("POST") << "/upload" << binary;
    // The explicit length 9 keeps the embedded NUL, and the blank line inside the body must not be
    // taken for the end of the headers.
    QTest::newRow("post line ends") << QByteArray("POST") << "/x" << QByteArray("a\r\n\r\nb\0c", 9);
    QTest::newRow("put") << QByteArray("PUT") << "/p" << QByteArray("payload");
}

void TestTestHttpServer::recordsRequestsByteForByte()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    TestHttpServer server;
    server.enqueue({.body = "fine"});

    const ReplyPtr reply = send(method, server.url(target), body);
    QVERIFY(finish(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("fine"));

    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request &r = server.requests().at(0);
    QCOMPARE(r.method, method);
    // The target is recorded exactly as sent, query and escapes included.
    QCOMPARE(r.target, target.toUtf8());
    QCOMPARE(r.body, body);
    QCOMPARE(r.bodySize, body.size());
    QVERIFY(r.complete);
    QCOMPARE(r.header("x-probe"), QByteArray("first"));
    // Headers are stored in arrival order with their original case, while header() finds them
    // whatever the case, as the lowercase lookup above shows.
    const auto probe = std::find_if(r.headers.begin(), r.headers.end(),
                                    [](const auto &h) { return h.first == "X-Probe"; });
    QVERIFY(probe != r.headers.end() && (probe + 1)->first == "X-Another");
    QVERIFY(r.raw.startsWith(method + ' ' + target.toUtf8() + " HTTP/1.1\r\n"));
    // raw holds the request line, the headers, the blank line and the body, byte for byte.
    QVERIFY(r.raw.endsWith("\r\n\r\n" + body));
}

void TestTestHttpServer::answersScriptedStatusHeadersAndBody()
{
    TestHttpServer server;
    server.enqueue({.status = 503, .contentType = "text/xml", .body = "<busy/>",
                    .headers = {{"Retry-After", "7"}, {"X-Extra", "yes"}}});

    const ReplyPtr reply = send("GET", server.url());
    QVERIFY(finish(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QString("text/xml"));
    QCOMPARE(reply->rawHeader("Retry-After"), QByteArray("7"));
    QCOMPARE(reply->rawHeader("X-Extra"), QByteArray("yes"));
    QCOMPARE(reply->readAll(), QByteArray("<busy/>"));
}

void TestTestHttpServer::repliesComeByPathThenDefaultThenFallback()
{
    TestHttpServer server;
    server.enqueue("/a", {.body = "a1"});
    // /a has a queue of two replies; the exact target /a?exact=1 has its own queue.
    server.enqueue("/a", Reply::redirect(302, "/b"));
    server.enqueue("/a?exact=1", {.body = "exact"});
    server.enqueue({.body = "d1"});
    server.enqueue({.body = "d2"});

    const QList<QPair<QString, QByteArray>> expected = {
        {"/b", "d1"},          // no queue for /b: the default queue
        {"/a?exact=1", "exact"}, // the exact target before the path
        {"/a?other=1", "a1"},  // the path, whatever the query
        {"/a", "d2"},          // redirected to /b, which takes the default again
        {"/a", "no reply scripted for this request\n"},
    };
    // Five sends make six requests, because the client follows the 302 to /b.
    for (const auto &[target, body] : expected) {
        const ReplyPtr reply = send("GET", server.url(target));
        QVERIFY(finish(reply));
        QCOMPARE(reply->readAll(), body);
    }
    // Every scripted reply has been used; the last /a got the fallback text.
    QCOMPARE(server.pendingReplies(), 0);
    QCOMPARE(server.requests().size(), 6);
    // The request at index 4 is the one that followed the redirect.
    QCOMPARE(server.requests().at(4).path(), QByteArray("/b"));
    QCOMPARE(server.requests().at(2).query(), QByteArray("other=1"));
    // One client asking in turn keeps using one connection.
    QCOMPARE(server.connectionCount(), 1);
}

void TestTestHttpServer::delayedAnswerArrivesAfterTheDelay()
{
    TestHttpServer server;
    server.enqueue({.body = "late", .delayMs = 300});

    const ReplyPtr reply = send("GET", server.url());
    // The request is recorded on arrival, before the delayed answer goes out.
    QVERIFY(server.waitForRequests(1));
    QVERIFY(!reply->isFinished());
    QVERIFY(finish(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("late"));
}

void TestTestHttpServer::droppedConnectionsGiveTheClientAnError_data()
{
    QTest::addColumn<Reply>("scripted");
    QTest::newRow("drop") << Reply::drop();
    // Same kind as Reply::drop(), but built directly with a delay.
    QTest::newRow("drop after a delay") << Reply{.kind = Reply::Kind::Drop, .delayMs = 50};
    QTest::newRow("drop mid-body") << Reply::dropMidBody(QByteArray(1000, 'x'), 400);
}

void TestTestHttpServer::droppedConnectionsGiveTheClientAnError()
{
    QFETCH(Reply, scripted);
    TestHttpServer server;
    // The client may retry once on a fresh connection; it must fail again.
    server.enqueue(scripted);
    server.enqueue(scripted);

    const ReplyPtr reply = send("POST", server.url("/upload"), "body");
    QVERIFY(finish(reply));
    // Each kind of drop shows up at the client as RemoteHostClosedError.
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    // The body is recorded even though no answer was sent.
    QCOMPARE(server.requests().at(0).body, QByteArray("body"));
}

void TestTestHttpServer::noAnswerLetsTheClientTimeOut()
{
    TestHttpServer server;
    server.enqueue(Reply::noAnswer());

    const ReplyPtr reply = send("GET", server.url(), {}, 200);
    QVERIFY(finish(reply));
    // Any error will do; only its existence is checked.
    QCOMPARE_NE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(server.requests().size(), 1);
    // The server closes its side once the client gives up.
    QVERIFY(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }, 5000));
}

void TestTestHttpServer::parsesWhatRawClientsSend_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("recordBodies");
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<QList<qint64>>("sizes");

    // Two chunks, one carrying an extension after its size, then a trailer header; the decoded
    // body is 12 bytes.
    const QByteArray chunked = "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n";
    QTest::newRow("chunked with extension and trailer")
        << chunked << true << QList<QByteArray>{"hello, world"} << QList<qint64>{12};
    // Three requests arrive in one write; the GET carries no Content-Length, so its body is empty.
    QTest::newRow("pipelined keep-alive")
        << QByteArray("POST /1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                      "GET /2 HTTP/1.1\r\n\r\n"
                      "POST /3 HTTP/1.1\r\nContent-Length: 2\r\n\r\nde")
        << true << QList<QByteArray>{"abc", "", "de"} << QList<qint64>{3, 0, 2};
    // With recording off, the body stays empty but its size is still counted, and the chunked
    // request after the 100000 bytes is still found.
    QTest::newRow("sizes only")
        << "POST /big HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'z')
               + chunked
        << false << QList<QByteArray>{"", ""} << QList<qint64>{100000, 12};
}

void TestTestHttpServer::parsesWhatRawClientsSend()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, recordBodies);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QList<qint64>, sizes);
    TestHttpServer server;
    server.setRecordBodies(recordBodies);
    // The fallback answers each request with 200 and "ok", so no queue needs to match the number
    // of requests.
    server.setFallbackReply({.body = "ok"});

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    client.write(sent);
    QVERIFY(server.waitForRequests(int(bodies.size())));
    // One response with the "ok" body is expected for each request.
    QCOMPARE(readUntil(client, "HTTP/1.1 200 OK", int(bodies.size())).count("\r\n\r\nok"),
             bodies.size());

    QCOMPARE(server.requests().size(), bodies.size());
    for (int i = 0; i < bodies.size(); ++i) {
        const TestHttpServer::Request &r = server.requests().at(i);
        QCOMPARE(r.body, bodies.at(i));
        QCOMPARE(r.bodySize, sizes.at(i));
        // All requests came over the one socket, and connections are numbered from 1.
        QCOMPARE(r.connection, 1);
        QVERIFY(r.complete);
        if (recordBodies)
            QVERIFY(sent.contains(r.raw));
        else
            QVERIFY(r.raw.endsWith("\r\n\r\n") && r.raw.size() < 200);
    }
}

void TestTestHttpServer::answersExpectContinueBeforeTheBody()
{
    TestHttpServer server;
    server.enqueue({.status = 201});
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    client.write("PUT /e HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");

    // The interim response comes before any body, and nothing is recorded until the body arrives.
    QCOMPARE(readUntil(client, "\r\n\r\n"), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    QVERIFY(server.requests().isEmpty());
    client.write("data");
    // The status line carries the standard reason phrase for 201.
    QVERIFY(readUntil(client, "\r\n\r\n").startsWith("HTTP/1.1 201 Created\r\n"));
    QCOMPARE(server.requests().at(0).body, QByteArray("data"));
}

void TestTestHttpServer::recordsARequestCutShortByTheClient()
{
    TestHttpServer server;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    // Declares 100 bytes of body but sends only 10.
    client.write("POST /u HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789");
    QVERIFY(client.waitForBytesWritten(5000));
    // Waits until the server holds the connection, so the abort hits an open connection.
    QVERIFY(QTest::qWaitFor([&] { return server.openConnectionCount() == 1; }, 5000));
    client.abort();

    QVERIFY(server.waitForRequests(1));
    const TestHttpServer::Request &r = server.requests().at(0);
    // The partial request is still recorded, marked incomplete, with the 10 bytes that arrived.
    QVERIFY(!r.complete);
    QCOMPARE(r.body, QByteArray("0123456789"));
    QVERIFY(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }, 5000));
}

void TestTestHttpServer::shutsDownWithConnectionsOpen()
{
    // Held by unique_ptr so the server can be destroyed partway through the test.
    auto server = std::make_unique<TestHttpServer>();
    server->enqueue(Reply::noAnswer());
    const ReplyPtr waiting = send("GET", server->url());
    QTcpSocket halfSent;
    halfSent.connectToHost(QHostAddress::LocalHost, server->port());
    halfSent.write("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n12");
    QVERIFY(server->waitForRequests(1));
    // Two connections are open: the manager's, still waiting, and the raw one with its body half
    // sent.
    QVERIFY(QTest::qWaitFor([&] { return server->openConnectionCount() == 2; }, 5000));

    // Destroying the server must close both: the waiting reply ends with an error and the raw
    // socket ends up disconnected.
    server.reset();
    QVERIFY(finish(waiting));
    QCOMPARE_NE(waiting->error(), QNetworkReply::NoError);
    QVERIFY(QTest::qWaitFor([&] { return halfSent.state() == QAbstractSocket::UnconnectedState; },
                            5000));
}

ARDO_TEST_MAIN(TestTestHttpServer)
#include "tst_TestHttpServer.moc"
