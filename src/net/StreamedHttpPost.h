#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <thread>

class MultipartBodyDevice;

// Sends one POST whose body is a large streamed multipart body over plain
// HTTP/1.1 on a connection of its own, from a worker thread: the body is read
// from its device a mebibyte at a time and written straight to the socket.
// The network stack of the toolkit hands an upload body from thread to
// thread sixteen kilobytes at a time, which for a movie of a gigabyte costs
// several times the processor time of the copy itself.
//
// The request carries the request's own headers, Content-Length and
// "Connection: close"; the reply is read to its end (Content-Length, chunked,
// or until the service closes), at most maxReplySize bytes. A service that
// answers before it has read the whole body (a refusal) is heard: the answer
// is read and the rest of the body is not sent. Nothing moving for
// idleTimeoutMs ends the exchange, and so does cancel(). A connection closed
// without any answer is tried once more from the first byte. finished() is
// emitted once, on the thread that created the object, after the worker has
// let go of the device.
class StreamedHttpPost : public QObject
{
    Q_OBJECT
public:
    struct Result {
        int httpStatus = 0; // 0 when no answer came
        QVariantMap headers;
        QByteArray body;
        QString error; // empty when a whole answer came
        bool tooLarge = false; // the reply went over maxReplySize
    };

    // Whether a body of this size to this address goes this way: plain
    // HTTP, and at least largeBodyThreshold() bytes.
    static bool suits(const QUrl &url, qint64 bodySize);
    static qint64 largeBodyThreshold();
    // Tests send small bodies this way too.
    static void setLargeBodyThreshold(qint64 bytes);

    StreamedHttpPost(const QNetworkRequest &request, MultipartBodyDevice *body, qint64 maxReplySize,
                     int idleTimeoutMs, QObject *parent = nullptr);
    // Cancels and waits for the worker.
    ~StreamedHttpPost() override;

    // Starts the worker (once; not after cancel()).
    void start();
    // Ends the exchange at once; the worker lets go of the device before
    // this returns. No finished() follows.
    void cancel();
    bool isRunning() const { return fWorker.joinable() && !fDone; }
    Result result() const { return fResult; }

signals:
    // The status and headers of the answer, as soon as they came.
    void answerStarted(int httpStatus, const QVariantMap &headers);
    void finished();

private:
    void run();
    Result attempt(bool *dropped);
    QByteArray requestHead() const;

    QNetworkRequest fRequest;
    MultipartBodyDevice *fBody;
    qint64 fMaxReplySize;
    int fIdleTimeoutMs;
    int fWakeFd = -1; // an eventfd that cancel() signals
    std::atomic<bool> fCancelled{false};
    std::atomic<bool> fDone{false};
    std::thread fWorker;
    Result fResult;
};
