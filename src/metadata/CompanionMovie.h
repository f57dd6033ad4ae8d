#pragma once

#include <QString>

#include <optional>

// The conventions that tie a still to its movie; the still is what is
// scanned and uploaded, the movie travels with it.
//  - Movie thumbnail: clip.mov.jpg (or .mp4.jpg, any case) belongs to clip.mov.
//  - Muxed movie: X.jpg belongs to X_muxed.mov in the same folder.
class CompanionMovie
{
public:
    // The companion movie of the still at `stillPath` that exists on disk:
    // the thumbnail's movie first, then the muxed movie; nothing otherwise.
    // The still itself need not exist any more (it may have been moved).
    static std::optional<QString> getMatchingExistingMovieFilePath(const QString &stillPath);

    // The name ends in ".mov.jpg" or ".mp4.jpg", ignoring case.
    static bool isMovieThumbnail(const QString &path);
    // A movie thumbnail whose movie (file or folder) exists.
    static bool isValidMovieObject(const QString &path);

    // The movie a thumbnail belongs to: the path without its last extension.
    static QString thumbnailMoviePath(const QString &thumbnailPath);
    // X_muxed.mov for X.jpg.
    static QString muxedMoviePath(const QString &stillPath);
};
