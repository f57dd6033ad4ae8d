/*
 * Resolves an order's percent-encoded item location to an existing file. The location is decoded
 * and refused if it holds a ".." component. It is taken as it is when the method allows; otherwise
 * its tails are tried below one folder or below a list of folders. For a list, the entry names of
 * every folder are read into an index of which folder holds which name. That index is limited to
 * names announced by expectLocations and kept until the list changes, so a batch of orders costs
 * about one listing per folder.
 */
#include "OriginalItemResolver.h"

#include "files/ItemPath.h"
#include "files/ZAI_FileManager.h"
#include "platform/Log.h"
#include "platform/MacRomanText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <dirent.h>

namespace {
const char kClass[] = "ZAI_FileManager";

// QFileInfo follows links, so a link to a file counts; only folders are refused.
bool isFileAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// The folder's own reason for being no place to search, or nothing.
std::optional<QString> folderProblem(const std::optional<QString> &folder)
{
    if (!folder || folder->isEmpty())
        return QStringLiteral("no folder");
    const QFileInfo info(*folder);
    if (!info.exists())
        return QStringLiteral("inPath does NOT Exist = [%1] ??").arg(*folder);
    if (!info.isDir())
        return QStringLiteral("inPath is NOT a directory = [%1] ??").arg(*folder);
    return std::nullopt;
}

// Calls visit(name, type) for each entry of a folder, the name as
// file-system bytes (valid only during the call) and the type as the listing
// gives it. The folder is read as the directory lists it (as find reads it):
// no entry is examined beyond that, which keeps a batch of orders within
// about one listing of the searched folders. Nothing when it cannot be read.
template <typename Visit>
void forEachEntry(const QString &folder, Visit visit)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const struct dirent *e = ::readdir(dir)) {
        // fromRawData copies nothing, so the name points into the readdir buffer. Callers that
        // keep a name must copy it first.
        const QByteArray name = QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)));
        if (name != "." && name != "..")
            visit(name, e->d_type);
    }
    ::closedir(dir);
}

bool isRealFolder(const QString &parent, const QByteArray &name, unsigned char type)
{
    // A known type is trusted, so a link to a folder, reported as a link, never counts. Only an
    // unknown type costs a stat.
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    const QFileInfo info(parent + QLatin1Char('/') + QFile::decodeName(name));
    return info.isDir() && !info.isSymLink();
}

QString tailOf(const QStringList &components, qsizetype from)
{
    return components.mid(from).join(QLatin1Char('/'));
}
} // namespace

OriginalItemResolver::Method OriginalItemResolver::Method::fromTag(qint64 tag)
{
    // Only the low 16 bits count. One flag is set for 1 or 3 and the other for 2 or 3, so 3
    // enables both, 0 enables neither, and 0x10003 behaves as 3.
    const qint16 small = qint16(tag);
    return Method{(small & ~2) == 1, (small & ~1) == 2};
}

OriginalItemResolver::OriginalItemResolver(Method method)
    : fMethod(method)
{
}

QString OriginalItemResolver::decodedLocation(const QString &location)
{
    return MacRomanText::percentDecoded(location);
}

bool OriginalItemResolver::leavesItsFolders(const QString &decodedLocation)
{
    return ItemPath::components(decodedLocation).contains(QStringLiteral(".."));
}

QStringList OriginalItemResolver::candidatesInFolder(const QString &decodedLocation, const QString &folder)
{
    const QStringList components = ItemPath::components(decodedLocation);
    // The location itself comes first, then the folder joined to ever shorter tails.
    // "/Vol/Day1/a.jpg" with folder "/P" gives the location, then "/P/Vol/Day1/a.jpg",
    // "/P/Day1/a.jpg" and "/P/a.jpg".
    QStringList candidates{decodedLocation};
    for (qsizetype from = 1; from < components.size(); ++from)
        candidates << ItemPath::join(folder, tailOf(components, from));
    return candidates;
}

