/*
 * Decides whether a picture still being written has reached its end. check reads the first eight
 * bytes to tell JPEG from PNG, then walks the format's structure to the end-of-image marker or the
 * IEND chunk. It then judges what follows that end. Nothing, zeros, or a PNG's 2048-byte trailer
 * count as complete; anything else counts once the file has been unchanged for kSettleNs. Other
 * formats pass unchecked, and pngEndOfData and jpegEndOfData run the walks alone.
 */
#include "ImageFileCompleteness.h"

#include "metadata/ArdoMetaDataReader.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

#include <sys/stat.h>
#include <time.h>

namespace {
const QByteArray kJpegStart("\xFF\xD8\xFF", 3);
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);

using State = ImageFileCompleteness::State;
using Verdict = ImageFileCompleteness::Verdict;

// Random access to a file's bytes through one read-ahead window, so that a
// walk of many small segments costs few reads.
class FileBytes
{
public:
    // The size is taken once; bytes appended after construction lie beyond it and are never seen.
    explicit FileBytes(QFile &file) : fFile(file), fSize(file.size()) {}

    qint64 size() const { return fSize; }
    bool failed() const { return fFailed; }

    // The byte at offset, or -1 past the end (or on a read error).
    int at(qint64 offset)
    {
        if (offset < 0 || offset >= fSize || !load(offset))
            return -1;
        // load has succeeded, so the window covers offset and offset - fStart indexes inside it.
        return static_cast<unsigned char>(fWindow.at(offset - fStart));
    }

    // The offset of the next 0xFF at or after `from`; -1 when there is none.
    qint64 findFF(qint64 from)
    {
        while (from < fSize) {
            if (!load(from))
                return -1;
            // Searches only the rest of the window from `from`; with no FF there, `from` moves to
            // the window's end and the next window is loaded.
            const char *base = fWindow.constData() + (from - fStart);
            const qint64 left = fStart + fWindow.size() - from;
            if (const void *hit = std::memchr(base, 0xFF, size_t(left)))
                return from + (static_cast<const char *>(hit) - base);
            from += left;
        }
        return -1;
    }

    // Whether every byte from `from` to the end is zero.
    bool onlyZerosFrom(qint64 from)
    {
        // A read failure also answers false, and the caller tells it apart from real data through
        // failed().
        while (from < fSize) {
            if (!load(from))
                return false;
            const qint64 left = fStart + fWindow.size() - from;
            const char *base = fWindow.constData() + (from - fStart);
            for (qint64 i = 0; i < left; ++i)
                if (base[i] != 0)
                    return false;
            from += left;
        }
        return true;
    }

private:
    // Free when offset lies in the current window; otherwise reads up to kWindow bytes starting at
    // offset, and a failed seek or empty read sets the flag, which is never cleared.
    bool load(qint64 offset)
    {
        if (offset >= fStart && offset < fStart + fWindow.size())
            return true;
        if (!fFile.seek(offset)) {
            fFailed = true;
            return false;
        }
        fWindow = fFile.read(kWindow);
        fStart = offset;
        if (fWindow.isEmpty()) {
            fFailed = true;
            return false;
        }
        return true;
    }

    static constexpr qint64 kWindow = 256 * 1024;
    QFile &fFile;
    qint64 fSize;
    qint64 fStart = 0;
    QByteArray fWindow;
    bool fFailed = false;
};

// Past a scan's compressed data: the offset of the marker that follows it, or
// -1 when the data runs to the end of what was written.
qint64 nextMarkerAfterScan(FileBytes &bytes, qint64 from)
{
    for (qint64 ff = bytes.findFF(from); ff >= 0; ff = bytes.findFF(from)) {
        const int next = bytes.at(ff + 1);
        if (next < 0)
            return -1;
        // In compressed data FF 00 is an escaped FF byte and FF D0..D7 are restart markers, so the
        // scan skips two bytes; any other following byte makes a real marker, whose FF offset is
        // returned.
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            from = ff + 2; // a stuffed FF or a restart marker: still compressed data
            continue;
        }
        // Moving one byte keeps the next FF of the run, so it is judged by its own following byte.
        if (next == 0xFF) {
            from = ff + 1; // fill byte before a marker
            continue;
        }
        return ff;
    }
    return -1;
}

// The offset just past the picture's own end-of-image marker; -1 when the
// file ends first or does not follow the format.
qint64 jpegEnd(FileBytes &bytes)
{
    // The caller has already checked FF D8 at offset 0.
    qint64 pos = 2; // past the start-of-image marker
    for (;;) {
        if (bytes.at(pos) != 0xFF)
            return -1;
        // Fill FF bytes are skipped so pos rests on the last FF and marker is the byte after it.
        while (bytes.at(pos + 1) == 0xFF)
            ++pos;
        const int marker = bytes.at(pos + 1);
        if (marker < 0)
            return -1;
        pos += 2;
        // pos is already past both marker bytes, so the answer is the first offset after FF D9.
        if (marker == 0xD9)
            return pos;
        // SOI, TEM and the restart markers have no length field, so the walk goes straight to the
        // next marker.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        const int high = bytes.at(pos), low = bytes.at(pos + 1);
        if (high < 0 || low < 0)
            return -1;
        // The length counts its own two bytes but not the marker: length 0x0010 read at pos 4
        // moves pos to 20.
        const qint64 length = (high << 8) | low;
        if (length < 2)
            return -1;
        pos += length;
        // A segment claiming to run past the current size means the rest has not been written yet
        // or the file is not a valid JPEG.
        if (pos > bytes.size())
            return -1;
        // pos now sits just after the scan header, where compressed data begins.
        if (marker == 0xDA) { // start of scan: compressed data follows its header
            pos = nextMarkerAfterScan(bytes, pos);
            if (pos < 0)
                return -1;
        }
    }
}

