#include "MultipartBodyDevice.h"

#include "platform/Log.h"
#include "platform/Sha256Digest.h"

#include <QFile>

#include <cstring>

MultipartBodyDevice::MultipartBodyDevice(const QList<MultipartBody::Segment> &segments, QObject *parent)
    : QIODevice(parent)
    , fSegments(segments)
{
    for (const MultipartBody::Segment &segment : fSegments)
        fTotal += segment.file ? segment.fileSize : segment.bytes.size();
    fDigests.resize(size_t(fSegments.size()));
}

MultipartBodyDevice::~MultipartBodyDevice() = default;

bool MultipartBodyDevice::reset()
{
    if (fFailed)
        return false;
    fIndex = 0;
    fOffset = 0;
    fDelivered = 0;
    fReadAhead.clear();
    fReadAheadStart = 0;
    for (auto &hash : fDigests)
        hash.reset();
    return true;
}

qint64 MultipartBodyDevice::bytesAvailable() const
{
    if (fFailed)
        return QIODevice::bytesAvailable();
    return fTotal - fDelivered + QIODevice::bytesAvailable();
}

qint64 MultipartBodyDevice::readData(char *data, qint64 maxSize)
{
    if (fFailed)
        return -1;
    qint64 copied = 0;
    while (copied < maxSize && fIndex < fSegments.size()) {
        const MultipartBody::Segment &segment = fSegments.at(fIndex);
        const qint64 segmentSize = segment.file ? segment.fileSize : segment.bytes.size();
        if (fOffset >= segmentSize) {
            ++fIndex;
            fOffset = 0;
            fReadAhead.clear();
            fReadAheadStart = 0;
            continue;
        }
        qint64 n = 0;
        if (segment.file) {
            n = readFromFile(segment, data + copied, maxSize - copied);
            if (n < 0)
                return copied > 0 ? copied : -1;
            digest(data + copied, n);
        } else {
            n = qMin(maxSize - copied, segmentSize - fOffset);
            std::memcpy(data + copied, segment.bytes.constData() + fOffset, size_t(n));
        }
        fOffset += n;
        copied += n;
        fDelivered += n;
    }
    return copied;
}

namespace {
constexpr qint64 kReadAheadSize = 1024 * 1024;
}

bool MultipartBodyDevice::refill(const MultipartBody::Segment &segment)
{
    // The file may be shared with other devices of the same body: position
    // it on every refill.
    const qint64 wanted = qMin(kReadAheadSize, segment.fileSize - fOffset);
    fReadAhead.resize(wanted);
    fReadAheadStart = fOffset;
    if (!segment.file->seek(fOffset)) {
        fail(QStringLiteral("Could not position in [%1]: %2").arg(segment.filePath, segment.file->errorString()));
        return false;
    }
    const qint64 n = segment.file->read(fReadAhead.data(), wanted);
    if (n <= 0) {
        fail(QStringLiteral("[%1] ended after %2 of its %3 bytes while being sent")
                 .arg(segment.filePath)
                 .arg(fOffset)
                 .arg(segment.fileSize));
        return false;
    }
    fReadAhead.resize(n);
    return true;
}

qint64 MultipartBodyDevice::readFromFile(const MultipartBody::Segment &segment, char *data, qint64 maxSize)
{
    const qint64 inBuffer = fReadAheadStart + fReadAhead.size() - fOffset;
    if (fOffset < fReadAheadStart || inBuffer <= 0) {
        if (!refill(segment))
            return -1;
    }
    const qint64 at = fOffset - fReadAheadStart;
    const qint64 n = qMin(maxSize, qint64(fReadAhead.size()) - at);
    std::memcpy(data, fReadAhead.constData() + at, size_t(n));
    return n;
}

void MultipartBodyDevice::digest(const char *data, qint64 size)
{
    if (!fDigesting)
        return;
    std::unique_ptr<Sha256Digest> &hash = fDigests[size_t(fIndex)];
    if (!hash)
        hash = std::make_unique<Sha256Digest>();
    hash->addData(data, size);
}

QList<MultipartBodyDevice::SentFile> MultipartBodyDevice::sentFiles() const
{
    QList<SentFile> files;
    for (qsizetype i = 0; i < fSegments.size(); ++i) {
        const MultipartBody::Segment &segment = fSegments.at(i);
        if (!segment.file)
            continue;
        SentFile sent{segment.filePath, segment.fileSize, 0, QByteArray()};
        sent.sent = i < fIndex ? segment.fileSize : (i == fIndex ? fOffset : 0);
        Sha256Digest *hash = fDigests[size_t(i)].get();
        if (sent.sent == sent.size && (hash || sent.size == 0) && fDigesting)
            sent.sha256 = hash ? hash->hexResult() : Sha256Digest::hexOf(QByteArray());
        files << sent;
    }
    return files;
}

void MultipartBodyDevice::fail(const QString &message)
{
    fFailed = true;
    setErrorString(message);
    Log::line(message);
    emit readFailed(message);
}
