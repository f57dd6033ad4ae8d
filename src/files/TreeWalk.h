#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

// The walk of the cleanup passes: every entry below a root, each folder
// before its contents, in name order. Symbolic links are neither followed
// nor handed on (a link must not lead a deleting pass out of its tree, and a
// link is no picture or folder of the tree's own), protected folders are
// neither entered nor handed on, and an entry that vanished since its folder
// was listed is logged and passed over.
class TreeWalk
{
public:
    struct Entry {
        QString path;     // absolute
        QString relative; // below the root, without a leading "/"
        QFileInfo info;   // read when the entry is handed on
    };
    enum class Next { Descend, Skip };
    using Visitor = std::function<Next(const Entry &entry)>;

    struct Options {
        QStringList protectedFolders;
        // Asked before each entry; true ends the walk (quitting).
        std::function<bool()> shouldStop;
    };
    struct Counts {
        int vanished = 0;
        bool stopped = false;
    };

    static Counts walk(const QString &root, const Options &options, const Visitor &visit);

    // Whether path is one of folders or lies below one (real paths compared).
    static bool isProtected(const QString &path, const QStringList &folders);

    // Called with each entry's path just before it is looked at; tests use
    // it to change a tree in the middle of a pass. nullptr removes it.
    using VisitHook = std::function<void(const QString &path)>;
    static void setVisitHook(VisitHook hook);

private:
    static void walkFolder(const QString &root, const QString &folder, const Options &options,
                           const Visitor &visit, Counts &counts);
};
