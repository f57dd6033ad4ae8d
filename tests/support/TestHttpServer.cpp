/*
 * Implements the scripted HTTP/1.1 server. accept() registers each socket as a Connection, and
 * readFrom() buffers its bytes and drives step() through a per-connection Stage machine: head,
 * plain or chunked body, then trailer. finishRequest() records the request, emits requestReceived
 * and picks a reply with nextReply(). answer() writes, drops or withholds that reply, then either
 * resets the connection to Stage::Head or closes it. Connections live in fConnections keyed by
 * socket and are erased in handleDisconnect(), so code running after a signal or a close looks the
 * socket up again instead of keeping a reference.
 */
#include "TestHttpServer.h"

#include "platform/Log.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// A head larger than this is refused: no client of ours sends one, and a
// runaway client must not make the test process grow without bound.
constexpr qsizetype kMaxHeadSize = 64 * 1024;
// Longest chunk-size line allowed to wait for its CRLF; more buffered bytes without one get a 400.
constexpr qsizetype kMaxChunkLine = 4096;
const QByteArray kLineEnd = "\r\n";

// Any code not listed still goes out, with the phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Compares each comma-separated part without case, so "Keep-Alive, Upgrade" contains "keep-alive".
bool containsToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool hasNamedHeader(const TestHttpServer::HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// For these statuses answer() neither adds a Content-Length nor writes a body.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

// --- Request -----------------------------------------------------------------

QByteArray TestHttpServer::Request::path() const
{
    // Splits at the first '?': "/a?b=1?c" gives path "/a" and query "b=1?c". With no '?', the
    // query is empty.
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray TestHttpServer::Request::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    // Only the first match is returned; repeated headers are not joined.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool TestHttpServer::Request::hasHeader(const QByteArray &name) const
{
    return hasNamedHeader(headers, name);
}

// --- Reply -------------------------------------------------------------------

TestHttpServer::Reply TestHttpServer::Reply::drop()
{
    Reply reply;
    reply.kind = Kind::Drop;
    return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::noAnswer()
{
    Reply reply;
    reply.kind = Kind::NoAnswer;
    return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::dropMidBody(const QByteArray &body, qint64 sentBytes)
{
    Reply reply;
    reply.kind = Kind::DropMidBody;
    reply.body = body;
    reply.midBodyBytes = sentBytes;
    return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::redirect(int status, const QByteArray &location)
{
    Reply reply;
    reply.status = status;
    // A redirect has no Content-Type line. answer() still adds "Content-Length: 0" for the empty
    // body.
    reply.contentType.clear();
    reply.headers.append({"Location", location});
    return reply;
}

// --- Server ------------------------------------------------------------------

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    // Until setFallbackReply() is called, an unscripted request gets this 404 instead of leaving
    // the client waiting.
    fFallback.status = 404;
    fFallback.body = "no reply scripted for this request\n";
    connect(&fServer, &QTcpServer::newConnection, this, &TestHttpServer::accept);
    // Port 0 lets the system pick a free port. A failure is only logged, so tests check
    // isListening().
    if (!fServer.listen(QHostAddress::LocalHost, 0))
        Log::line(QStringLiteral("TestHttpServer: cannot listen on 127.0.0.1: %1")
                      .arg(fServer.errorString()));
}

TestHttpServer::~TestHttpServer()
{
    // The sockets are children of fServer; cut their signals first so that
    // closing them cannot call back into a half-destroyed server.
    fServer.close();
    for (auto &[socket, connection] : fConnections) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    fConnections.clear();
}

bool TestHttpServer::isListening() const
{
    return fServer.isListening();
}

quint16 TestHttpServer::port() const
{
    return fServer.serverPort();
}

QUrl TestHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void TestHttpServer::enqueue(const Reply &reply)
{
    fDefaultQueue.enqueue(reply);
}

void TestHttpServer::enqueue(const QByteArray &path, const Reply &reply)
{
    fPathQueues[path].enqueue(reply);
}

void TestHttpServer::setFallbackReply(const Reply &reply)
{
    fFallback = reply;
}

int TestHttpServer::pendingReplies() const
{
    // Counts what is left in the default queue and in every path queue; the fallback is not
    // counted.
    qsizetype count = fDefaultQueue.size();
    for (const auto &queue : fPathQueues)
        count += queue.size();
    return int(count);
}

void TestHttpServer::setRecordBodies(bool record)
{
    fRecordBodies = record;
}

const QList<TestHttpServer::Request> &TestHttpServer::requests() const
{
    return fRequests;
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    // qWaitFor spins the event loop, which lets this same thread accept, parse and answer while
    // the test waits.
    return QTest::qWaitFor([&] { return fRequests.size() >= n; }, timeoutMs);
}

int TestHttpServer::connectionCount() const
{
    return fConnectionCount;
}

int TestHttpServer::openConnectionCount() const
{
    return int(fConnections.size());
}

TestHttpServer::Connection *TestHttpServer::find(QTcpSocket *socket)
{
    const auto it = fConnections.find(socket);
    return it == fConnections.end() ? nullptr : it->second.get();
}

void TestHttpServer::accept()
{
    while (QTcpSocket *socket = fServer.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // Serials start at 1 and only rise; each one is copied into the requests made on that
        // connection.
        connection->serial = ++fConnectionCount;
        fConnections.emplace(socket, std::move(connection));
        // The lambda looks the socket up each time because the Connection may already have been
        // erased.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (Connection *c = find(socket))
                readFrom(*c);
        });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { handleDisconnect(socket); });
        // Bytes already waiting at accept time are parsed now rather than left for a later
        // readyRead.
        if (socket->bytesAvailable() > 0)
            readFrom(*find(socket));
    }
}

void TestHttpServer::readFrom(Connection &c)
{
    c.buffer += c.socket->readAll();
    // step() returns false as soon as it needs more bytes, waits for an
    // answer, or has closed the connection (after which c is gone).
    while (step(c)) {
    }
}

void TestHttpServer::handleDisconnect(QTcpSocket *socket)
{
    const auto it = fConnections.find(socket);
    if (it == fConnections.end())
        return;
    const Stage stage = it->second->stage;
    // The request is moved out before erase(), which frees the Connection it lives in.
    Request partial = std::move(it->second->request);
    partial.connection = it->second->serial;
    fConnections.erase(it);
    socket->disconnect(this);
    socket->deleteLater();

    // A client that gives up mid-upload is worth seeing in the record.
    const bool midRequest = stage != Stage::Head && stage != Stage::Answering;
    if (midRequest) {
        partial.complete = false;
        fRequests.append(std::move(partial));
        emit requestReceived(int(fRequests.size() - 1));
    }
}

bool TestHttpServer::step(Connection &c)
{
    switch (c.stage) {
    case Stage::Head: return parseHead(c);
    case Stage::Body: return readBody(c);
    case Stage::ChunkSize: return readChunkLine(c);
    case Stage::ChunkData: return readChunkData(c);
    case Stage::ChunkDataEnd: return readChunkDataEnd(c);
    case Stage::Trailer: return readTrailer(c);
    // Answering stops parsing; pipelined bytes stay in the buffer until answer() resets the stage.
    case Stage::Answering: return false;
    }
    return false;
}

bool TestHttpServer::parseHead(Connection &c)
{
    const qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (c.buffer.size() > kMaxHeadSize)
            refuse(c, 431);
        return false;
    }
    const QByteArray head = c.buffer.left(end + 4);
    c.buffer.remove(0, end + 4);

    Request &r = c.request;
    r = Request();
    r.raw = head;
    // Lines are split at LF. The leftover CR is trimmed from the request line and chopped from
    // each header line.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Needs exactly three single-space-separated parts and an HTTP/1.x version, so "GET  /x
    // HTTP/1.1" with two spaces gets a 400.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        refuse(c, 400);
        return false;
    }
    r.method = requestLine.at(0);
    r.target = requestLine.at(1);
    r.version = requestLine.at(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).chopped(lines.at(i).endsWith('\r') ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        // A header needs a non-empty name with no spaces before its colon.
        if (colon <= 0 || line.left(colon).contains(' ')) {
            refuse(c, 400);
            return false;
        }
        r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    const QByteArray connectionHeader = r.header("Connection");
    // HTTP/1.0 stays open only when it asks for keep-alive; HTTP/1.1 stays open unless it asks to
    // close.
    c.keepAlive = r.version == "HTTP/1.0" ? containsToken(connectionHeader, "keep-alive")
                                          : !containsToken(connectionHeader, "close");

    bool expectsBody = false;
    // Chunked encoding takes precedence when Content-Length is also sent.
    if (containsToken(r.header("Transfer-Encoding"), "chunked")) {
        r.chunked = true;
        c.stage = Stage::ChunkSize;
        expectsBody = true;
    } else if (r.hasHeader("Content-Length")) {
        bool ok = false;
        c.remaining = r.header("Content-Length").toLongLong(&ok);
        if (!ok || c.remaining < 0) {
            refuse(c, 400);
            return false;
        }
        c.stage = Stage::Body;
        // With Content-Length 0 the next step() finishes the request at once, and no 100 Continue
        // is sent.
        expectsBody = c.remaining > 0;
    } else {
        // Without a length or chunking the request has no body.
        c.stage = Stage::Body;
        c.remaining = 0;
    }
    if (expectsBody && r.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

void TestHttpServer::takeBodyBytes(Connection &c, qint64 count)
{
    // bodySize grows whether or not bytes are kept, so sizes stay right when bodies are not
    // recorded.
    c.request.bodySize += count;
    if (fRecordBodies) {
        const QByteArray part = c.buffer.left(count);
        c.request.body += part;
        c.request.raw += part;
    }
    c.buffer.remove(0, count);
    c.remaining -= count;
}

bool TestHttpServer::readBody(Connection &c)
{
    // Takes no more than the body still owes; later bytes belong to the next request.
    const qint64 count = qMin<qint64>(c.remaining, c.buffer.size());
    if (count > 0)
        takeBodyBytes(c, count);
    if (c.remaining > 0)
        return false;
    return finishRequest(c);
}

// Chunk framing (size lines, line ends, trailers) goes into raw, never into body.
bool TestHttpServer::readChunkLine(Connection &c)
{
    const qsizetype end = c.buffer.indexOf(kLineEnd);
    if (end < 0) {
        if (c.buffer.size() > kMaxChunkLine)
            refuse(c, 400);
        return false;
    }
    const QByteArray line = c.buffer.left(end + 2);
    c.buffer.remove(0, end + 2);
    if (fRecordBodies)
        c.request.raw += line;
    bool ok = false;
    // Extensions after ';' are dropped and the size is hex, so "1a;x=y" means 26 bytes.
    const QByteArray sizeText = line.left(end).split(';').first().trimmed();
    c.remaining = sizeText.toLongLong(&ok, 16);
    if (!ok || c.remaining < 0) {
        refuse(c, 400);
        return false;
    }
    c.stage = c.remaining == 0 ? Stage::Trailer : Stage::ChunkData;
    return true;
}

bool TestHttpServer::readChunkData(Connection &c)
{
    const qint64 count = qMin<qint64>(c.remaining, c.buffer.size());
    if (count > 0)
        takeBodyBytes(c, count);
    if (c.remaining > 0)
        return false;
    c.stage = Stage::ChunkDataEnd;
    return true;
}

bool TestHttpServer::readChunkDataEnd(Connection &c)
{
    // Waits until both bytes of the CRLF after the chunk data have arrived.
    if (c.buffer.size() < 2)
        return false;
    if (!c.buffer.startsWith(kLineEnd)) {
        refuse(c, 400);
        return false;
    }
    c.buffer.remove(0, 2);
    if (fRecordBodies)
        c.request.raw += kLineEnd;
    c.stage = Stage::ChunkSize;
    return true;
}

bool TestHttpServer::readTrailer(Connection &c)
{
    const qsizetype end = c.buffer.indexOf(kLineEnd);
    if (end < 0) {
        if (c.buffer.size() > kMaxHeadSize)
            refuse(c, 431);
        return false;
    }
    if (fRecordBodies)
        c.request.raw += c.buffer.left(end + 2);
    c.buffer.remove(0, end + 2);
    // A non-empty trailer line goes only into raw, never into headers, and the loop reads the next
    // one. The empty line ends the request.
    if (end > 0)
        return true;
    return finishRequest(c);
}

// True when the answer went out and the connection waits for the next request.
bool TestHttpServer::finishRequest(Connection &c)
{
    // Set before the signal so bytes arriving during a slot are not parsed as a new request.
    c.stage = Stage::Answering;
    c.request.complete = true;
    c.request.connection = c.serial;
    // A copy is recorded; the connection's own request stays until answer() resets it.
    fRequests.append(c.request);
    QTcpSocket *socket = c.socket;
    emit requestReceived(int(fRequests.size() - 1));
    // A slot may have spun the event loop, and the client may have left.
    Connection *still = find(socket);
    if (!still)
        return false;
    const Reply reply = nextReply(still->request);
    if (reply.delayMs <= 0)
        return answer(*still, reply);
    // The timer is parented to the socket and is dropped if the socket goes first. On keep-alive
    // the lambda resumes parsing the bytes buffered meanwhile.
    QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] {
        Connection *c = find(socket);
        if (!c)
            return;
        if (answer(*c, reply))
            readFrom(*c);
    });
    // False stops readFrom's loop until the delayed answer runs.
    return false;
}

