#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QTcpServer>
#include <QUrl>

#include <map>
#include <memory>

class QTcpSocket;

// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a free port.
// It records every request as it came over the wire and answers with replies
// the test scripted beforehand, including the failures a real service shows
// (slow answers, dropped connections, truncated bodies, no answer at all).
// Everything runs on the thread that owns the server; the client under test
// must not block that thread (QNetworkAccessManager does its work elsewhere).
//
//   TestHttpServer server;
//   server.enqueue("/upload", {.status = 200, .body = "<status>ok</status>"});
//   ... client posts to server.url("/upload") ...
//   QVERIFY(server.waitForRequests(1));
//   QCOMPARE(server.requests().at(0).body, expectedBytes);
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;
        QByteArray target;  // path and query, exactly as sent
        QByteArray version; // "HTTP/1.1"
        HeaderList headers; // in the order received, names as sent
        QByteArray body;    // de-chunked; empty when only sizes are recorded
        qint64 bodySize = 0;
        QByteArray raw;     // head and body bytes as they came (head only when only sizes are recorded)
        bool chunked = false;
        bool complete = false; // false when the client went away mid-request
        int connection = 0;    // serial number of the connection, from 1

        QByteArray path() const;
        QByteArray query() const;
        // First value of the header, compared without case; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Reply
    {
        enum class Kind {
            Answer,      // status line, headers, body
            // Close as soon as the request is read, no answer. QNetworkAccessManager
            // then sends the request once more on a new connection: script two.
            Drop,
            DropMidBody, // announce the whole body, send midBodyBytes of it, close
            NoAnswer,    // keep the connection open and never answer
        };
        Kind kind = Kind::Answer;
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body {};
        HeaderList headers {};    // sent after the usual ones (e.g. Location)
        int delayMs = 0;          // wait this long before answering (or dropping)
        qint64 midBodyBytes = 0;  // for DropMidBody
        bool closeConnection = false; // answer with "Connection: close" and close

        static Reply drop();
        static Reply noAnswer();
        static Reply dropMidBody(const QByteArray &body, qint64 sentBytes);
        static Reply redirect(int status, const QByteArray &location);
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // A request takes the first reply queued for its exact target, else for
    // its path, else the first reply of the default queue, else the fallback
    // (404 until set otherwise).
    void enqueue(const Reply &reply);
    void enqueue(const QByteArray &path, const Reply &reply);
    void setFallbackReply(const Reply &reply);
    int pendingReplies() const;

    // For big uploads: count the body bytes but keep none of them.
    void setRecordBodies(bool record);

    const QList<Request> &requests() const;
    // Spins the event loop until n requests are recorded or the time is up.
    bool waitForRequests(int n, int timeoutMs = 5000);
    int connectionCount() const;     // accepted so far
    int openConnectionCount() const; // still open now

signals:
    // Emitted once the request is recorded and before it is answered, so a
    // slot can still enqueue the reply for it.
    void requestReceived(int index);

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Answering };

    struct Connection
    {
        QTcpSocket *socket = nullptr;
        int serial = 0;
        QByteArray buffer;
        Stage stage = Stage::Head;
        Request request;
        qint64 remaining = 0; // body or chunk bytes still to come
        bool keepAlive = true;
    };

    void accept();
    void readFrom(Connection &c);
    void handleDisconnect(QTcpSocket *socket);
    bool step(Connection &c);
    bool parseHead(Connection &c);
    bool readBody(Connection &c);
    bool readChunkLine(Connection &c);
    bool readChunkData(Connection &c);
    bool readChunkDataEnd(Connection &c);
    bool readTrailer(Connection &c);
    void takeBodyBytes(Connection &c, qint64 count);
    bool finishRequest(Connection &c);
    Reply nextReply(const Request &request);
    bool answer(Connection &c, const Reply &reply);
    void refuse(Connection &c, int status);
    Connection *find(QTcpSocket *socket);

    QTcpServer fServer;
    std::map<QTcpSocket *, std::unique_ptr<Connection>> fConnections;
    QList<Request> fRequests;
    QQueue<Reply> fDefaultQueue;
    QHash<QByteArray, QQueue<Reply>> fPathQueues;
    Reply fFallback;
    bool fRecordBodies = true;
    int fConnectionCount = 0;
};
