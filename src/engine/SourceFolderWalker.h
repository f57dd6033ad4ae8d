#pragma once

#include "engine/SourceFolderListing.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

// Reads one folder tree for SourceFolderListing with plain directory calls:
// the scan lists thousands of pictures at every pass, and the type of most
// entries is known from the directory itself without a stat of its own.
class SourceFolderWalker
{
public:
    SourceFolderWalker(const QString &folder, bool deepSearch);

    // False when the folder itself cannot be opened.
    bool walk(QList<SourceFolderListing::Entry> &out);

private:
    void walkDirectory(int dirFd, const QString &relative, QList<SourceFolderListing::Entry> &out);
    void visitEntry(int dirFd, const QByteArray &name, unsigned char type, const QString &relative,
                    QList<SourceFolderListing::Entry> &out);
    void descend(int dirFd, const QByteArray &name, const QString &childRelative,
                 QList<SourceFolderListing::Entry> &out);
    bool isImageName(const QString &name);
    static bool isPackageName(const QString &name);
    static QSet<QByteArray> readHiddenList(int dirFd);
    static SourceFolderListing::Entry makeEntry(const QString &folder, const QString &itemPath,
                                                const struct stat &st);

    QString fFolder;
    QByteArray fFolderBytes;
    bool fDeep;
    QHash<QString, bool> fImageSuffixes;
    QSet<QPair<quint64, quint64>> fVisitedDirectories;
};