TestHttpServer::Reply TestHttpServer::nextReply(const Request &request)
{
    // The exact target, query included, is tried before the bare path, so "/a?x=1" prefers a reply
    // queued for "/a?x=1" over one for "/a".
    for (const QByteArray &key : {request.target, request.path()}) {
        auto it = fPathQueues.find(key);
        if (it != fPathQueues.end() && !it->isEmpty())
            return it->dequeue();
    }
    if (!fDefaultQueue.isEmpty())
        return fDefaultQueue.dequeue();
    // The fallback is copied out and never used up.
    return fFallback;
}

// True when the connection stays open for the next request. After a close
// c must not be touched again: closing may delete it at once.
bool TestHttpServer::answer(Connection &c, const Reply &reply)
{
    QTcpSocket *socket = c.socket;
    // The stage stays Answering, so the connection reads nothing more and stays open until the
    // client leaves.
    if (reply.kind == Reply::Kind::NoAnswer)
        return false;
    if (reply.kind == Reply::Kind::Drop) {
        socket->disconnectFromHost();
        return false;
    }
    // DropMidBody always closes, since the announced length will not be met.
    const bool close = !c.keepAlive || reply.closeConnection
                       || reply.kind == Reply::Kind::DropMidBody;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                     + reasonPhrase(reply.status) + kLineEnd;
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + kLineEnd;
    // The length is the full body size even for DropMidBody, so the client expects more than it
    // receives. A scripted Content-Length or Transfer-Encoding header is left as is.
    if (!statusHasNoBody(reply.status) && !hasNamedHeader(reply.headers, "Content-Length")
        && !hasNamedHeader(reply.headers, "Transfer-Encoding"))
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + kLineEnd;
    if (close)
        out += "Connection: close\r\n";
    for (const auto &header : reply.headers)
        out += header.first + ": " + header.second + kLineEnd;
    out += kLineEnd;
    // A HEAD answer keeps the headers, including the body's length, but omits the body.
    if (c.request.method != "HEAD" && !statusHasNoBody(reply.status))
        out += reply.kind == Reply::Kind::DropMidBody ? reply.body.left(reply.midBodyBytes)
                                                      : reply.body;
    socket->write(out);
    if (close) {
        socket->disconnectFromHost();
        return false;
    }
    // Readies the connection for the next request; readFrom's loop then parses any pipelined bytes
    // already buffered.
    c.request = Request();
    c.stage = Stage::Head;
    return true;
}

void TestHttpServer::refuse(Connection &c, int status)
{
    Log::line(QStringLiteral("TestHttpServer: refusing a malformed request with %1 on connection %2")
                  .arg(status)
                  .arg(c.serial));
    // Answering stops parsing, and because of this stage handleDisconnect() does not record the
    // refused request either.
    c.stage = Stage::Answering;
    const QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                           + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    c.socket->write(out);
    c.socket->disconnectFromHost();
}
