#pragma once

#include <QString>
#include <QStringList>

// Path arithmetic for item paths: a path relative to a root folder, with "/"
// between components and sometimes a leading "/" (which counts as one
// component of its own). Pure string work; nothing here touches the disk.
class ItemPath
{
public:
    // Root and relative path with exactly one "/" between them, repeated
    // slashes collapsed and no trailing slash ("/M" + "/a.jpg" = "/M/a.jpg").
    static QString join(const QString &root, const QString &relPath);

    // "/Day1/a.jpg" -> {"/", "Day1", "a.jpg"}; "Day1/a.jpg" -> {"Day1", "a.jpg"}.
    static QStringList components(const QString &path);

    // The path without its last component: "/a.jpg" -> "/", "a.jpg" -> "",
    // "/Day1/a.jpg" -> "/Day1".
    static QString parent(const QString &path);

    // The last component, trailing slashes ignored: "Day1/a.jpg" -> "a.jpg".
    static QString lastComponent(const QString &path);

    // The path with every "[" and "]" at both ends removed ("[[/a.jpg]" ->
    // "/a.jpg"), as order services mark a path to be taken as it is.
    static QString withoutBrackets(const QString &path);
    // True when a ".." component would lead out of the root it is joined to.
    static bool leavesRoot(const QString &relPath);

private:
    static QString withoutTrailingSlashes(const QString &path);
};
