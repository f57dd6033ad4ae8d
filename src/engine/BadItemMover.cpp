/*
 * Moves an upload item that cannot be sent, together with its companion movie, into the problem
 * folder from Preferences, keeping the relative subfolder it had below its root.
 * moveItemToBadFolder tries the file manager's combined move first; if that fails, settleNameClash
 * handles the still and the movie one at a time. settleFile resolves a clash with a file already
 * at the target: it removes an identical source, or moves a different one under a time-stamped
 * name. moveFileToBadFolder does the same for a single file without a movie.
 */
#include "BadItemMover.h"

#include "config/Preferences.h"
#include "files/FileContent.h"
#include "files/ItemPath.h"
#include "files/SafeFileMover.h"
#include "files/ZAI_FileManager.h"
#include "metadata/CompanionMovie.h"
#include "metadata/PictureNames.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace K = UploadItemInfoKeys;

bool BadItemMover::moveItemToBadFolder(const QVariantMap &item, bool createIntermediateFolders, QString *why)
{
    Log::inside("BadItemMover", "moveItemToBadFolder");
    const QString itemPath = item.value(K::kLocalItem).toString();
    const QString root = item.value(K::kLocalRootFolder).toString();
    // Each missing field is logged before giving up, so one call can report both.
    if (root.isEmpty())
        Log::inside("BadItemMover", "moveItemToBadFolder", QStringLiteral(" PASSED BAD cDictKeyLocalSourceUploadFolder"));
    if (itemPath.isEmpty())
        Log::inside("BadItemMover", "moveItemToBadFolder", QStringLiteral(" PASSED BAD cDictKeyCurItem"));
    if (root.isEmpty() || itemPath.isEmpty())
        return false;

    const QString problemFolder = Preferences::getLocalProblemUploadFolder();
    if (!problemFolder.isEmpty())
        prepareFolder(problemFolder, itemPath, createIntermediateFolders);
    Log::line(QStringLiteral("Preparing to Move [%1]/[%2]...").arg(root, itemPath));
    // The combined move is tried even when the problem folder setting is empty; only the folder
    // preparation and the clash handling need it.
    if (ZAI_FileManager::moveFileAndCompanionMovieToPath(itemPath, root, problemFolder, false, false,
                                                         &CompanionMovie::getMatchingExistingMovieFilePath, why))
        return true;
    // Clash handling runs only after the combined move failed, and only when a problem folder is
    // set.
    return !problemFolder.isEmpty() && settleNameClash(root, itemPath, problemFolder);
}

bool BadItemMover::settleNameClash(const QString &root, const QString &itemPath, const QString &problemFolder)
{
    // The still may have gone already and only its movie met a clash.
    const QString still = ItemPath::join(root, itemPath);
    // The still is settled only if it is still at its source. A failure there returns false before
    // the movie is tried.
    if (QFileInfo(still).isFile() && !settleFile(still, ItemPath::join(problemFolder, itemPath)))
        return false;
    const auto movie = CompanionMovie::getMatchingExistingMovieFilePath(still);
    // With no companion movie, the item counts as moved once the still is dealt with.
    if (!movie)
        return true;
    const QString movieItem = ZAI_FileManager::companionMovieRelativePath(itemPath, *movie);
    // A plain move is tried first, because the movie's target may be free even when the still's
    // was not.
    if (ZAI_FileManager::moveFileToPath(movieItem, root, problemFolder, false, false))
        return true;
    return settleFile(*movie, ItemPath::join(problemFolder, movieItem));
}

bool BadItemMover::settleFile(const QString &source, const QString &target)
{
    // A clash needs both files. A missing source or a missing target leaves nothing to settle, and
    // the answer is false.
    if (!QFileInfo(source).isFile() || !QFileInfo(target).isFile())
        return false;
    if (FileContent::same(source, target)) {
        // The same bytes already lie in the problem folder (an earlier move
        // interrupted after its copy, or the same picture dropped twice).
        const bool removed = QFile::remove(source);
        Log::line(QStringLiteral("moveItemToBadFolder => [%1] is already in the Problem Folder with the same content: %2")
                      .arg(source, removed ? QStringLiteral("removed the source copy") : QStringLiteral("could NOT remove the source copy")));
        return removed;
    }
    // The target holds different content under the same name, so the source is moved beside it
    // with a time-stamp suffix and never replaces it. Both copies are kept.
    const QString unique = target + PictureNames::timeStampSuffix();
    const SafeFileMover::Result result = SafeFileMover::moveFile(source, unique, /*replace=*/false);
    Log::line(QStringLiteral("moveItemToBadFolder => the Problem Folder already holds another [%1]; %2 [%3]%4")
                  .arg(target, result.moved() ? QStringLiteral("moved it as") : QStringLiteral("could NOT move it as"),
                       unique, result.moved() ? QString() : QStringLiteral(": ") + result.error));
    return result.moved();
}

bool BadItemMover::moveFileToBadFolder(const QString &root, const QString &itemPath)
{
    const QString problemFolder = Preferences::getLocalProblemUploadFolder();
    if (problemFolder.isEmpty() || root.isEmpty() || itemPath.isEmpty())
        return false;
    // Unlike moveItemToBadFolder, this always creates intermediate folders.
    prepareFolder(problemFolder, itemPath, true);
    return ZAI_FileManager::moveFileToPath(itemPath, root, problemFolder, false, false)
        || settleFile(ItemPath::join(root, itemPath), ItemPath::join(problemFolder, itemPath));
}

void BadItemMover::prepareFolder(const QString &problemFolder, const QString &itemPath, bool intermediate)
{
    // The item's parent folder, recreated below the problem folder.
    const QString folder = ItemPath::join(problemFolder, ItemPath::parent(itemPath));
    if (QDir(folder).exists())
        return;
    // mkdir creates only the last level, so without intermediate it fails when a parent level is
    // missing. A failure is only logged, and the caller still tries the move.
    const bool made = intermediate ? QDir().mkpath(folder) : QDir().mkdir(folder);
    if (!made)
        Log::line(QStringLiteral("moveItemToBadFolder => could not create the folder [%1]").arg(folder));
}
