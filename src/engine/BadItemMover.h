#pragma once

#include <QVariantMap>

// Moves an item that must not be uploaded (a name the services refuse, or a
// picture the service rejected for good) and its companion movie into the
// problem folder beside the mirror folder, keeping its path relative to the
// source folder. The item dictionary needs "localItem" and
// "localRootFolder"; a missing key is logged and nothing moves.
class BadItemMover
{
public:
    // createIntermediateFolders: create the whole folder chain of the item
    // inside the problem folder first, not only its last level. True when
    // the picture now lies in the problem folder.
    // why, when given, gets the reason of a failure.
    static bool moveItemToBadFolder(const QVariantMap &item, bool createIntermediateFolders, QString *why = nullptr);
    // One file of the source folder (a movie left behind by its still) into
    // the problem folder, a name clash settled as for a picture.
    static bool moveFileToBadFolder(const QString &root, const QString &itemPath);

private:
    static void prepareFolder(const QString &problemFolder, const QString &itemPath, bool intermediate);
    // A picture refused for good must leave the source folder even when the
    // problem folder already holds a file of its name, or it would be sent
    // and refused again at every pass, ahead of every picture behind it.
    static bool settleNameClash(const QString &root, const QString &itemPath, const QString &problemFolder);
    static bool settleFile(const QString &source, const QString &target);
};