QStringList OriginalItemResolver::foldersToTry(const QStringList &searchList)
{
    QStringList folders = searchList;
    // The listed folders keep their order. The first folder's own subfolders follow in name order,
    // skipping dot names, names namesListedAsHidden returns for it, and anything that is not a
    // real folder.
    if (searchList.isEmpty())
        return folders;
    const QString first = searchList.first();
    const QSet<QByteArray> hidden = ZAI_FileManager::namesListedAsHidden(first);
    QStringList children;
    forEachEntry(first, [&](const QByteArray &name, unsigned char type) {
        if (!name.startsWith('.') && !hidden.contains(name) && isRealFolder(first, name, type))
            children << ItemPath::join(first, QFile::decodeName(name));
    });
    std::sort(children.begin(), children.end());
    return folders + children;
}

std::optional<QString> OriginalItemResolver::beginResolution(const QString &decoded, bool *searchFolders) const
{
    *searchFolders = false;
    // The ".." check comes before the as-is check, so such a location is refused even when it
    // exists.
    if (leavesItsFolders(decoded)) {
        Log::line(QStringLiteral("doResolveOriginalPath REFUSED [%1]: a \"..\" component would lead out of the folders searched").arg(decoded));
        return std::nullopt;
    }
    // Here an existing folder also counts, unlike the file checks made later.
    if (fMethod.asGiven && !decoded.isEmpty() && QFileInfo::exists(decoded)) {
        Log::line(QStringLiteral("Inside %1->[%2]... origItemPathString Exists AS IS...").arg(QLatin1String(kClass), decoded));
        return decoded;
    }
    *searchFolders = fMethod.folderSearch;
    return std::nullopt;
}

std::optional<QString> OriginalItemResolver::doResolveOriginalPathInPath(const QString &location,
                                                                         const std::optional<QString> &folder)
{
    const QString decoded = decodedLocation(location);
    bool searchFolders = false;
    if (auto found = beginResolution(decoded, &searchFolders))
        return found;
    if (!searchFolders)
        return std::nullopt;
    if (const auto problem = folderProblem(folder)) {
        Log::line(QStringLiteral("NOT Valid Path to search into: [%1] %2").arg(folder.value_or(QString()), *problem));
        return std::nullopt;
    }
    for (const QString &candidate : candidatesInFolder(decoded, *folder)) {
        if (isFileAt(candidate)) {
            Log::line(QStringLiteral("doResolveOriginalPath FOUND the item at Path: [%1]").arg(candidate));
            return candidate;
        }
    }
    Log::line(QStringLiteral("doResolveOriginalPath FAILED to Find the item at Path: [%1]").arg(decoded));
    return std::nullopt;
}

std::optional<QString> OriginalItemResolver::doResolveOriginalPath(const QString &location,
                                                                   const std::optional<QStringList> &searchList)
{
    // Without a list, the single-folder path runs with no folder. That logs "no folder" and finds
    // nothing unless the location is used as given.
    if (!searchList || searchList->isEmpty())
        return doResolveOriginalPathInPath(location, std::nullopt);
    const QString decoded = decodedLocation(location);
    bool searchFolders = false;
    if (auto found = beginResolution(decoded, &searchFolders))
        return found;
    if (!searchFolders)
        return std::nullopt;
    // When only folder search is enabled, the location is still accepted here if a file already
    // sits at it.
    if (isFileAt(decoded)) {
        Log::line(QStringLiteral("FOUND an ITEM... [%1]").arg(decoded));
        return decoded;
    }
    // The index is built or reused first. It needs the location's components to know whether every
    // name was announced.
    indexFolders(*searchList, ItemPath::components(decoded));
    if (auto found = searchIndexedFolders(decoded)) {
        Log::line(QStringLiteral("FOUND an ITEM... [%1]").arg(*found));
        return found;
    }
    Log::line(QStringLiteral("doResolveOriginalPath FAILED to Find the item at Path: [%1] in %2 folder(s) of [%3]")
                  .arg(decoded)
                  .arg(fFolders.size())
                  .arg(searchList->join(QStringLiteral(", "))));
    return std::nullopt;
}

