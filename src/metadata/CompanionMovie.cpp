/*
 * Maps a still's path to the names of the movies that belong with it, and checks on disk which of
 * them exist.
 */
#include "CompanionMovie.h"

#include "metadata/PictureNames.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace {
const char kFinder[] = "getMatchingExistingMovieFilePath";

// QFileInfo::exists is true for folders as well as files, so a movie stored as a folder is found
// too.
bool somethingExistsAt(const QString &path)
{
    return QFileInfo::exists(path);
}
} // namespace

// Removes only the last extension: "clip.mov.jpg" gives "clip.mov".
QString CompanionMovie::thumbnailMoviePath(const QString &thumbnailPath)
{
    return PictureNames::deletingPathExtension(thumbnailPath);
}

QString CompanionMovie::muxedMoviePath(const QString &stillPath)
{
    // "X.jpg" gives "X_muxed.mov"; whatever the still's extension is, it is dropped.
    return PictureNames::deletingPathExtension(stillPath) + QLatin1String("_muxed.mov");
}

std::optional<QString> CompanionMovie::getMatchingExistingMovieFilePath(const QString &stillPath)
{
    // A still without an extension would otherwise be found as its own movie.
    const QString movie = thumbnailMoviePath(stillPath);
    if (movie != stillPath && somethingExistsAt(movie)) {
        Log::line(QStringLiteral("Inside %1 => FOUND Corresponding Movie File [%2]...").arg(QLatin1String(kFinder), movie));
        return movie;
    }
    const QString muxed = muxedMoviePath(stillPath);
    if (somethingExistsAt(muxed)) {
        Log::line(QStringLiteral("Inside %1 => FOUND [%2]...").arg(QLatin1String(kFinder), muxed));
        return muxed;
    }
    Log::line(QStringLiteral("Inside %1 => Unable to Find Anything...").arg(QLatin1String(kFinder)));
    return std::nullopt;
}

bool CompanionMovie::isMovieThumbnail(const QString &path)
{
    // Only the last path component is compared, lowercased, so "CLIP.MOV.JPG" matches too.
    const QString name = PictureNames::lastPathComponent(path).toLower();
    return name.endsWith(QLatin1String(".mov.jpg")) || name.endsWith(QLatin1String(".mp4.jpg"));
}

bool CompanionMovie::isValidMovieObject(const QString &path)
{
    return isMovieThumbnail(path) && somethingExistsAt(thumbnailMoviePath(path));
}
