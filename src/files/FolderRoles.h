#pragma once

#include <QString>

// Whether the source, mirror and problem folders are laid out so that a
// finished picture can never come back into the source folder: the scan
// walks the whole source tree, so a mirror or problem folder inside it (or
// the same folder) would have every picture uploaded again and again.
class FolderRoles
{
public:
    // An empty text when the layout is sound, else the reason and what to
    // do. Both folders must exist; their real paths (links resolved) count.
    static QString layoutProblem(const QString &sourceFolder, const QString &mirrorFolder);

private:
    static bool inside(const QString &path, const QString &folder);
};