void OriginalItemResolver::expectLocations(const QStringList &locations)
{
    for (const QString &location : locations) {
        // The first component is skipped, as in the search; for an absolute path that component is
        // "/".
        const QStringList components = ItemPath::components(decodedLocation(location));
        for (qsizetype from = 1; from < components.size(); ++from)
            fExpectedNames.insert(QFile::encodeName(components.at(from)));
    }
    fFolders.clear(); // listed again, for the names now expected
}

bool OriginalItemResolver::indexCovers(const QStringList &components) const
{
    if (fExpectedNames.isEmpty())
        return true;
    for (qsizetype from = 1; from < components.size(); ++from)
        if (!fExpectedNames.contains(QFile::encodeName(components.at(from))))
            return false;
    return true;
}

void OriginalItemResolver::indexFolders(const QStringList &searchList, const QStringList &components)
{
    // Clearing the expected names before the rebuild makes the new listing keep every entry, so
    // the unannounced location can still be found.
    if (!indexCovers(components)) {
        // A location nobody announced: from now on every name is kept.
        fExpectedNames.clear();
        fFolders.clear();
    }
    // The index is reused only for the same list and when a listing already exists.
    // expectLocations and an uncovered location both empty fFolders to force a new listing.
    if (searchList == fIndexedList && !fFolders.isEmpty())
        return;
    fIndexedList = searchList;
    fFolders = foldersToTry(searchList);
    fFolderHolding.clear();
    fMoreFoldersHolding.clear();
    for (int position = 0; position < fFolders.size(); ++position) {
        const QString &folder = fFolders.at(position);
        if (const auto problem = folderProblem(folder)) {
            Log::line(QStringLiteral("NOT Valid Path to search into: [%1] %2").arg(folder, *problem));
            continue;
        }
        // The first folder in try order that holds a name goes to fFolderHolding, and later ones
        // go to fMoreFoldersHolding. Names are copied because the listing's bytes live only for
        // the call.
        forEachEntry(folder, [&](const QByteArray &name, unsigned char) {
            if (!fExpectedNames.isEmpty() && !fExpectedNames.contains(name))
                return;
            const auto first = fFolderHolding.constFind(name);
            if (first == fFolderHolding.cend())
                fFolderHolding.insert(QByteArray(name.constData(), name.size()), position);
            else if (first.value() != position)
                fMoreFoldersHolding.insert(QByteArray(name.constData(), name.size()), position);
        });
    }
}

std::optional<QString> OriginalItemResolver::searchIndexedFolders(const QString &decoded) const
{
    // Every (folder, tail) whose first component the folder holds, in the
    // order the folders and then the tails are tried.
    const QStringList components = ItemPath::components(decoded);
    // Sorting tries lower folder positions first and, within one folder, the longer tail first.
    // For "/A/B/c.jpg", with folder 1 holding "A" and folder 0 holding "B", the pairs (1,1) and
    // (0,2) sort so that folder0/B/c.jpg is tried before folder1/A/B/c.jpg.
    QList<QPair<int, qsizetype>> tries;
    for (qsizetype from = 1; from < components.size(); ++from) {
        const QByteArray name = QFile::encodeName(components.at(from));
        const auto first = fFolderHolding.constFind(name);
        if (first == fFolderHolding.cend())
            continue;
        tries.append({first.value(), from});
        for (auto more = fMoreFoldersHolding.constFind(name); more != fMoreFoldersHolding.cend() && more.key() == name; ++more)
            tries.append({more.value(), from});
    }
    std::sort(tries.begin(), tries.end());
    for (const auto &[position, from] : tries) {
        const QString candidate = ItemPath::join(fFolders.at(position), tailOf(components, from));
        if (isFileAt(candidate)) {
            Log::line(QStringLiteral("doResolveOriginalPath FOUND the item at Path: [%1]").arg(candidate));
            return candidate;
        }
    }
    return std::nullopt;
}
