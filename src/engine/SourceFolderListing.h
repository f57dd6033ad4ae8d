#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The pictures of a source folder, as the scan and the remaining-count badge
// see them. A listing is read from the disk each time it is made (nothing is
// kept between scans): hidden entries (a name beginning with "." or listed in
// the folder's ".hidden" file), the contents of packages, directories and
// anything whose extension does not name an image type are left out. Symbolic
// links to folders are not followed, so a link loop cannot trap the walk; a
// link to a picture is listed. Names that are not valid UTF-8 and entries that
// vanish while the folder is read are skipped with a log line; a subfolder or
// file that cannot be read is skipped too, and the listing keeps the reason
// in errors(), so that nobody takes a failed read for an empty folder. Movies
// and files of other types are not candidates but are counted: a source
// folder is empty only when it holds none of them either.
class SourceFolderListing
{
public:
    struct Entry {
        QString absolutePath;     // folder + item path
        qsizetype folderLength = 0; // where the item path begins
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;

        // Relative to the folder, with a leading "/".
        QStringView itemPathView() const { return QStringView(absolutePath).mid(folderLength); }
        QString itemPath() const { return absolutePath.mid(folderLength); }
        QString folder() const { return absolutePath.left(folderLength); }
        bool isRootItem() const; // lies directly in the listed folder
        // An entry for a path alone (no dates or identity).
        static Entry forItem(const QString &folder, const QString &itemPath);
    };

    // What a walk finds besides the folders it descends into.
    struct Found {
        QList<Entry> pictures;
        QStringList movies;        // absolute paths; they travel with their still
        qsizetype otherFiles = 0;  // visible files of any other type
    };

    // Reads the folder once; nothing when the folder itself cannot be read
    // (error, when given, then says why).
    static std::optional<SourceFolderListing> enumerate(const QString &folder, bool deepSearch,
                                                        QString *error = nullptr);

    QString folder() const { return fFolder; }
    // The pictures, in the file system's enumeration order (a folder's
    // contents follow it).
    const QList<Entry> &entries() const { return fFound.pictures; }
    bool isEmpty() const { return fFound.pictures.isEmpty(); }
    const QStringList &movies() const { return fFound.movies; }
    qsizetype otherFiles() const { return fFound.otherFiles; }
    // Subfolders and files that could not be read, one line each.
    const QStringList &errors() const { return fErrors; }

    // Oldest modification first when sortTag is not 0, ties in enumeration
    // order; enumeration order when it is 0.
    static QList<Entry> doSortUsing(const QList<Entry> &entries, qint64 sortTag);
    static QList<Entry> sortByModificationDate(const QList<Entry> &entries);

    // The two candidate orders over the sorted deep listing of the folder.
    // normal: subfolder pictures, and only when there is none, root pictures;
    // priority: root pictures, and only when there is none, the others.
    // When root pictures cannot be uploaded at all (rootAllowed false: client
    // names come from folders), they must not hide the others: the priority
    // order then goes on from them to the subfolder pictures.
    static QList<Entry> rootEntries(const QList<Entry> &sorted);
    static QList<Entry> nonRootEntries(const QList<Entry> &sorted);
    static QList<Entry> normalOrder(const QList<Entry> &sorted);
    static QList<Entry> priorityOrder(const QList<Entry> &sorted, bool rootAllowed = true);

    // The same candidate order as positions in entries(), without copying
    // the entries (the scan computes it at every pass).
    QList<qsizetype> candidateOrder(qint64 sortTag, bool priority, bool rootAllowed = true) const;

    // The folder-path forms of the same operations; each answers an empty
    // list when its result would be empty. Sorting follows the preference
    // "prefSortSourceFolderTag".
    static QStringList getUrlsIn(const QString &folder, bool deepSearch);
    static QStringList getSortedUrlsIn(const QString &folder, bool deepSearch);
    static QStringList getSortedUrlsPartialIn(const QString &folder, bool deepSearch);
    static QStringList getRootUrlsPartial(const QString &folder);
    static QStringList getNonRootUrlsPartial(const QString &folder);
    static QStringList getNormalImageUrlsPartial(const QString &folder);
    static QStringList getPriorityImageUrlsPartial(const QString &folder);
    static QStringList getRemainingToBeUploadedUrls(const QString &folder);

    // True when the type named by the file-name extension is an image type.
    static bool isValidImage(const QString &path);

    // The folder path without trailing "/" (item paths then always begin
    // with "/").
    static QString cleanFolderPath(const QString &folder);

    static QStringList itemPaths(const QList<Entry> &entries);
    static QStringList absolutePaths(const QList<Entry> &entries);

private:
    QString fFolder;
    Found fFound;
    QStringList fErrors;

    friend class SourceFolderWalker;
};

Q_DECLARE_TYPEINFO(SourceFolderListing::Entry, Q_RELOCATABLE_TYPE);
