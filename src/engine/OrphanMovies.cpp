/*
 * Finds movies in a source-folder listing whose still has already left, and moves each one after
 * its still. settle builds a set of lower-case folder/stem keys from the listed entries. Any movie
 * that matches one of those keys still has its still beside it. The others are looked up in the
 * mirror folder, then in the problem folder. Movies whose still is found nowhere are remembered by
 * size and modification time, under a mutex, so their lookups repeat only after the movie changes.
 */
#include "OrphanMovies.h"

#include "engine/BadItemMover.h"
#include "files/ItemPath.h"
#include "files/ZAI_FileManager.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {
const char kClass[] = "OrphanMovies";
const QString kMuxedSuffix = QStringLiteral("_muxed.mov");

// "folder/stem" in lower case: the stills a folder holds, by name without extension.
QString stemKey(const QString &folder, const QString &stem)
{
    // Lower case makes the set lookup ignore case, in line with the case-insensitive comparison in
    // holdsStill.
    return (folder + QLatin1Char('/') + stem).toLower();
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading-dot name whole. For example, ".hidden" stays as it is,
    // "clip.mov.jpg" becomes "clip.mov", and a name with no dot comes back unchanged.
    return dot > 0 ? name.left(dot) : name;
}
} // namespace

QStringList OrphanMovies::stillStems(const QString &movieName)
{
    QStringList stems{movieName}; // the movie thumbnail: clip.mov.jpg
    // The suffix test ignores case, and chopped removes exactly its length. For example,
    // "X_MUXED.MOV" adds the stem "X".
    if (movieName.endsWith(kMuxedSuffix, Qt::CaseInsensitive))
        stems << movieName.chopped(kMuxedSuffix.size());
    return stems;
}

int OrphanMovies::settle(const SourceFolderListing &listing, const QString &mirrorFolder, const QString &problemFolder)
{
    // With no movies in the listing, the set of stills is never built.
    if (listing.movies().isEmpty())
        return 0;
    QSet<QString> stills;
    // Each listed entry adds one key. For example, /src/a/clip.mov.jpg gives "/src/a/clip.mov" in
    // lower case.
    for (const SourceFolderListing::Entry &e : listing.entries())
        stills.insert(stemKey(ItemPath::parent(e.absolutePath), withoutExtension(ItemPath::lastComponent(e.absolutePath))));
    const QString root = listing.folder();
    int moved = 0;
    for (const QString &movie : listing.movies()) {
        const QString folder = ItemPath::parent(movie);
        const QStringList stems = stillStems(ItemPath::lastComponent(movie));
        if (std::any_of(stems.begin(), stems.end(), [&](const QString &s) { return stills.contains(stemKey(folder, s)); }))
            continue; // its still is still here: they leave together
        const QFileInfo info(movie);
        // The size and the modification time in milliseconds together identify this version of the
        // movie for the memory of movies seen alone.
        const QPair<qint64, qint64> version{info.size(), info.lastModified().toMSecsSinceEpoch()};
        // A movie already seen alone, and unchanged since, costs no folder listing this time.
        if (seenAlone(movie, version))
            continue;
        // The item path is the movie's path with the listing folder's length cut off the front.
        // This is the form the move helpers take together with root.
        const QString item = movie.mid(root.size());
        const Home home = whereIsTheStill(item, mirrorFolder, problemFolder);
        if (home == Home::None) {
            rememberAlone(movie, version);
            continue;
        }
        // A move into the mirror overwrites a file already there. The problem folder goes through
        // BadItemMover instead.
        const bool done = home == Home::Mirror
            ? ZAI_FileManager::moveFileToPath(item, root, mirrorFolder, /*doOverWrite=*/true, false)
            : BadItemMover::moveFileToBadFolder(root, item);
        Log::line(QStringLiteral("Inside %1 => settle... the movie [%2] was left behind by its still: %3 the %4 folder")
                      .arg(QLatin1String(kClass), movie, done ? QStringLiteral("moved it to") : QStringLiteral("could NOT move it to"),
                           home == Home::Mirror ? QStringLiteral("mirror") : QStringLiteral("problem")));
        // A failed move is neither counted nor remembered as alone, so it is tried again at the
        // next pass.
        moved += done ? 1 : 0;
    }
    return moved;
}

OrphanMovies::Home OrphanMovies::whereIsTheStill(const QString &movieItemPath, const QString &mirrorFolder,
                                                 const QString &problemFolder)
{
    const QString relFolder = ItemPath::parent(movieItemPath);
    const QStringList stems = stillStems(ItemPath::lastComponent(movieItemPath));
    // The mirror is checked before the problem folder, and an empty folder setting skips that
    // place.
    if (!mirrorFolder.isEmpty() && holdsStill(ItemPath::join(mirrorFolder, relFolder), stems))
        return Home::Mirror;
    if (!problemFolder.isEmpty() && holdsStill(ItemPath::join(problemFolder, relFolder), stems))
        return Home::ProblemFolder;
    return Home::None;
}

bool OrphanMovies::holdsStill(const QString &folder, const QStringList &stems)
{
    // Names are compared here, not given to the folder as wildcards: a
    // picture's name may hold "[" or "*".
    const QStringList found = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Hidden files count. Only names that SourceFolderListing accepts as images can match a stem,
    // and the comparison ignores case.
    return std::any_of(found.begin(), found.end(), [&](const QString &name) {
        return SourceFolderListing::isValidImage(name)
               && std::any_of(stems.begin(), stems.end(), [&](const QString &stem) {
                      return withoutExtension(name).compare(stem, Qt::CaseInsensitive) == 0;
                  });
    });
}

bool OrphanMovies::seenAlone(const QString &path, const QPair<qint64, qint64> &version) const
{
    std::lock_guard locker(fMutex);
    const auto it = fAlone.constFind(path);
    return it != fAlone.constEnd() && it.value() == version;
}

void OrphanMovies::rememberAlone(const QString &path, const QPair<qint64, qint64> &version)
{
    std::lock_guard locker(fMutex);
    // Past 10000 entries, the whole memory is dropped, so every movie still alone is looked up
    // once more at its next pass.
    if (fAlone.size() > 10000)
        fAlone.clear();
    fAlone.insert(path, version);
}
