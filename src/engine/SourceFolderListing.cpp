/*
 * Turns a walk of the source folder into lists of picture entries and builds the orders the scan
 * picks candidates from. It applies an optional stable sort by modification time, then splits the
 * pictures into those lying directly in the folder and those in subfolders, combined as the normal
 * or priority order. The path-only helpers each enumerate the folder afresh, read the sort
 * preference and return item paths or absolute paths.
 */
#include "SourceFolderListing.h"

#include "SourceFolderWalker.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QMimeDatabase>

#include <algorithm>

bool SourceFolderListing::Entry::isRootItem() const
{
    // The search starts past the item path's leading "/": with folder "/src" (length 4),
    // "/src/a.jpg" has no later "/" and is a root item, while "/src/d/a.jpg" finds one at 6 and is
    // not.
    return absolutePath.indexOf(QLatin1Char('/'), folderLength + 1) < 0;
}

SourceFolderListing::Entry SourceFolderListing::Entry::forItem(const QString &folder, const QString &itemPath)
{
    Entry entry;
    const QString clean = cleanFolderPath(folder);
    entry.absolutePath = clean + itemPath;
    entry.folderLength = clean.size();
    return entry;
}

std::optional<SourceFolderListing> SourceFolderListing::enumerate(const QString &folder, bool deepSearch,
                                                                 QString *error)
{
    SourceFolderListing listing;
    // Trailing slashes are removed here and again inside the walker, so every entry's folderLength
    // matches fFolder.
    listing.fFolder = cleanFolderPath(folder);
    SourceFolderWalker walker(folder, deepSearch);
    if (!walker.walk(listing)) {
        if (error)
            *error = walker.error();
        return std::nullopt;
    }
    return listing;
}

QString SourceFolderListing::cleanFolderPath(const QString &folder)
{
    QString clean = folder;
    while (clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

QList<SourceFolderListing::Entry> SourceFolderListing::doSortUsing(const QList<Entry> &entries, qint64 sortTag)
{
    return sortTag == 0 ? entries : sortByModificationDate(entries);
}

QList<SourceFolderListing::Entry> SourceFolderListing::sortByModificationDate(const QList<Entry> &entries)
{
    QList<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry &a, const Entry &b) { return a.modifiedNs < b.modifiedNs; });
    return sorted;
}

QList<SourceFolderListing::Entry> SourceFolderListing::rootEntries(const QList<Entry> &sorted)
{
    QList<Entry> root;
    std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(root),
                 [](const Entry &e) { return e.isRootItem(); });
    return root;
}

QList<SourceFolderListing::Entry> SourceFolderListing::nonRootEntries(const QList<Entry> &sorted)
{
    QList<Entry> nonRoot;
    std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(nonRoot),
                 [](const Entry &e) { return !e.isRootItem(); });
    return nonRoot;
}

QList<SourceFolderListing::Entry> SourceFolderListing::normalOrder(const QList<Entry> &sorted)
{
    const QList<Entry> nonRoot = nonRootEntries(sorted);
    return nonRoot.isEmpty() ? rootEntries(sorted) : nonRoot;
}

QList<SourceFolderListing::Entry> SourceFolderListing::priorityOrder(const QList<Entry> &sorted, bool rootAllowed)
{
    const QList<Entry> root = rootEntries(sorted);
    if (root.isEmpty())
        return nonRootEntries(sorted);
    return rootAllowed ? root : root + nonRootEntries(sorted);
}

QList<qsizetype> SourceFolderListing::candidateOrder(qint64 sortTag, bool priority, bool rootAllowed) const
{
    std::vector<std::pair<qint64, qsizetype>> order;
    const QList<Entry> &entries = fFound.pictures;
    order.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        order.emplace_back(sortTag == 0 ? 0 : entries.at(i).modifiedNs, i);
    if (sortTag != 0)
        std::stable_sort(order.begin(), order.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<qsizetype> root, nonRoot;
    for (const auto &[modified, i] : order)
        (entries.at(i).isRootItem() ? root : nonRoot).append(i);
    if (priority)
        return root.isEmpty() ? nonRoot : rootAllowed ? root : root + nonRoot;
    return nonRoot.isEmpty() ? root : nonRoot;
}

QStringList SourceFolderListing::itemPaths(const QList<Entry> &entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const Entry &e : entries)
        paths << e.itemPath();
    return paths;
}

