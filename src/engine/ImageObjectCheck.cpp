#include "ImageObjectCheck.h"

#include "metadata/CompanionMovie.h"
#include "metadata/ImageFileCompleteness.h"
#include "platform/Log.h"

#include <QFile>
#include <QImageReader>

namespace {
const QByteArray kJpegStart("\xFF\xD8\xFF", 3);
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);
} // namespace

bool ImageObjectCheck::IsValidImageObject(const QString &path)
{
    return movieThumbnailReady(path) && opensAsCompleteImage(path);
}

bool ImageObjectCheck::movieThumbnailReady(const QString &path)
{
    // Asked of every waiting picture at every pass: most are no thumbnail.
    const bool mayBeThumbnail = path.endsWith(QLatin1String(".mov.jpg"), Qt::CaseInsensitive)
                                || path.endsWith(QLatin1String(".mp4.jpg"), Qt::CaseInsensitive);
    if (!mayBeThumbnail || !CompanionMovie::isMovieThumbnail(path) || CompanionMovie::isValidMovieObject(path))
        return true;
    Log::line(QStringLiteral("Missing Corresponding Movie File for item = [%1] will be Skipped...").arg(path));
    return false;
}

bool ImageObjectCheck::opensAsCompleteImage(const QString &path)
{
    return hasImageHeader(path) && ImageFileCompleteness::isImageFileComplete(path);
}

bool ImageObjectCheck::hasImageHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("IsValidImageObject cannot open [%1]: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray head = file.read(kPngSignature.size());
    if (head.startsWith(kJpegStart) || head == kPngSignature)
        return true;
    // Other formats: ask the image readers, which look at the header only.
    file.seek(0);
    QImageReader reader(&file);
    if (reader.canRead())
        return true;
    Log::line(QStringLiteral("IsValidImageObject => [%1] does not open as an image").arg(path));
    return false;
}
