#include "ImageFileCompleteness.h"

#include "metadata/ArdoMetaDataReader.h"
#include "platform/Log.h"

#include <QFile>
#include <QtEndian>

namespace {
const QByteArray kJpegStart("\xFF\xD8\xFF", 3);
const QByteArray kJpegEnd("\xFF\xD9", 2);
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);
// An IEND chunk: zero length, the type, and its (fixed) CRC.
const QByteArray kPngEnd("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12);

QByteArray readTail(QFile &file, qint64 length)
{
    const qint64 start = qMax<qint64>(0, file.size() - length);
    if (!file.seek(start))
        return {};
    return file.read(file.size() - start);
}

bool jpegEnded(QFile &file)
{
    QByteArray tail = readTail(file, ImageFileCompleteness::kJpegTailLength + kJpegEnd.size());
    qsizetype end = tail.size();
    while (end > 0 && tail.at(end - 1) == '\0')
        --end;
    tail.truncate(end);
    return tail.endsWith(kJpegEnd);
}

bool pngEnded(QFile &file)
{
    const qint64 trailer = ArdoMetaDataReader::kArdoPngMetaDataLength;
    const QByteArray tail = readTail(file, trailer + kPngEnd.size());
    if (tail.endsWith(kPngEnd))
        return true;
    return file.size() >= kPngSignature.size() + kPngEnd.size() + trailer
           && tail.size() == trailer + kPngEnd.size() && tail.startsWith(kPngEnd);
}
} // namespace

bool ImageFileCompleteness::isImageFileComplete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("isImageFileComplete cannot open filename: [%1]").arg(path));
        return false;
    }
    const QByteArray head = file.read(kPngSignature.size());
    if (head.isEmpty()) {
        Log::line(QStringLiteral("isImageFileComplete => [%1] is empty, not ready yet...").arg(path));
        return false;
    }
    bool complete = true;
    if (head.startsWith(kJpegStart))
        complete = jpegEnded(file);
    else if (head.startsWith(kPngSignature))
        complete = pngEnded(file);
    else if (kJpegStart.startsWith(head) || kPngSignature.startsWith(head))
        complete = false; // too short to tell yet
    if (!complete)
        Log::line(QStringLiteral("isImageFileComplete => [%1] has not reached its end yet...").arg(path));
    return complete;
}

std::optional<qint64> ImageFileCompleteness::pngEndOfData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(kPngSignature.size()) != kPngSignature)
        return std::nullopt;
    const qint64 size = file.size();
    qint64 offset = kPngSignature.size();
    while (file.seek(offset)) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        const qint64 next = offset + 12 + length;
        if (next > size)
            return std::nullopt;
        if (header.endsWith("IEND"))
            return next;
        offset = next;
    }
    return std::nullopt;
}
