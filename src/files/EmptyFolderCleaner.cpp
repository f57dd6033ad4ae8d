/*
 * Removes empty folders below a folder during one tree walk, and counts the folders removed and
 * the folders kept. The walk callback tests each folder in turn. It must be a folder, its parent
 * must be writable and searchable, it must be empty, and the options must allow its removal. Only
 * then is a lone ".DS_Store" dropped and the folder removed with rmdir. Progress text goes to the
 * optional progress object and decisions go to the log.
 */
#include "EmptyFolderCleaner.h"

#include "CleanupProgress.h"
#include "TreeWalk.h"
#include "ZAI_FileManager.h"

#include "metadata/ItemDate.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {
const QString kDSStore = QStringLiteral(".DS_Store");

// Does nothing when no progress object was given, so callers may pass options without one.
void showLine2(const EmptyFolderCleaner::Options &options, const QString &text)
{
    if (options.progress)
        options.progress->setLine2(text);
}

// The parent must let us remove entries; root may remove anything anyway.
bool userMayDelete(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    return ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) == 0;
}
} // namespace

EmptyFolderCleaner::Counts EmptyFolderCleaner::run(const QString &folder, const Options &options)
{
    Counts counts;
    TreeWalk::Options walkOptions{options.protectedFolders, options.shouldStop};
    const TreeWalk::Counts walked = TreeWalk::walk(folder, walkOptions, [&](const TreeWalk::Entry &entry) {
        if (!entry.info.isDir())
            return TreeWalk::Next::Skip;
        if (!userMayDelete(entry.path)) {
            Log::line(QStringLiteral("??? Directory is CANNOT Be Deleted?????: %1\n").arg(entry.path));
            return TreeWalk::Next::Descend;
        }
        if (!ZAI_FileManager::isDirectoryEmpty(entry.path))
            return TreeWalk::Next::Descend;
        if (!mayDelete(folder, entry.path, entry.relative, options)) {
            ++counts.kept;
            return TreeWalk::Next::Descend;
        }
        // A removed folder answers Skip, since nothing is left to descend into. Every folder that
        // stays answers Descend, so its own empty subfolders are still examined in this pass.
        if (removeEmptyFolder(entry.path, entry.relative, options)) {
            ++counts.deleted;
            return TreeWalk::Next::Skip;
        }
        ++counts.kept;
        return TreeWalk::Next::Descend;
    });
    counts.vanished = walked.vanished;
    return counts;
}

bool EmptyFolderCleaner::mayDelete(const QString &folder, const QString &path, const QString &relative,
                                   const Options &options)
{
    if (options.keepImmediateChildren) {
        // When keepImmediateChildren is set it decides alone, and the date limit is never
        // consulted. With folder "/P", "/P/Day1" (parent "/P") is kept while "/P/Day1/Sub" may go.
        // Both sides are cleaned, so a trailing slash on folder still matches.
        if (QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(folder)) {
            Log::line(QStringLiteral("\nCANNOT DELETE same Root Path of [%1]\n").arg(path));
            return false;
        }
        Log::line(QStringLiteral("\nOKAY to delete  Path of [%1]\n").arg(path));
        return true;
    }
    if (!options.before)
        return true;
    if (ItemDate::itemIsEarlierThan(path, *options.before)) {
        showLine2(options, QStringLiteral("ITEM IS OLDDDDDDDD [%1]").arg(relative));
        return true;
    }
    showLine2(options, QStringLiteral("Will NOT Delete [%1]").arg(relative));
    return false;
}

bool EmptyFolderCleaner::removeEmptyFolder(const QString &path, const QString &relative, const Options &options)
{
    showLine2(options, relative);
    Log::line(QStringLiteral("\n===>  DELETING an EMPTY Directory: %1\n\n").arg(path));
    // The lone ".DS_Store" must go first, or rmdir fails on it. A link of that name is left in
    // place, so rmdir then fails and the folder stays.
    const QString dsStore = QDir(path).filePath(kDSStore);
    const QFileInfo lone(dsStore);
    if (lone.isFile() && !lone.isSymLink())
        QFile::remove(dsStore);
    // rmdir only: a picture that arrived since the folder was found empty
    // keeps the folder, and is never removed with it.
    if (QDir().rmdir(path))
        return true;
    Log::line(QStringLiteral("deleteFolderIfEmpty => [%1] was NOT deleted: it is no longer empty or cannot be removed").arg(path));
    return false;
}
