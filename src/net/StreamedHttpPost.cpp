/*
 * Sends one HTTP/1.1 POST over a raw non-blocking socket on a worker thread. run() calls
 * attempt(), which connects through Connection and writes requestHead(). It then alternates two 1
 * MiB buffers read from the body device, handing each to a Hasher thread to digest while sendAll()
 * writes the same bytes. AnswerReader then parses the status, headers and body from the same
 * Connection and reports the head through a queued answerStarted(). Every blocking wait polls both
 * the socket and an eventfd that cancel() writes to, so cancel() can end any wait before it joins
 * the worker; an attempt that ends with no status is retried once.
 */
#include "StreamedHttpPost.h"

#include "MultipartBodyDevice.h"

#include <QMetaObject>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Bodies of at least this many bytes go this way: 16 << 20 = 16 777 216 bytes. It is atomic so
// that a read in suits() and a write in setLargeBodyThreshold() on different threads do not race.
std::atomic<qint64> gThreshold{qint64(16) << 20};
// The size of each of the two send buffers, and the most that is asked of the body device per
// read: 1 << 20 = 1 048 576 bytes.
constexpr qint64 kChunk = qint64(1) << 20;

// Gives the strerror text of an errno value, decoded from the local 8-bit encoding.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket of one exchange, with the waits that cancel() cuts short.
class Connection
{
public:
    // wakeFd is only polled and never closed here; fd, opened in connectTo(), is the only
    // descriptor the destructor closes.
    Connection(int wakeFd, int idleTimeoutMs) : fWake(wakeFd), fIdleMs(idleTimeoutMs) {}
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // POLLIN/POLLOUT as they came, 0 on a time-out, -1 when cancelled (error set).
    int wait(short events)
    {
        // Both descriptors go into one poll, so a write to the wake eventfd ends the wait even
        // while the socket is silent. fIdleMs applies to each poll, so the time-out measures one
        // stretch of silence, not the whole exchange.
        pollfd fds[2] = {{fd, events, 0}, {fWake, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, fIdleMs);
            // A signal that interrupts poll restarts the wait with a fresh idle time-out.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errnoText(errno);
                return -1;
            }
            // Cancellation is checked before the socket, so a cancel wins even when data is also
            // ready. The eventfd is never read back, so once signalled it stays readable and every
            // later wait on it is cancelled too.
            if (fds[1].revents) {
                error = QStringLiteral("cancelled");
                return -1;
            }
            // Returns 0, not -1, but callers treat ready <= 0 as failure either way. The message
            // gives the idle time in seconds, e.g. 30000 ms gives 30.
            if (n == 0) {
                error = QStringLiteral("The request timed out: nothing moved for %1 seconds").arg(fIdleMs / 1000.0);
                return 0;
            }
            // The socket's own revents, which can also hold POLLERR or POLLHUP besides the bits
            // asked for.
            return fds[0].revents;
        }
    }

    // Resolves host and port with getaddrinfo (IPv4 and IPv6 alike) and tries each address in turn
    // until one connects. Returns true with fd open, or false with error set.
    bool connectTo(const QString &host, int port)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo *found = nullptr;
        const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
        if (resolved != 0) {
            error = QStringLiteral("Host %1 not found (%2)").arg(host, QString::fromLocal8Bit(::gai_strerror(resolved)));
            return false;
        }
        for (addrinfo *a = found; a; a = a->ai_next) {
            // The socket is non-blocking from the start, so the connect and every later send and
            // recv go through wait() and can be cancelled or time out.
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            // A non-blocking connect normally reports EINPROGRESS; connected() then waits for
            // writability and reads SO_ERROR to learn the outcome.
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && connected()))
                break;
            // The first message set, whether by connected() or here, is kept across later
            // addresses.
            if (error.isEmpty())
                error = errnoText(errno);
            ::close(fd);
            fd = -1;
            // A cancel during one address's wait stops the remaining addresses from being tried.
            if (error == QStringLiteral("cancelled"))
                break;
        }
        ::freeaddrinfo(found);
        // Every address failed without a message, e.g. because socket() failed for each one.
        if (fd < 0 && error.isEmpty())
            error = QStringLiteral("Connection refused by %1").arg(host);
        return fd >= 0;
    }

    // Writes all of it; false when the service answered first (answered
    // set), the connection broke, the wait timed out or was cancelled.
    bool sendAll(const char *data, qint64 size)
    {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE,
            // which would otherwise end the process.
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A real send error sets brokenWhileSending, so attempt() still reads any answer the
            // service sent before it closed.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errnoText(errno);
                brokenWhileSending = true;
                return false;
            }
            // The socket buffer is full. The wait is also for incoming data, because a service
            // that rejects the request may answer before it reads the body.
            const int ready = wait(POLLOUT | POLLIN);
            if (ready <= 0)
                return false;
            if (ready & POLLIN) { // an answer before the whole body: a refusal
                answered = true;
                return false;
            }
        }
        return true;
    }

    // Appends what arrives to in; false at the end of the stream (closed set) or on failure.
    bool receive(QByteArray &in)
    {
        // Reads at most 64 KiB per call and returns after the first successful recv, so callers
        // loop until they have what they need.
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                in.append(buffer, n);
                return true;
            }
            // recv returning 0 is the peer's orderly shutdown; closed lets readers tell it apart
            // from an error.
            if (n == 0) {
                closed = true;
                return false;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errnoText(errno);
                return false;
            }
            // Nothing is available yet, so this waits for data; a time-out or cancel leaves the
            // message wait() set.
            if (wait(POLLIN) <= 0)
                return false;
        }
    }

    // -1 until connectTo() succeeds, and set back to -1 after each failed address.
    int fd = -1;
    // The failure message; AnswerReader and attempt() read, clear and overwrite it directly.
    QString error;
    // Set when data arrived while body bytes were still waiting to be sent.
    bool answered = false;
    bool brokenWhileSending = false;
    // Set only by receive(), at end of stream.
    bool closed = false;

