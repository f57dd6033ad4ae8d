/*
 * Deletes old pictures from the mirror folder. The settings decide whether the pass runs and how
 * many days make a picture old. deleteOldPhotos walks the tree with TreeWalk, and visitFile sorts
 * each file into deleted, kept, skipped or failed, by date first and picture test second.
 * Protected folders and the stop callback go straight to the walk. The optional progress object
 * gets a title, one line per file, and a summary. runLaunchPasses follows with the empty-folder
 * pass only when the old-photo pass actually walked.
 */
#include "OldPhotoCleanup.h"

#include "config/Preferences.h"
#include "engine/ImageObjectCheck.h"
#include "files/CleanupProgress.h"
#include "files/TreeWalk.h"
#include "files/ZAI_FileManager.h"
#include "metadata/CompanionMovie.h"
#include "metadata/ItemDate.h"
#include "platform/Log.h"
#include "platform/ThreadRegistry.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint32 kDefaultDays = 1;
// Upper bound on the stored age, so that the 64-bit preference fits in qint32; for example, a
// stored 100000 becomes 32767.
constexpr qint32 kMaxDays = 32767;

void showLine2(const OldPhotoCleanup::Options &options, const QString &text)
{
    if (options.progress)
        options.progress->setLine2(text);
}
} // namespace

std::optional<qint32> OldPhotoCleanup::daysOldBeforeDeleting()
{
    // An unset preference falls back to one day. A stored 0 is accepted: the cut-off is then now
    // itself, so any picture dated strictly before now qualifies.
    const std::optional<qint64> stored = Preferences::getPrefDaysOldBeforeDeleting();
    if (!stored) {
        Log::line(QStringLiteral("deleteOldOldPhotosAndFolderIfEmpty => Reverting to Default value of [%1] days...").arg(kDefaultDays));
        return kDefaultDays;
    }
    if (*stored < 0) {
        Log::line(QStringLiteral("deleteOldOldPhotosAndFolderIfEmpty => prefDaysOldBeforeDeleting is [%1]: not an age, "
                                 "nothing is deleted").arg(*stored));
        return std::nullopt;
    }
    return qint32(qMin<qint64>(*stored, kMaxDays));
}

QStringList OldPhotoCleanup::foldersOutsideTheMirror()
{
    QStringList folders;
    // An empty setting adds nothing, so the list holds zero, one or two folders.
    for (const QString &folder : {Preferences::getLocalSourceUploadFolder(), Preferences::getLocalProblemUploadFolder()})
        if (!folder.isEmpty())
            folders << folder;
    return folders;
}

bool OldPhotoCleanup::rootUsable(const QString &root)
{
    const QFileInfo info(root);
    // An empty root is refused before the exists test, with the same log line as a missing folder.
    if (root.isEmpty() || !info.exists()) {
        Log::line(QStringLiteral("testDirectory=> source item FOLDER does NOT exist: %1\n").arg(root));
        return false;
    }
    if (!info.isDir()) {
        Log::line(QStringLiteral("testDirectory=> source item is NOT a Folder: %1\n").arg(root));
        return false;
    }
    return true;
}

OldPhotoCleanup::Counts OldPhotoCleanup::deleteOldOldPhotosAndFolderIfEmptyWorks(const Options &options)
{
    Log::inside("AppController", "deleteOldOldPhotosAndFolderIfEmptyWorks");
    if (!Preferences::getPrefUseDoDeleteOldPhotos()) {
        Log::line(QStringLiteral("deleteOldOldPhotosAndFolderIfEmpty -> preference is turned off..."));
        return {};
    }
    const std::optional<qint32> days = daysOldBeforeDeleting();
    if (!days)
        return {};
    return deleteOldPhotos(Preferences::getLocalMasterMirrorSiteFolder(), *days, options);
}