qint64 pngEnd(QFile &file)
{
    const qint64 size = file.size();
    // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, hence the
    // 12: an IEND at offset 1000 with length 0 gives 1012.
    qint64 offset = kPngSignature.size();
    while (file.seek(offset)) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return -1;
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        const qint64 next = offset + 12 + length;
        if (next > size)
            return -1;
        // The last four header bytes are the chunk type.
        if (header.endsWith("IEND"))
            return next;
        offset = next;
    }
    return -1;
}

qint64 timeNs(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000LL + qint64(t.tv_nsec);
}

qint64 nowNs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return timeNs(t);
}

// What follows the picture's end: nothing, padding, the metadata trailer
// (PNG), or data that is taken once the file has stopped changing.
Verdict judgeTail(FileBytes &bytes, qint64 end, bool png, qint64 lastChangeNs, qint64 now)
{
    const qint64 after = bytes.size() - end;
    // Exactly kArdoPngMetaDataLength bytes after a PNG's end are taken as the metadata trailer and
    // need no wait.
    if (after == 0 || (png && after == ArdoMetaDataReader::kArdoPngMetaDataLength) || bytes.onlyZerosFrom(end))
        return {State::Complete, QString()};
    // Reached when onlyZerosFrom stopped on a read error rather than on a non-zero byte.
    if (bytes.failed())
        return {State::Unreadable, QStringLiteral("the file could not be read to its end")};
    // Other trailing data is accepted once the file has been quiet for kSettleNs; with 1.5 s of
    // that left, the reason ends "(in 1.5 s)".
    const qint64 quietNs = now - lastChangeNs;
    if (quietNs >= ImageFileCompleteness::kSettleNs)
        return {State::Complete, QString()};
    const double wait = double(ImageFileCompleteness::kSettleNs - quietNs) / 1e9;
    return {State::Settling,
            QStringLiteral("%1 bytes follow the end of the picture (an appended movie or trailer); it is taken once "
                           "the file has not changed for %2 s (in %3 s)")
                .arg(after).arg(ImageFileCompleteness::kSettleNs / 1000000000LL).arg(wait, 0, 'f', 1)};
}

Verdict openFailure(const QFile &file, const QString &path)
{
    // A vanished file counts as incomplete, not unreadable.
    if (!QFileInfo::exists(path))
        return {State::Incomplete, QStringLiteral("the file is no longer there")};
    return {State::Unreadable, QStringLiteral("cannot read the file: %1").arg(file.errorString())};
}

} // namespace

ImageFileCompleteness::Verdict ImageFileCompleteness::check(const QString &path, qint64 lastChangeNs, qint64 now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return openFailure(file, path);
    // Eight bytes cover the PNG signature and the three JPEG bytes; a shorter read is handled by
    // the prefix test below.
    const QByteArray head = file.read(kPngSignature.size());
    if (head.isEmpty())
        return {State::Incomplete, QStringLiteral("the file is empty, not ready yet")};
    const bool jpeg = head.startsWith(kJpegStart);
    const bool png = head.startsWith(kPngSignature);
    if (!jpeg && !png) {
        // A head that is still a prefix of either signature, such as the two bytes FF D8, may yet
        // become one; any other content is not checked and passes.
        if (kJpegStart.startsWith(head) || kPngSignature.startsWith(head))
            return {State::Incomplete, QStringLiteral("too short to tell yet")};
        return {State::Complete, QString()};
    }
    FileBytes bytes(file);
    const qint64 end = jpeg ? jpegEnd(bytes) : pngEnd(file);
    // A read failure during the walk is reported as unreadable; otherwise a missing end means the
    // picture is not finished.
    if (bytes.failed() && end < 0)
        return {State::Unreadable, QStringLiteral("cannot read the file: %1").arg(file.errorString())};
    if (end < 0)
        return {State::Incomplete, jpeg ? QStringLiteral("has not reached its end-of-image marker yet")
                                        : QStringLiteral("has not reached its IEND chunk yet")};
    return judgeTail(bytes, end, png, lastChangeNs, now);
}

ImageFileCompleteness::Verdict ImageFileCompleteness::check(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        QFile file(path);
        return openFailure(file, path);
    }
    // The later of modification and status-change time counts as the last change, so a status
    // change also restarts the settle wait.
    return check(path, std::max(timeNs(st.st_mtim), timeNs(st.st_ctim)), nowNs());
}

bool ImageFileCompleteness::isImageFileComplete(const QString &path)
{
    const Verdict verdict = check(path);
    if (!verdict.complete())
        Log::line(QStringLiteral("isImageFileComplete => [%1] %2...").arg(path, verdict.reason));
    return verdict.complete();
}

std::optional<qint64> ImageFileCompleteness::pngEndOfData(const QString &path)
{
    QFile file(path);
    // Only a file starting with the full PNG signature is walked.
    if (!file.open(QIODevice::ReadOnly) || file.read(kPngSignature.size()) != kPngSignature)
        return std::nullopt;
    const qint64 end = pngEnd(file);
    return end < 0 ? std::nullopt : std::optional<qint64>(end);
}

std::optional<qint64> ImageFileCompleteness::jpegEndOfData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.read(kJpegStart.size()).startsWith(kJpegStart))
        return std::nullopt;
    FileBytes bytes(file);
    const qint64 end = jpegEnd(bytes);
    return end < 0 ? std::nullopt : std::optional<qint64>(end);
}
