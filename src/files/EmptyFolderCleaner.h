#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CleanupProgress;

// The empty-folder pass: walks a folder tree, each folder before its
// contents, and removes the folders that are empty (or hold a lone
// ".DS_Store"). A folder is visited before its contents, so a folder whose
// only contents are empty folders goes at the next pass: one pass removes
// one level. The walked folder itself is never removed, links are never
// followed nor removed, protected folders are never entered, and a folder
// is removed only with rmdir: one that received a file since it was found
// empty stays, with everything in it.
class EmptyFolderCleaner
{
public:
    struct Options {
        // Keep the folders directly inside the walked one, whatever their age.
        bool keepImmediateChildren = false;
        // Remove only folders whose item date is earlier than this.
        std::optional<QDateTime> before;
        CleanupProgress *progress = nullptr;
        // Folders (and everything below them) the pass never touches.
        QStringList protectedFolders;
        // Asked before each entry; true ends the pass early (quitting).
        std::function<bool()> shouldStop;
    };
    struct Counts {
        int deleted = 0; // folders removed
        int kept = 0;    // empty folders kept (age, immediate child, not removable)
        int vanished = 0;
    };

    static Counts run(const QString &folder, const Options &options);

private:
    // Whether the empty folder at path goes, by the options' rules.
    static bool mayDelete(const QString &folder, const QString &path, const QString &relative, const Options &options);
    static bool removeEmptyFolder(const QString &path, const QString &relative, const Options &options);
};
