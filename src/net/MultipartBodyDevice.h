#pragma once

#include "MultipartBody.h"

#include <QIODevice>

// Streams a MultipartBody part by part: literal bytes from memory, file
// contents straight from the files, never more than one read's worth at a
// time. Sequential, with the total size known up front so that the request
// can announce it in Content-Length. When a file no longer delivers the bytes
// it had when its part was appended, the read fails and readFailed() says
// which file, so that the request is ended instead of sending a short body.
class MultipartBodyDevice : public QIODevice
{
    Q_OBJECT
public:
    MultipartBodyDevice(const QList<MultipartBody::Segment> &segments, QObject *parent = nullptr);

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
    void fail(const QString &message);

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
};
