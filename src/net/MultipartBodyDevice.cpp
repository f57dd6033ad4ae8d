/*
 * Streams a MultipartBody's segments. readData() copies literal bytes from memory and takes file
 * bytes through readFromFile(), which either reads large requests straight into the caller's
 * buffer or serves small ones from a mebibyte read-ahead. Every file read is searched for the
 * delimiter before it is handed on, and the last bytes are carried over so that a delimiter cut by
 * a seam is still found. A failed seek, a short read or a found delimiter goes through fail(),
 * which latches the failure, logs it and emits readFailed(). File digests are fed either at once
 * or later through digestSpans(), and sentFiles() reports each file's progress.
 */
#include "MultipartBodyDevice.h"

#include "platform/Log.h"
#include "platform/Sha256Digest.h"

#include <QFile>

#include <cstring>
#include <optional>

namespace {
constexpr qint64 kReadAheadSize = 1024 * 1024;
}

MultipartBodyDevice::MultipartBodyDevice(const QList<MultipartBody::Segment> &segments, QObject *parent)
    : QIODevice(parent)
    , fSegments(segments)
{
    // The total uses the sizes fixed when the parts were appended and is not checked against the
    // files again.
    for (const MultipartBody::Segment &segment : fSegments)
        fTotal += segment.file ? segment.fileSize : segment.bytes.size();
    // One digest slot per segment, left empty for literal segments, so a segment index addresses
    // its digest directly.
    fDigests.resize(size_t(fSegments.size()));
    restartScan();
}

void MultipartBodyDevice::restartScan()
{
    // A file part's bytes follow the empty line that ends its headers.
    fScanTail = QByteArrayLiteral("\r\n");
}

MultipartBodyDevice::~MultipartBodyDevice() = default;

bool MultipartBodyDevice::reset()
{
    // Once failed, the body cannot be rewound, so the request has to end.
    if (fFailed)
        return false;
    fIndex = 0;
    fOffset = 0;
    fDelivered = 0;
    fReadAhead.clear();
    fReadAheadStart = 0;
    // The digests start over because a resend feeds every byte again.
    for (auto &hash : fDigests)
        hash.reset();
    fSpans.clear();
    restartScan();
    return true;
}