private:
    // Finishes a pending non-blocking connect: writability means the handshake ended, and SO_ERROR
    // tells whether it worked, e.g. ECONNREFUSED.
    bool connected()
    {
        const int ready = wait(POLLOUT);
        if (ready <= 0)
            return false;
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            error = errnoText(soError);
            return false;
        }
        return true;
    }

    int fWake;
    int fIdleMs;
};

// Reads one HTTP/1.1 answer (interim 1xx answers skipped) from the connection.
class AnswerReader
{
public:
    using HeadSeen = std::function<void(const StreamedHttpPost::Result &)>;
    // Holds the connection by reference, so the reader must not outlive it. headSeen is called
    // once, with the final status and headers, before the body is read.
    AnswerReader(Connection &connection, qint64 maxBody, HeadSeen headSeen)
        : fConnection(connection), fMaxBody(maxBody), fHeadSeen(std::move(headSeen))
    {
    }

    // Reads heads until the status is final, e.g. 100 Continue then 413 reports 413. The status
    // stays on result even when reading the body fails, which attempt() uses to tell an answer
    // from none.
    bool read(StreamedHttpPost::Result &result)
    {
        for (;;) {
            if (!readHead(result))
                return false;
            // A status below 100 also ends the loop, so only 100–199 counts as interim.
            if (result.httpStatus >= 200 || result.httpStatus < 100)
                break;
            result.headers.clear(); // an interim answer: the real one follows
        }
        fHeadSeen(result);
        return readBody(result, &result.tooLarge);
    }

private:
    // Reads more into fBuffer. An end of stream here always cuts an answer short, so it becomes an
    // error message.
    bool more()
    {
        if (fConnection.receive(fBuffer))
            return true;
        if (fConnection.closed)
            fConnection.error = QStringLiteral("The service closed the connection in the middle of its answer");
        return false;
    }

    // Buffers until the blank line that ends the head, splits at LF (trimmed() drops the CR) and
    // takes the status from the second token, e.g. "HTTP/1.1 201 Created" gives 201. Bytes after
    // the blank line stay in fBuffer as the start of the body.
    bool readHead(StreamedHttpPost::Result &result)
    {
        qsizetype end = -1;
        while ((end = fBuffer.indexOf("\r\n\r\n")) < 0) {
            // Gives up once 64 KiB are buffered without a blank line, which bounds the memory a
            // head can take.
            if (fBuffer.size() > 64 * 1024) {
                fConnection.error = QStringLiteral("The service's answer has no end to its headers");
                return false;
            }
            if (!more())
                return false;
        }
        const QList<QByteArray> lines = fBuffer.left(end).split('\n');
        fBuffer.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        result.httpStatus = statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/") ? statusLine.at(1).toInt(&ok) : 0;
        if (!ok) {
            result.httpStatus = 0;
            fConnection.error = QStringLiteral("The service's answer is not HTTP");
            return false;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no name before the colon are skipped.
            if (colon <= 0)
                continue;
            const QString name = QString::fromLatin1(line.left(colon).trimmed());
            const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
            // A repeated header is joined with ", ", e.g. two lines "a=1" and "b=2" give "a=1,
            // b=2". Names keep the service's case, so lookups go through header().
            const QString before = result.headers.value(name).toString();
            result.headers.insert(name, before.isEmpty() ? value : before + QStringLiteral(", ") + value);
        }
        return true;
    }

