#pragma once

#include "engine/SourceFolderListing.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

// Reads one folder tree for SourceFolderListing with plain directory calls:
// the scan lists thousands of pictures at every pass, and the type of most
// entries is known from the directory itself without a stat of its own. The
// subfolders of the top folder (one per client, typically) are read on a few
// threads at once, and their pictures put back in enumeration order.
//
// A folder's descriptor is closed before its subfolders are read, so a walk
// holds at most one descriptor per thread however wide or deep the tree is: a
// source folder of thousands of client folders must not exhaust the
// process's descriptors and make every later look at a picture fail. A folder
// or file that cannot be read for any reason but having vanished is an error
// of the listing, never an empty folder.
class SourceFolderWalker
{
public:
    SourceFolderWalker(const QString &folder, bool deepSearch);

    // False when the folder itself cannot be opened (error() says why).
    bool walk(SourceFolderListing &listing);
    QString error() const { return fError; }

private:
    // A top-level subfolder read on a worker thread; its pictures go in at
    // `position` of the top folder's listing.
    struct Deferred {
        QString path;
        qsizetype position;
        SourceFolderListing::Found found;
    };
    struct Shared {
        std::mutex mutex;
        QSet<QPair<quint64, quint64>> folders;
        QStringList errors;
        bool insertFolder(quint64 device, quint64 inode); // false when seen before
        void addError(const QString &text);
    };
    // An entry of a folder, read while the folder is open.
    struct Item {
        QString path;
        bool isFolder = false;
        struct stat st {};
    };

    SourceFolderWalker(const SourceFolderWalker &parent, bool);
    void walkFolder(const QString &path, SourceFolderListing::Found &out);
    bool readFolder(int dirFd, const QString &dirPrefix, std::vector<Item> &items);
    void visitEntry(int dirFd, const QByteArray &name, unsigned char type, const QString &dirPrefix,
                    std::vector<Item> &items);
    void classify(Item &item, SourceFolderListing::Found &out);
    void walkDeferred(std::vector<Deferred> &deferred);
    static void merged(SourceFolderListing::Found &top, std::vector<Deferred> &deferred,
                       SourceFolderListing::Found &out);
    bool isImageName(QStringView name);
    static bool isPackageName(QStringView name);
    static QSet<QByteArray> readHiddenList(int dirFd);
    static SourceFolderListing::Entry makeEntry(QString &&path, qsizetype folderLength, const struct stat &st);

    static constexpr int kMaxWorkers = 4;

    QString fFolder;
    QByteArray fFolderBytes;
    bool fDeep;
    QString fError;
    QHash<QString, bool> fImageSuffixes;
    QString fLastSuffix;
    bool fLastSuffixIsImage = false;
    std::shared_ptr<Shared> fShared;
    std::vector<Deferred> *fDeferred = nullptr; // set while the top folder is read
};
