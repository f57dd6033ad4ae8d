#pragma once

#include "engine/SourceFolderListing.h"

#include <QHash>
#include <QString>

#include <mutex>

// A movie travels only with its still. When the still has left the source
// folder but the movie's own move failed (a kill between the two moves, a
// name clash), the movie would stay behind for good: no scan ever lists a
// movie as a candidate. A pass settles such a movie: it follows its still
// into the mirror folder or the problem folder, with a log line. A movie
// whose still is nowhere yet (still being written, or a movie of its own) is
// left alone, and not looked up again until it changes.
class OrphanMovies
{
public:
    // Answers how many movies were moved.
    int settle(const SourceFolderListing &listing, const QString &mirrorFolder, const QString &problemFolder);

    // The still names a movie belongs to, without the image extension:
    // "clip.mov" -> "clip.mov" (thumbnail clip.mov.jpg); "X_muxed.mov" -> "X".
    static QStringList stillStems(const QString &movieName);

private:
    enum class Home { None, Mirror, ProblemFolder };
    static Home whereIsTheStill(const QString &movieItemPath, const QString &mirrorFolder, const QString &problemFolder);
    static bool holdsStill(const QString &folder, const QStringList &stems);
    bool seenAlone(const QString &path, const QPair<qint64, qint64> &version) const;
    void rememberAlone(const QString &path, const QPair<qint64, qint64> &version);

    mutable std::mutex fMutex;
    QHash<QString, QPair<qint64, qint64>> fAlone; // movies with no still anywhere: size, modification time
};