    // A linear scan with case-insensitive comparison, because the keys keep the case the service
    // sent.
    QString header(const StreamedHttpPost::Result &result, const char *name) const
    {
        for (auto it = result.headers.cbegin(); it != result.headers.cend(); ++it)
            if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QString();
    }

    // Sets result.tooLarge through flag and sets the message; it returns false so callers can
    // return its result directly.
    bool tooLarge(bool *flag)
    {
        *flag = true;
        fConnection.error = QStringLiteral("The service's reply is larger than the %1 bytes a reply may have").arg(fMaxBody);
        return false;
    }

    // Picks the body framing in this order: none for 204 and 304, chunked when Transfer-Encoding
    // names it, then Content-Length, else reading until the service closes.
    bool readBody(StreamedHttpPost::Result &result, bool *large)
    {
        if (result.httpStatus == 204 || result.httpStatus == 304)
            return true;
        if (header(result, "Transfer-Encoding").contains(QLatin1String("chunked"), Qt::CaseInsensitive))
            return readChunked(result, large);
        const QString length = header(result, "Content-Length");
        if (!length.isEmpty()) {
            bool ok = false;
            const qint64 size = length.toLongLong(&ok);
            if (!ok || size < 0) {
                fConnection.error = QStringLiteral("The service's answer has a bad Content-Length");
                return false;
            }
            if (size > fMaxBody)
                return tooLarge(large);
            // Waits for exactly size bytes. Any bytes after them are not used, since the request
            // asked for the connection to close after this answer.
            while (fBuffer.size() < size)
                if (!more())
                    return false;
            result.body = fBuffer.left(size);
            return true;
        }
        // Until the service closes the connection.
        for (;;) {
            // Checked before each receive, so the buffer can pass fMaxBody by up to one 64 KiB
            // read before it is refused.
            if (fBuffer.size() > fMaxBody)
                return tooLarge(large);
            if (!fConnection.receive(fBuffer))
                break;
        }
        // receive() failed for a reason other than end of stream, e.g. a time-out, so the partial
        // body is dropped.
        if (!fConnection.closed)
            return false;
        result.body = fBuffer;
        return true;
    }

    // Each chunk is a hex size line (extensions after ';' dropped), then the data, then CRLF. For
    // example, a size line "1a" announces 26 bytes, and the loop waits for 26 + 2 bytes before it
    // appends the data and removes the CRLF.
    bool readChunked(StreamedHttpPost::Result &result, bool *large)
    {
        for (;;) {
            qsizetype lineEnd = -1;
            while ((lineEnd = fBuffer.indexOf("\r\n")) < 0)
                if (!more())
                    return false;
            bool ok = false;
            const qint64 size = fBuffer.left(lineEnd).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fConnection.error = QStringLiteral("The service's chunked answer is malformed");
                return false;
            }
            fBuffer.remove(0, lineEnd + 2);
            if (size == 0)
                return true; // trailers, if any, are not needed
            // Checked against the running total, so many small chunks cannot pass fMaxBody either.
            if (result.body.size() + size > fMaxBody)
                return tooLarge(large);
            while (fBuffer.size() < size + 2)
                if (!more())
                    return false;
            result.body.append(fBuffer.constData(), size);
            fBuffer.remove(0, size + 2);
        }
    }

    Connection &fConnection;
    qint64 fMaxBody;
    HeadSeen fHeadSeen;
    // Bytes received but not yet consumed; after readHead() it holds the start of the body.
    QByteArray fBuffer;
};
// Digests the file bytes of one buffer on a thread of its own while the
// sender writes the same buffer to the socket: the SHA-256 of a movie costs
// about as much processor time as sending it, and need not add to the wall
// time. One job at a time; submit() waits for the one before.
class Hasher
{
public:
    // The thread starts in the initializer list; fThread is declared last, so every other member
    // is built before loop() can use it.
    explicit Hasher(MultipartBodyDevice *device) : fDevice(device), fThread([this] { loop(); }) {}
    // loop() returns only when no job is pending, so a job already submitted still finishes before
    // the join.
    ~Hasher()
    {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        fWake.notify_all();
        fThread.join();
    }

