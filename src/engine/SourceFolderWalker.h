#pragma once

#include "engine/SourceFolderListing.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <memory>
#include <vector>

#include <sys/stat.h>

// Reads one folder tree for SourceFolderListing with plain directory calls:
// the scan lists thousands of pictures at every pass, and the type of most
// entries is known from the directory itself without a stat of its own. The
// subfolders of the top folder (one per client, typically) are read on a few
// threads at once, and their pictures put back in enumeration order.
class SourceFolderWalker
{
public:
    SourceFolderWalker(const QString &folder, bool deepSearch);

    // False when the folder itself cannot be opened.
    bool walk(QList<SourceFolderListing::Entry> &out);

private:
    // A top-level subfolder read on a worker thread; its pictures go in at
    // position of the top folder's listing.
    struct Deferred {
        int fd;
        QString path;
        qsizetype position;
        QList<SourceFolderListing::Entry> entries;
    };
    struct Visited {
        QMutex mutex;
        QSet<QPair<quint64, quint64>> folders;
        bool insert(quint64 device, quint64 inode); // false when seen before
    };

    SourceFolderWalker(const SourceFolderWalker &parent, bool);
    void walkDirectory(int dirFd, const QString &dirPrefix, QList<SourceFolderListing::Entry> &out);
    void visitEntry(int dirFd, const QByteArray &name, unsigned char type, const QString &dirPrefix,
                    QList<SourceFolderListing::Entry> &out);
    void descend(int dirFd, const QByteArray &name, const QString &path, QList<SourceFolderListing::Entry> &out);
    void walkDeferred(std::vector<Deferred> &deferred);
    static QList<SourceFolderListing::Entry> merged(QList<SourceFolderListing::Entry> &top,
                                                    std::vector<Deferred> &deferred);
    bool isImageName(QStringView name);
    static bool isPackageName(QStringView name);
    static QSet<QByteArray> readHiddenList(int dirFd);
    static SourceFolderListing::Entry makeEntry(QString &&path, qsizetype folderLength, const struct stat &st);

    static constexpr int kMaxWorkers = 4;

    QString fFolder;
    QByteArray fFolderBytes;
    bool fDeep;
    QHash<QString, bool> fImageSuffixes;
    QString fLastSuffix;
    bool fLastSuffixIsImage = false;
    std::shared_ptr<Visited> fVisited;
    std::vector<Deferred> *fDeferred = nullptr; // set while the top folder is read
};
