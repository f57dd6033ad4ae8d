#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CleanupProgress;

// The old-photo pass over the mirror folder: every picture older than
// "prefDaysOldBeforeDeleting" days (1 when unset) is deleted for good, when
// "prefDoUseDeleteOldPhotos" is on. "Old" is exact: the picture's item date
// (its creation date, or its modification date where the file system keeps
// none) strictly earlier than now minus the days times 86,400 seconds. Only
// valid pictures go: a movie, a sidecar, any file that is no picture, and a
// movie thumbnail without its movie are kept, and so is a picture whose date
// cannot be read. Links are not followed, and a source folder that lies
// inside the mirror is never entered: a picture still waiting to upload is
// never touched.
class OldPhotoCleanup
{
public:
    struct Options {
        QDateTime now = QDateTime::currentDateTime();
        CleanupProgress *progress = nullptr;
        // Folders the pass never enters (the source and problem folders).
        QStringList protectedFolders;
        // Asked before each entry; true ends the pass early (quitting).
        std::function<bool()> shouldStop;
        // The wait before the pass starts, so that the launch goes first.
        int startDelayMs = 4000;
    };
    struct Counts {
        bool ran = false; // false: turned off, or the mirror is unusable
        int deleted = 0;
        int kept = 0;     // pictures not old enough, or without a date
        int skipped = 0;  // files that are not valid pictures
        int failed = 0;   // old pictures that could not be deleted
        int vanished = 0;
    };

    // The days the settings give, or nothing (logged) when they make no
    // sense as an age: a negative number would put the cut-off in the
    // future and delete every picture.
    static std::optional<qint32> daysOldBeforeDeleting();

    // The pass over the mirror folder of the settings.
    static Counts deleteOldOldPhotosAndFolderIfEmptyWorks(const Options &options);
    // The pass over mirrorRoot with a given age.
    static Counts deleteOldPhotos(const QString &mirrorRoot, qint32 days, const Options &options);

    // What the launch thread runs: the old-photo pass, then, when it ran,
    // the empty-folder pass over the whole mirror (every empty folder,
    // whatever its age).
    static void runLaunchPasses(const Options &options);
    // The source and problem folders of the settings.
    static QStringList foldersOutsideTheMirror();

private:
    static bool rootUsable(const QString &root);
    static void visitFile(const QString &path, const QString &relative, const QDateTime &cutOff,
                          const Options &options, Counts &counts);
};