    // Blocks until the previous job is digested. With two buffers taking turns, a buffer is read
    // into again only after its own last job has ended.
    void submit(const char *buffer, QList<MultipartBodyDevice::FileSpan> spans)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        fIdle.wait(lock, [this] { return !fBusy; });
        fBuffer = buffer;
        fSpans = std::move(spans);
        fBusy = true;
        fWake.notify_all();
    }

    // Returns once every job handed over is digested.
    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(fMutex);
        fIdle.wait(lock, [this] { return !fBusy; });
    }

private:
    // Copies the job under the lock and digests with the lock released. It then clears fBusy and
    // wakes submit() and waitUntilIdle().
    void loop()
    {
        std::unique_lock<std::mutex> lock(fMutex);
        for (;;) {
            fWake.wait(lock, [this] { return fBusy || fStop; });
            if (!fBusy)
                return;
            const char *buffer = fBuffer;
            const QList<MultipartBodyDevice::FileSpan> spans = fSpans;
            lock.unlock();
            fDevice->digestSpans(buffer, spans);
            lock.lock();
            fBusy = false;
            fIdle.notify_all();
        }
    }

    // Not owned; it is used from the hasher thread until the destructor joins it.
    MultipartBodyDevice *fDevice;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::condition_variable fIdle;
    // Not owned: it points into the caller's buffer, which must stay unchanged until the job ends.
    const char *fBuffer = nullptr;
    QList<MultipartBodyDevice::FileSpan> fSpans;
    bool fBusy = false;
    bool fStop = false;
    std::thread fThread;
};
} // namespace

// Requires an http scheme and a host, because the socket code speaks no TLS. With the default
// threshold a 20 000 000-byte body qualifies and a 10 000 000-byte one does not.
bool StreamedHttpPost::suits(const QUrl &url, qint64 bodySize)
{
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty()
        && bodySize >= largeBodyThreshold();
}

qint64 StreamedHttpPost::largeBodyThreshold()
{
    return gThreshold;
}

void StreamedHttpPost::setLargeBodyThreshold(qint64 bytes)
{
    gThreshold = bytes;
}

StreamedHttpPost::StreamedHttpPost(const QNetworkRequest &request, MultipartBodyDevice *body, qint64 maxReplySize,
                                   int idleTimeoutMs, QObject *parent)
    : QObject(parent), fRequest(request), fBody(body), fMaxReplySize(maxReplySize), fIdleTimeoutMs(idleTimeoutMs)
{
    // If eventfd fails the value is -1, which poll() ignores, so waits then end only by data,
    // error or time-out.
    fWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// cancel() joins the worker before the eventfd is closed, since the worker's waits poll it.
StreamedHttpPost::~StreamedHttpPost()
{
    cancel();
    if (fWakeFd >= 0)
        ::close(fWakeFd);
}

void StreamedHttpPost::start()
{
    // A second start(), or one after cancel(), does nothing; joinable() stays true after the
    // worker ends, so the exchange runs at most once.
    if (fCancelled || fWorker.joinable())
        return;
    fWorker = std::thread([this] { run(); });
}

void StreamedHttpPost::cancel()
{
    // Set before the wake, so the worker also sees it at its checks in attempt() and run() between
    // waits.
    fCancelled = true;
    if (fWakeFd >= 0) {
        const quint64 one = 1;
        // Adds 1 to the eventfd counter, which makes it readable to every later poll; a failed
        // write is ignored.
        [[maybe_unused]] const ssize_t n = ::write(fWakeFd, &one, sizeof one);
    }
    // The join is why the device is free, and no finished() is emitted, once cancel() returns.
    if (fWorker.joinable())
        fWorker.join();
}

QByteArray StreamedHttpPost::requestHead() const
{
    const QUrl url = fRequest.url();
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() > 0 && url.port() != 80)
        host += ':' + QByteArray::number(url.port());
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    const QVariant type = fRequest.header(QNetworkRequest::ContentTypeHeader);
    if (type.isValid())
        head += "Content-Type: " + type.toByteArray() + "\r\n";
    // The length comes from the device's total size and must equal the bytes the loop in attempt()
    // streams.
    head += "Content-Length: " + QByteArray::number(fBody->totalSize()) + "\r\n";
    // The request's own headers are copied, except the four written here, so none appears twice.
    for (const QByteArray &name : fRequest.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "content-type" || lower == "connection")
            continue;
        head += name + ": " + fRequest.rawHeader(name) + "\r\n";
    }
    // Asking for the connection to close lets AnswerReader take end of stream as the end of an
    // unframed body.
    head += "Connection: close\r\n\r\n";
    return head;
}

