#pragma once

#include "EmptyFolderCleaner.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Stateless file operations of the uploader: moving a handled item out of the
// source folder into the mirror folder (finished uploads) or the problem
// folder, keeping its path relative to the source root, and small folder and
// visibility tests used by the cleanup and the order look-ups.
//
// A move reports through the log only; the caller goes on either way and the
// next scan finds whatever was left behind. The bool results exist for our
// own callers and tests: true when the item now lies at its destination and
// no longer at its source (for a folder: when its counterpart exists).
// A picture is never removed before it lies complete at its destination.
class ZAI_FileManager
{
public:
    // Answers the absolute path of the companion movie of the still at the
    // given (source) path, or nothing.
    using MovieFinder = std::function<std::optional<QString>(const QString &stillPath)>;

    // Into the mirror root (read from the preferences at the time of the
    // call), overwriting, without encapsulation.
    static bool moveFileToPath(const QString &relPath, const QString &srcRoot);
    // Into the mirror root with the given flags.
    static bool moveFileToPath(const QString &relPath, const QString &srcRoot,
                               bool doOverWrite, bool doEncapsulate);
    // The move itself: srcRoot/relPath to destRoot/relPath (or, encapsulated,
    // destRoot/<parent>/<base name>/<file name>).
    // Overwriting never destroys the only copy of a picture: an older,
    // different file at the destination is kept beside it under a name that
    // says it was replaced. A destination inside the source folder is
    // refused (the picture would be uploaded again). why, when given, gets
    // the reason of a failure.
    static bool moveFileToPath(const QString &relPath, const QString &srcRoot, const QString &destRoot,
                               bool doOverWrite, bool doEncapsulate, QString *why = nullptr);

    // Moves the still, then its companion movie (looked up beside the still's
    // former source path) with the same roots and flags. True when the still
    // moved and any movie found moved too.
    static bool moveFileAndCompanionMovieToPath(const QString &relPath, const QString &srcRoot,
                                                const QString &destRoot, bool doOverWrite,
                                                bool doEncapsulate, const MovieFinder &findMovie,
                                                QString *why = nullptr);

    // The name an older file keeps when a newer one takes its place:
    // "IMG_1.jpg" becomes "IMG_1 (replaced 20261212_195500).jpg"; a count
    // above 1 tells apart several replaced within one second.
    static QString replacedName(const QString &path, const QDateTime &when, int count = 1);
    // The movie's path relative to the same root: the still's folder joined
    // with the movie's file name.
    static QString companionMovieRelativePath(const QString &stillRelPath, const QString &moviePath);

    // True for a folder with no entries, or with ".DS_Store" as its only one.
    // A folder that cannot be listed is not empty.
    static bool isDirectoryEmpty(const QString &folderPath);

    // The empty-folder pass over folder (see EmptyFolderCleaner): with
    // doNotDeleteImmediateChild the folders directly inside it are kept
    // whatever their age; with beforeDate only folders whose item date is
    // earlier go. The folder itself is never removed. Nothing happens
    // (logged) when it is missing or not a folder.
    static EmptyFolderCleaner::Counts deleteFolderIfEmpty(const QString &folder, bool doNotDeleteImmediateChild,
                                                          const std::optional<QDateTime> &beforeDate,
                                                          CleanupProgress *progress,
                                                          const QStringList &protectedFolders = {},
                                                          const std::function<bool()> &shouldStop = {});
    static EmptyFolderCleaner::Counts deleteFolderIfEmpty(const QString &folder, bool doNotDeleteImmediateChild);
    // With the cut-off now minus daysOld days.
    static EmptyFolderCleaner::Counts deleteOLDFolderIfEmpty(const QString &folder, bool doNotDeleteImmediateChild,
                                                             qint32 daysOld,
                                                             const QDateTime &now = QDateTime::currentDateTime());

    // True for a name beginning with ".", a name listed in its folder's
    // ".hidden" file, and the system paths that are never shown.
    static bool isInvisibleFileAtPath2(const QString &path);
    // The names (file-system bytes) a folder's ".hidden" file lists.
    static QSet<QByteArray> namesListedAsHidden(const QString &folder);

    // The date of now minus the given hours and minutes as "yyyy_MM_dd", local
    // time: with 3 hours, the day's name changes at 03:00.
    static QString computeCurrentDaysFolderString2(qint32 hours, qint32 minutes);
    static QString computeCurrentDaysFolderString2(qint32 hours, qint32 minutes, const QDateTime &now);

private:
    static bool checkMoveArguments(const QString &relPath, const QString &srcRoot, const QString &destRoot);
    static bool createFolderCounterpart(const QString &destPath);
    static void createSubfolders(const QString &relPath, const QString &destRoot);
    static bool moveOneFile(const QString &fullSrcPath, const QString &destRoot,
                            const QString &destPath, bool doOverWrite, QString *why);
    static bool keepOlderFile(const QString &fullSrcPath, const QString &destPath, bool *replace, QString *keptAs,
                              QString *why);
    static bool destinationInsideSource(const QString &srcRoot, const QString &destRoot, const QString &relPath);
    static bool reportDestination(const QString &checkPath, bool done);
    static bool isListedInHiddenFile(const QString &path);
};

// The folder an encapsulated item goes into: the folder of destRoot/relPath,
// joined with the item's base name when it has one (and then created, single
// level, when create is set).
QString createEncapsulationFolder(const QString &destRoot, const QString &relPath, bool create);

// The encapsulated form of a relative path, without touching the disk.
QString convertItemWithEncapsulation(const QString &relPath);

// The part of the file name before its first "_"; nothing when the name holds
// no "_" or begins with one.
std::optional<QString> getBaseName1(const QString &path);
