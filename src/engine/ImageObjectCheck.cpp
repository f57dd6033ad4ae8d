/*
 * Decides whether a candidate file is a picture the scan may take. A movie thumbnail first needs
 * its movie beside it. Then the file's first bytes must match one of two fixed signatures or be
 * accepted by Qt's image readers. Only after that is ImageFileCompleteness asked whether the file
 * is written to its end. contentVerdict returns a reasoned verdict for given change times, while
 * the boolean entry points chain the checks with the cheapest first.
 */
#include "ImageObjectCheck.h"

#include "metadata/CompanionMovie.h"
#include "platform/Log.h"

#include <QFile>
#include <QImageReader>

namespace {
const QByteArray kJpegStart("\xFF\xD8\xFF", 3);
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);
using State = ImageFileCompleteness::State;

// Whether the header names an image format we can read; an unreadable file
// is an error, not a verdict.
ImageFileCompleteness::Verdict headerVerdict(const QString &path)
{
    QFile file(path);
    // An open failure is split by existence: a file that is gone is Incomplete, while one that
    // exists but cannot be opened is Unreadable, with the open error as its reason.
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("IsValidImageObject cannot open [%1]: %2").arg(path, file.errorString()));
        if (!file.exists())
            return {State::Incomplete, QStringLiteral("the file is no longer there")};
        return {State::Unreadable, QStringLiteral("cannot read the file: %1").arg(file.errorString())};
    }
    // Reads as many bytes as the longer signature (8). A shorter file fails both comparisons and
    // falls through to the image readers.
    const QByteArray head = file.read(kPngSignature.size());
    if (head.startsWith(kJpegStart) || head == kPngSignature)
        return {State::Complete, QString()};
    // Other formats: ask the image readers, which look at the header only.
    file.seek(0);
    // The seek(0) just above rewinds past the bytes already read, so the reader sees the header
    // from its first byte.
    QImageReader reader(&file);
    if (reader.canRead())
        return {State::Complete, QString()};
    Log::line(QStringLiteral("IsValidImageObject => [%1] does not open as an image").arg(path));
    return {State::Incomplete, QStringLiteral("does not open as an image")};
}
} // namespace

bool ImageObjectCheck::IsValidImageObject(const QString &path)
{
    // The name test runs first, so a thumbnail without its movie is rejected without its file
    // being opened.
    return movieThumbnailReady(path) && opensAsCompleteImage(path);
}

bool ImageObjectCheck::movieThumbnailReady(const QString &path)
{
    // Asked of every waiting picture at every pass: most are no thumbnail.
    const bool mayBeThumbnail = path.endsWith(QLatin1String(".mov.jpg"), Qt::CaseInsensitive)
                                || path.endsWith(QLatin1String(".mp4.jpg"), Qt::CaseInsensitive);
    // Most files end here on the suffix test alone: photo.jpg answers true at once, and
    // clip.mov.jpg answers true only when it is no thumbnail or its movie is valid.
    if (!mayBeThumbnail || !CompanionMovie::isMovieThumbnail(path) || CompanionMovie::isValidMovieObject(path))
        return true;
    Log::line(QStringLiteral("Missing Corresponding Movie File for item = [%1] will be Skipped...").arg(path));
    return false;
}

ImageFileCompleteness::Verdict ImageObjectCheck::contentVerdict(const QString &path, qint64 lastChangeNs, qint64 nowNs)
{
    const ImageFileCompleteness::Verdict header = headerVerdict(path);
    // A header that names no readable format, or a file that cannot be opened, stops here, so the
    // structural check never runs on it.
    if (!header.complete())
        return header;
    const ImageFileCompleteness::Verdict verdict = ImageFileCompleteness::check(path, lastChangeNs, nowNs);
    if (!verdict.complete())
        Log::line(QStringLiteral("isImageFileComplete => [%1] %2...").arg(path, verdict.reason));
    return verdict;
}

bool ImageObjectCheck::opensAsCompleteImage(const QString &path)
{
    // Unlike contentVerdict, no change times are passed and no reason is kept, only the yes or no.
    return headerVerdict(path).complete() && ImageFileCompleteness::isImageFileComplete(path);
}