// Makes one full try on a new connection: connect, send the head and body, read the answer.
// dropped tells run() whether to try again.
StreamedHttpPost::Result StreamedHttpPost::attempt(bool *dropped)
{
    Result result;
    Connection connection(fWakeFd, fIdleTimeoutMs);
    const QUrl url = fRequest.url();
    // url.port(80) gives 80 when the URL names no port.
    bool sent = connection.connectTo(url.host(), url.port(80));
    if (sent) {
        const QByteArray head = requestHead();
        sent = connection.sendAll(head.constData(), head.size());
    }
    if (sent) {
        // Two buffers: one is digested while the other is read and sent.
        QByteArray chunks[2] = {QByteArray(kChunk, Qt::Uninitialized), QByteArray(kChunk, Qt::Uninitialized)};
        std::optional<Hasher> hasher;
        // A hasher thread is made only when the device digests; otherwise the loop just reads and
        // sends.
        if (fBody->isDigesting())
            hasher.emplace(fBody);
        // k alternates 0, 1, 0, …, so chunks[k] is refilled only after the submit() for the other
        // buffer has waited for the job on chunks[k].
        for (int k = 0;; k ^= 1) {
            char *chunk = chunks[k].data();
            // Reads up to 1 MiB. 0 ends the body; a negative count is a read failure whose message
            // becomes the connection error.
            const qint64 n = fBody->read(chunk, kChunk);
            if (n < 0) {
                connection.error = fBody->errorString();
                sent = false;
                break;
            }
            if (n == 0)
                break;
            // The spans taken from the device right after this read go with this chunk, and are
            // digested while sendAll() writes the same bytes.
            if (hasher)
                hasher->submit(chunk, fBody->takeFileSpans());
            if (!connection.sendAll(chunk, n)) {
                sent = false;
                break;
            }
        }
        // Must finish before chunks goes out of scope, since the hasher thread reads them by
        // pointer; it also runs when sending stopped midway.
        if (hasher)
            hasher->waitUntilIdle();
    }
    // A service that refuses the body answers before reading it; its answer
    // counts. So does one sent just before it closed on the rest of the body.
    if (!fCancelled && (sent || connection.answered || connection.brokenWhileSending)) {
        // A cancel skips reading altogether. The send-side message is set aside so AnswerReader
        // starts with an empty error, and it is restored only when no status came. For example, a
        // broken pipe with no answer reports the pipe error, not the closed-in-the-middle message.
        const QString sendError = connection.error;
        connection.error.clear();
        // Runs on the worker. Status and headers are copied into a lambda queued to this object's
        // thread, and fCancelled is checked again there because cancel() may come in between.
        AnswerReader reader(connection, fMaxReplySize, [this](const Result &head) {
            const int status = head.httpStatus;
            const QVariantMap headers = head.headers;
            QMetaObject::invokeMethod(this, [this, status, headers] {
                if (!fCancelled)
                    emit answerStarted(status, headers);
            }, Qt::QueuedConnection);
        });
        if (!reader.read(result) && result.httpStatus == 0 && !sendError.isEmpty())
            connection.error = sendError;
    }
    result.error = connection.error;
    // For example, a body read that failed with an empty message and brought no answer.
    if (!sent && result.error.isEmpty() && result.httpStatus == 0)
        result.error = QStringLiteral("The body could not be sent");
    // Closed without a word of answer: a connection the service had given up.
    *dropped = result.httpStatus == 0 && (connection.closed || connection.brokenWhileSending);
    // dropped is true only after an end of stream or a broken send with no status; a time-out, a
    // cancel or a failed connect never leads to a retry.
    return result;
}

// Runs on the worker thread. fResult is stored before fDone and before finished() is queued, so
// isRunning() turns false only once the result is in place.
void StreamedHttpPost::run()
{
    fBody->setDigestDeferred(fBody->isDigesting());
    bool dropped = false;
    // The retry happens only when fBody->reset() succeeds; otherwise the first result stands. At
    // most two attempts are made.
    Result result = attempt(&dropped);
    // Sent once more on a new connection, from the first byte, as the
    // toolkit's stack does.
    if (dropped && !fCancelled && fBody->reset())
        result = attempt(&dropped);
    fResult = result;
    fDone = true;
    // Queued, so finished() is emitted on the object's own thread; it is checked again there
    // because cancel() may come after the post.
    if (!fCancelled)
        QMetaObject::invokeMethod(this, [this] {
            if (!fCancelled)
                emit finished();
        }, Qt::QueuedConnection);
}
