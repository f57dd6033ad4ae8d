#include "BadItemMover.h"

#include "config/Preferences.h"
#include "files/ItemPath.h"
#include "files/ZAI_FileManager.h"
#include "metadata/CompanionMovie.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"

#include <QDir>

namespace K = UploadItemInfoKeys;

bool BadItemMover::moveItemToBadFolder(const QVariantMap &item, bool createIntermediateFolders)
{
    Log::inside("BadItemMover", "moveItemToBadFolder");
    const QString itemPath = item.value(K::kLocalItem).toString();
    const QString root = item.value(K::kLocalRootFolder).toString();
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
    return ZAI_FileManager::moveFileAndCompanionMovieToPath(itemPath, root, problemFolder, false, false,
                                                           &CompanionMovie::getMatchingExistingMovieFilePath);
}

void BadItemMover::prepareFolder(const QString &problemFolder, const QString &itemPath, bool intermediate)
{
    const QString folder = ItemPath::join(problemFolder, ItemPath::parent(itemPath));
    if (QDir(folder).exists())
        return;
    const bool made = intermediate ? QDir().mkpath(folder) : QDir().mkdir(folder);
    if (!made)
        Log::line(QStringLiteral("moveItemToBadFolder => could not create the folder [%1]").arg(folder));
}