qint64 MultipartBodyDevice::bytesAvailable() const
{
    if (fFailed)
        return QIODevice::bytesAvailable();
    // What is left of the body: with a total of 1000 and 300 delivered, 700 remain.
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
        // The segment is used up, including a file of size 0. The read-ahead and the scan tail
        // belong to the old file, so they are dropped, and the tail restarts as the CR LF that
        // precedes the next file's bytes.
        if (fOffset >= segmentSize) {
            ++fIndex;
            fOffset = 0;
            fReadAhead.clear();
            fReadAheadStart = 0;
            restartScan();
            continue;
        }
        qint64 n = 0;
        if (segment.file) {
            n = readFromFile(segment, data + copied, maxSize - copied);
            if (n < 0)
                return copied > 0 ? copied : -1;
            if (fDigestDeferred)
                fSpans.append(FileSpan{fIndex, copied, n});
            else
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


qint64 MultipartBodyDevice::readDirect(const MultipartBody::Segment &segment, char *data, qint64 maxSize)
{
    // The empty read-ahead now starts at fOffset, so the next small read finds nothing buffered
    // and refills.
    fReadAhead.clear();
    fReadAheadStart = fOffset;
    const qint64 wanted = qMin(maxSize, segment.fileSize - fOffset);
    // The QFile may be shared with other devices, so it is positioned again on every read.
    if (!segment.file->seek(fOffset)) {
        fail(QStringLiteral("Could not position in [%1]: %2").arg(segment.filePath, segment.file->errorString()));
        return -1;
    }
    const qint64 n = segment.file->read(data, wanted);
    // A file that returns nothing before its recorded size has shrunk; fOffset counts the bytes of
    // this file already delivered.
    if (n <= 0) {
        fail(QStringLiteral("[%1] ended after %2 of its %3 bytes while being sent")
                 .arg(segment.filePath)
                 .arg(fOffset)
                 .arg(segment.fileSize));
        return -1;
    }
    return scanForDelimiter(segment, data, n, fOffset) ? n : -1;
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
    // A partial read is accepted; the next refill continues from where it stopped.
    fReadAhead.resize(n);
    return scanForDelimiter(segment, fReadAhead.constData(), n, fOffset);
}

bool MultipartBodyDevice::scanForDelimiter(const MultipartBody::Segment &segment, const char *data, qint64 size, qint64 at)
{
    static const QByteArray delimiter = MultipartBody::delimiter();
    // A delimiter cut by a seam has at most one byte fewer than its length before the cut, so that
    // many bytes are enough to carry over.
    const qint64 keep = delimiter.size() - 1;
    // Across the seam: the end of what came before and the start of this read.
    const QByteArray seam = fScanTail + QByteArray::fromRawData(data, qsizetype(qMin(size, keep)));
    // Where the delimiter starts (its line break may lie just before the file).
    std::optional<qint64> found;
    const qsizetype inSeam = seam.indexOf(delimiter);
    if (inSeam >= 0) {
        // The position is relative to the file and can be negative: for a file that begins with
        // "--" and the boundary, the tail is the initial CR LF, so found is 0-2+0 = -2 and byte 0
        // is reported.
        found = at - fScanTail.size() + inSeam;
    } else if (const void *hit = ::memmem(data, size_t(size), delimiter.constData(), size_t(delimiter.size()))) {
        found = at + (static_cast<const char *>(hit) - data);
    }
    if (found) {
        fail(QStringLiteral("[%1] holds the form's boundary line (--%2) at byte %3: the service would end the "
                            "file there and read the rest as form fields; not sent")
                 .arg(segment.filePath, MultipartBody::getBoundaryString())
                 .arg(qMax<qint64>(0, *found + 2)));
        return false;
    }
    // The tail becomes the last keep bytes seen; a short read is joined to the old tail before it
    // is trimmed.
    if (size >= keep)
        fScanTail = QByteArray(data + size - keep, qsizetype(keep));
    else
        fScanTail = (fScanTail + QByteArray(data, qsizetype(size))).right(qsizetype(keep));
    return true;
}

qint64 MultipartBodyDevice::readFromFile(const MultipartBody::Segment &segment, char *data, qint64 maxSize)
{
    // The number of read-ahead bytes at or after fOffset.
    const qint64 inBuffer = fReadAheadStart + fReadAhead.size() - fOffset;
    if (fOffset < fReadAheadStart || inBuffer <= 0) {
        // A reader that takes large pieces gets the file's bytes straight
        // into its own buffer: no copy through the read-ahead.
        if (maxSize >= kReadAheadSize / 2)
            return readDirect(segment, data, maxSize);
        if (!refill(segment))
            return -1;
    }
    const qint64 at = fOffset - fReadAheadStart;
    const qint64 n = qMin(maxSize, qint64(fReadAhead.size()) - at);
    std::memcpy(data, fReadAhead.constData() + at, size_t(n));
    return n;
}

void MultipartBodyDevice::digestSpans(const char *buffer, const QList<FileSpan> &spans)
{
    // With digesting off, spans are ignored and nothing is created.
    if (!fDigesting)
        return;
    for (const FileSpan &span : spans) {
        std::unique_ptr<Sha256Digest> &hash = fDigests[size_t(span.segment)];
        if (!hash)
            hash = std::make_unique<Sha256Digest>();
        hash->addData(buffer + span.offset, span.size);
    }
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
        // Segments before the current one went whole, the current one went up to fOffset, and
        // later ones went not at all.
        sent.sent = i < fIndex ? segment.fileSize : (i == fIndex ? fOffset : 0);
        Sha256Digest *hash = fDigests[size_t(i)].get();
        // A digest appears only once every byte has gone and digesting is on; an empty file that
        // was never fed gets the digest of empty data.
        if (sent.sent == sent.size && (hash || sent.size == 0) && fDigesting)
            sent.sha256 = hash ? hash->hexResult() : Sha256Digest::hexOf(QByteArray());
        files << sent;
    }
    return files;
}

void MultipartBodyDevice::fail(const QString &message)
{
    // The latch makes every later readData() return -1 and reset() refuse.
    fFailed = true;
    setErrorString(message);
    Log::line(message);
    emit readFailed(message);
}