QStringList SourceFolderListing::absolutePaths(const QList<Entry> &entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const Entry &e : entries)
        paths << e.absolutePath;
    return paths;
}

namespace {

QList<SourceFolderListing::Entry> sortedEntries(const QString &folder, bool deepSearch)
{
    const auto listing = SourceFolderListing::enumerate(folder, deepSearch);
    if (!listing)
        return {};
    // The sort preference is read anew on each call, and a folder that cannot be read gives an
    // empty list rather than an error.
    const qint64 tag = PreferenceStore::standard().integerValue(PrefKey::prefSortSourceFolderTag);
    return SourceFolderListing::doSortUsing(listing->entries(), tag);
}

} // namespace

QStringList SourceFolderListing::getUrlsIn(const QString &folder, bool deepSearch)
{
    const auto listing = enumerate(folder, deepSearch);
    // Unlike the other path helpers this keeps enumeration order and ignores the sort preference.
    return listing ? absolutePaths(listing->entries()) : QStringList();
}

QStringList SourceFolderListing::getSortedUrlsIn(const QString &folder, bool deepSearch)
{
    return absolutePaths(sortedEntries(folder, deepSearch));
}

QStringList SourceFolderListing::getSortedUrlsPartialIn(const QString &folder, bool deepSearch)
{
    return itemPaths(sortedEntries(folder, deepSearch));
}

QStringList SourceFolderListing::getRootUrlsPartial(const QString &folder)
{
    // Without deep search no subfolder is entered, so this lists only the pictures lying directly
    // in the folder.
    return itemPaths(sortedEntries(folder, false));
}

QStringList SourceFolderListing::getNonRootUrlsPartial(const QString &folder)
{
    return itemPaths(nonRootEntries(sortedEntries(folder, true)));
}

QStringList SourceFolderListing::getNormalImageUrlsPartial(const QString &folder)
{
    return itemPaths(normalOrder(sortedEntries(folder, true)));
}

QStringList SourceFolderListing::getPriorityImageUrlsPartial(const QString &folder)
{
    // Uses the default rootAllowed, so root pictures, when there are any, exclude the subfolder
    // pictures.
    return itemPaths(priorityOrder(sortedEntries(folder, true)));
}

QStringList SourceFolderListing::getRemainingToBeUploadedUrls(const QString &folder)
{
    // Counts only pictures; movies and other files in the folder are not included.
    return absolutePaths(sortedEntries(folder, true));
}

bool SourceFolderListing::isValidImage(const QString &path)
{
    // The usual picture types are known without the shared type database,
    // which lives in files: a process short of descriptors must not start
    // taking every picture for some other kind of file.
    static const QStringList kImageSuffixes{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("png"),
        QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("dng")};
    static const QStringList kOtherSuffixes{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("txt"),
                                            QStringLiteral("plist"), QStringLiteral("xml")};
    // Only the last path component is examined; a name whose only dot is its first character
    // (".jpg") skips the suffix lists and goes to the type database.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        // Lowercasing makes "IMG.JPG" an image and "clip.MOV" a non-image without consulting the
        // database.
        const QString suffix = name.mid(dot + 1).toLower();
        if (kImageSuffixes.contains(suffix))
            return true;
        if (kOtherSuffixes.contains(suffix))
            return false;
    }
    static const QMimeDatabase database;
    // The database is asked by file name only; file contents are never read, and any "image/" type
    // among the matches is enough.
    const QList<QMimeType> types = database.mimeTypesForFileName(name);
    return std::any_of(types.begin(), types.end(), [](const QMimeType &type) {
        return type.name().startsWith(QLatin1String("image/"));
    });
}