OldPhotoCleanup::Counts OldPhotoCleanup::deleteOldPhotos(const QString &mirrorRoot, qint32 days, const Options &options)
{
    Counts counts;
    // The cut-off is fixed once, so every file of the pass is measured against the same instant.
    // For example, days 3 puts it 259,200 seconds before options.now.
    const QDateTime cutOff = options.now.addSecs(-qint64(days) * 24 * 60 * 60);
    if (!rootUsable(mirrorRoot))
        return counts;
    // A false answer from the sleep means the process is shutting down. The pass returns with ran
    // still false, so runLaunchPasses skips the empty-folder pass as well.
    if (options.startDelayMs > 0 && !ThreadRegistry::shared().sleepUnlessShuttingDown(options.startDelayMs))
        return counts;
    // ran becomes true only after the root check and the delay, so an unusable mirror reports ran
    // false.
    counts.ran = true;
    if (options.progress) {
        options.progress->open(QStringLiteral("Deleting the OLD Photos (older than %1 days)...").arg(days));
        options.progress->setLine2(QString());
    }
    const TreeWalk::Options walk{options.protectedFolders, options.shouldStop};
    // Folders are always descended, and the walk applies the protected list and the stop callback.
    // Each file is handed to visitFile, which updates counts through the reference.
    const TreeWalk::Counts walked = TreeWalk::walk(mirrorRoot, walk, [&](const TreeWalk::Entry &entry) {
        if (entry.info.isDir())
            return TreeWalk::Next::Descend;
        visitFile(entry.path, entry.relative, cutOff, options, counts);
        return TreeWalk::Next::Skip;
    });
    // vanished is taken from the walk's own count; the other four counts are kept by visitFile.
    counts.vanished = walked.vanished;
    // The "could NOT be deleted" part appears only when failed is nonzero.
    const QString summary = QStringLiteral("old photos: %1 deleted, %2 not old enough, %3 old files that are no pictures left alone%4")
                                .arg(counts.deleted).arg(counts.kept).arg(counts.skipped)
                                .arg(counts.failed ? QStringLiteral(", %1 could NOT be deleted").arg(counts.failed) : QString());
    Log::line(QStringLiteral("deleteOldOldPhotosAndFolderIfEmpty => [%1] %2").arg(mirrorRoot, summary));
    if (options.progress)
        options.progress->close(summary);
    return counts;
}

void OldPhotoCleanup::visitFile(const QString &path, const QString &relative, const QDateTime &cutOff,
                                const Options &options, Counts &counts)
{
    // The date first: it costs a stat, where the picture test reads the file.
    const std::optional<QDateTime> date = ItemDate::GetAndUpdateFileCreationDate(path, false, false);
    // A file with no date, or with a date equal to or after the cut-off, is counted as kept. A
    // date exactly at the cut-off is therefore kept.
    if (!date || !(*date < cutOff)) {
        ++counts.kept;
        return;
    }
    // Only old files reach this test, which reads the file. A thumbnail whose movie is missing
    // fails here too, and is logged with its own message.
    if (!ImageObjectCheck::IsValidImageObject(path)) {
        if (CompanionMovie::isMovieThumbnail(path))
            Log::line(QStringLiteral("Item [%1] is missing the corresponding movie file...").arg(path));
        else
            Log::line(QStringLiteral("itemName is NOT A VALID Image File: [%1]\n").arg(path));
        // Names starting with a dot are counted as skipped but not shown on the progress line.
        if (!QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            showLine2(options, QStringLiteral("Skipping: %1").arg(relative));
        ++counts.skipped;
        return;
    }
    showLine2(options, QStringLiteral("Deleting: %1").arg(relative));
    // A failed removal is counted and logged, and the walk goes on with the next entry.
    if (QFile::remove(path)) {
        Log::line(QStringLiteral("deleteOldOldPhotosAndFolderIfEmpty => DELETED [%1]").arg(path));
        ++counts.deleted;
    } else {
        Log::line(QStringLiteral("deleteOldOldPhotosAndFolderIfEmpty => could NOT delete [%1]").arg(path));
        ++counts.failed;
    }
}

void OldPhotoCleanup::runLaunchPasses(const Options &options)
{
    // The empty-folder pass depends on counts.ran. It is skipped when the preference is off, the
    // age is invalid, the mirror is unusable, or shutdown comes during the delay.
    const Counts counts = deleteOldOldPhotosAndFolderIfEmptyWorks(options);
    if (!counts.ran)
        return;
    ZAI_FileManager::deleteFolderIfEmpty(Preferences::getLocalMasterMirrorSiteFolder(), false, std::nullopt, nullptr,
                                         options.protectedFolders, options.shouldStop);
}
