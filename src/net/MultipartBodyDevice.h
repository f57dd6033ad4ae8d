#pragma once

#include "MultipartBody.h"

#include <QIODevice>

#include <memory>
#include <utility>
#include <vector>

class Sha256Digest;

// Streams a MultipartBody part by part: literal bytes from memory, file
// contents straight from the files, never more than one read's worth at a
// time. Sequential, with the total size known up front so that the request
// can announce it in Content-Length. When a file no longer delivers the bytes
// it had when its part was appended, the read fails and readFailed() says
// which file, so that the request is ended instead of sending a short body.
// With digesting on, the SHA-256 of each file's bytes is computed from the
// very bytes handed to the network, as they pass: the file is never read a
// second time for it. The same bytes are searched for the body's delimiter
// as they pass (across the seams between reads): a file holding it would
// end its part early at the service, so the read fails instead.
class MultipartBodyDevice : public QIODevice
{
    Q_OBJECT
public:
    MultipartBodyDevice(const QList<MultipartBody::Segment> &segments, QObject *parent = nullptr);
    ~MultipartBodyDevice() override;

    // What went of one file part: its size when appended, the bytes handed
    // on so far, and their SHA-256 (hex) once all of them went (empty until
    // then, and without digesting).
    struct SentFile {
        QString path;
        qint64 size = 0;
        qint64 sent = 0;
        QByteArray sha256;
    };
    // Set before the first read.
    void setDigesting(bool digesting) { fDigesting = digesting; }
    bool isDigesting() const { return fDigesting; }
    // Where the file bytes of the last read lie in the caller's buffer.
    struct FileSpan {
        qsizetype segment = 0;
        qint64 offset = 0; // in the buffer
        qint64 size = 0;
    };
    // With deferred digesting, a read does not digest its file bytes: it
    // notes where they lie (takeFileSpans()), and the caller hands the
    // buffer to digestSpans() (on another thread, say) before it reuses it,
    // in the order of the reads. Set before the first read.
    void setDigestDeferred(bool deferred) { fDigestDeferred = deferred; }
    QList<FileSpan> takeFileSpans() { return std::exchange(fSpans, {}); }
    void digestSpans(const char *buffer, const QList<FileSpan> &spans);
    QList<SentFile> sentFiles() const;

    bool isSequential() const override { return true; }
    // Starts the body again from its first byte, so that the network stack
    // can send the request once more on a new connection.
    bool reset() override;
    qint64 bytesAvailable() const override;
    qint64 totalSize() const { return fTotal; }
    qint64 bytesDelivered() const { return fDelivered; }

signals:
    void readFailed(const QString &message);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 readFromFile(const MultipartBody::Segment &segment, char *data, qint64 maxSize);
    bool refill(const MultipartBody::Segment &segment);
    qint64 readDirect(const MultipartBody::Segment &segment, char *data, qint64 maxSize);
    void fail(const QString &message);
    void digest(const char *data, qint64 size);
    // False (and failed) when the delimiter shows in the file bytes just
    // read, which start at the given offset of the current file.
    bool scanForDelimiter(const MultipartBody::Segment &segment, const char *data, qint64 size, qint64 at);
    void restartScan();

    QList<MultipartBody::Segment> fSegments;
    qsizetype fIndex = 0;     // segment being read
    qint64 fOffset = 0;       // position inside that segment
    qint64 fTotal = 0;
    qint64 fDelivered = 0;
    bool fFailed = false;
    // File bytes read ahead: the network stack asks for a few kilobytes at a
    // time, the disk is read a mebibyte at a time.
    QByteArray fReadAhead;
    qint64 fReadAheadStart = 0; // offset in the current segment of fReadAhead[0]
    bool fDigesting = false;
    bool fDigestDeferred = false;
    QList<FileSpan> fSpans;
    // The last bytes searched for the delimiter, so that one cut in two by
    // the seam between two reads is still found.
    QByteArray fScanTail;
    // Per segment: the digest of a file part's bytes handed on so far.
    std::vector<std::unique_ptr<Sha256Digest>> fDigests;
};
