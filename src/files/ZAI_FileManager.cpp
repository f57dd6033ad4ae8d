/*
 * Moves handled items from a source root to a destination root under the same relative path, and
 * offers the folder, visibility and day-name tests used elsewhere. A move goes through
 * moveFileToPath. It checks the arguments, that the source exists and that the destination does
 * not nest inside the source. A folder then only gets its counterpart made, while a file gets its
 * parent folders, an optional encapsulation folder, and a call to moveOneFile. moveOneFile asks
 * keepOlderFile to set aside a different older file, moves with SafeFileMover, and puts the older
 * file back when the move failed. reportDestination turns the outcome into the bool, and no state
 * is kept between calls besides the log.
 */
#include "ZAI_FileManager.h"

#include "FileContent.h"
#include "ItemPath.h"
#include "SafeFileMover.h"

#include "config/Preferences.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {
// Names the class in the Log::inside calls and in the deleteFolderIfEmpty log lines.
const char *const kClass = "ZAI_FileManager";
const QString kDSStore = QStringLiteral(".DS_Store");
// 1 << 20 is 1,048,576 bytes, the most of a ".hidden" file that namesListedAsHidden reads; names
// past that point are not seen.
constexpr qint64 kMaxHiddenListBytes = 1 << 20;

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Goes through QFile::encodeName so the std::filesystem path holds the same file-system bytes Qt
// uses for this name.
std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The encapsulation folder's name. A base name of "." or ".." would put the
// item beside or above its own folder, so such names are not used.
std::optional<QString> encapsulationName(const QString &relPath)
{
    // The base name is the text before the first "_": "IMG_1.jpg" gives "IMG", so "a/IMG_1.jpg" is
    // encapsulated as "a/IMG/IMG_1.jpg".
    const std::optional<QString> base = getBaseName1(relPath);
    if (!base || *base == QLatin1String(".") || *base == QLatin1String(".."))
        return std::nullopt;
    return base;
}
} // namespace

bool ZAI_FileManager::moveFileToPath(const QString &relPath, const QString &srcRoot)
{
    Log::inside(kClass, "moveFileToPath:fromSrcPath:");
    // The mirror folder is read from the preferences on each call, so a changed preference applies
    // to the next move.
    return moveFileToPath(relPath, srcRoot, Preferences::getLocalMasterMirrorSiteFolder(), true, false);
}

bool ZAI_FileManager::moveFileToPath(const QString &relPath, const QString &srcRoot,
                                     bool doOverWrite, bool doEncapsulate)
{
    Log::inside(kClass, "moveFileToPath:fromSrcPath:doOverWrite:doEncapsulate:");
    return moveFileToPath(relPath, srcRoot, Preferences::getLocalMasterMirrorSiteFolder(),
                          doOverWrite, doEncapsulate);
}

bool ZAI_FileManager::moveFileToPath(const QString &relPath, const QString &srcRoot, const QString &destRoot,
                                     bool doOverWrite, bool doEncapsulate, QString *why)
{
    Log::inside(kClass, "moveFileToPath:fromSrcPath:toDestPath:doOverWrite:doEncapsulate:",
                QStringLiteral("doEncapsulate=") + yesNo(doEncapsulate));
    // A local string stands in when why is null, so every later step can write *why without
    // checking it.
    QString reason;
    if (!why)
        why = &reason;
    if (!checkMoveArguments(relPath, srcRoot, destRoot)) {
        *why = QStringLiteral("no item to move");
        return false;
    }
    const QString fullSrcPath = ItemPath::join(srcRoot, relPath);
    const QFileInfo source(fullSrcPath);
    if (!source.exists()) {
        *why = QStringLiteral("[%1] is no longer there").arg(fullSrcPath);
        return false;
    }
    if (destRoot.isEmpty()) {
        *why = QStringLiteral("no destination folder is set");
        Log::line(QStringLiteral("moveFileToPath2 => destination folder NOT set, item stays in place: [%1]")
                      .arg(fullSrcPath));
        return false;
    }
    // mkdir makes a single level and its result is ignored; if destRoot still does not exist,
    // destinationInsideSource gets an empty real path and does not refuse, leaving the outcome to
    // the steps below.
    QDir().mkdir(destRoot); // usually exists already
    // Runs after mkdir because canonicalFilePath is empty for a path that does not exist yet.
    if (destinationInsideSource(srcRoot, destRoot, relPath)) {
        *why = QStringLiteral("its destination [%1] lies inside the source folder [%2], where it would be uploaded again")
                   .arg(ItemPath::join(destRoot, relPath), srcRoot);
        Log::line(QStringLiteral("moveFileToPath2 => NOT moved: ") + *why);
        return false;
    }
    QString destPath = ItemPath::join(destRoot, relPath);
    // Tested before createSubfolders and encapsulation: a folder is never encapsulated, and its
    // counterpart is made with a single mkdir.
    if (source.isDir())
        return createFolderCounterpart(destPath);
    // The parent folders of relPath come first, so the encapsulation folder, made with a
    // single-level mkdir, has a place to go.
    createSubfolders(relPath, destRoot);
    if (doEncapsulate)
        destPath = ItemPath::join(createEncapsulationFolder(destRoot, relPath, true), ItemPath::lastComponent(relPath));
    return moveOneFile(fullSrcPath, destRoot, destPath, doOverWrite, why);
}

// Both roots exist by now; their real paths decide, so that a link to a
// folder inside the source counts as inside.
bool ZAI_FileManager::destinationInsideSource(const QString &srcRoot, const QString &destRoot, const QString &relPath)
{
    // canonicalFilePath resolves links and is empty for a missing path; an empty one gives no
    // decision, and the move is not refused here.
    const QString source = QFileInfo(srcRoot).canonicalFilePath();
    const QString root = QFileInfo(destRoot).canonicalFilePath();
    if (source.isEmpty() || root.isEmpty())
        return false;
    const QString destination = QDir::cleanPath(ItemPath::join(root, relPath));
    // The added "/" keeps "/p/src2" from counting as inside "/p/src". Example: source "/p/src",
    // destRoot "/p/src/done" and relPath "x.jpg" give "/p/src/done/x.jpg", which starts with
    // "/p/src/" and is refused.
    return destination == source || destination.startsWith(source + QLatin1Char('/'));
}

QString ZAI_FileManager::replacedName(const QString &path, const QDateTime &when, int count)
{
    const QString folder = ItemPath::parent(path);
    const QString name = ItemPath::lastComponent(path);
    // dot > 0 keeps a leading dot in the stem: ".hidden" has no extension, and "a.tar.gz" splits
    // into "a.tar" and ".gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // The stamp has a resolution of one second, so two replacements in the same second share it
    // and the count tells them apart, as in "IMG_1 (replaced 20261212_195500 2).jpg".
    QString stamp = when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (count > 1)
        stamp += QStringLiteral(" %1").arg(count);
    return ItemPath::join(folder, QStringLiteral("%1 (replaced %2)%3").arg(stem, stamp, extension));
}

// An older, different file at the destination keeps its bytes under another
// name; the same bytes are simply replaced. False when the older file could
// not be set aside (the move must then not happen).
bool ZAI_FileManager::keepOlderFile(const QString &fullSrcPath, const QString &destPath, bool *replace,
                                    QString *keptAs, QString *why)
{
    const QFileInfo existing(destPath);
    // When the destination holds nothing, a folder or a link, there is nothing to keep aside, and
    // replace stays as the caller set it.
    if (!existing.isFile() || existing.isSymLink())
        return true;
    // The same bytes mean no picture is lost, so the destination may simply be overwritten.
    if (FileContent::same(fullSrcPath, destPath)) {
        *replace = true;
        return true;
    }
    // One time is used for every try, so the candidate names differ only in their count.
    const QDateTime now = QDateTime::currentDateTime();
    QString kept = replacedName(destPath, now);
    // Tries counts 2 to 999 until a free name turns up; after 999 the last name is used whether
    // free or not, and moveFile is called without replacing.
    for (int n = 2; QFileInfo::exists(kept) && n < 1000; ++n)
        kept = replacedName(destPath, now, n);
    const SafeFileMover::Result result = SafeFileMover::moveFile(destPath, kept, /*replace=*/false);
    if (!result.moved()) {
        *why = QStringLiteral("an older [%1] is in the way and could not be kept aside: %2").arg(destPath, result.error);
        Log::line(QStringLiteral("moveFileToPath2 => ") + *why);
        return false;
    }
    // The destination is free now, so the move that follows must not replace and replace is set
    // false.
    Log::line(QStringLiteral("moveFileToPath2 => [%1] held an older, different picture: kept it as [%2]").arg(destPath, kept));
    *replace = false;
    *keptAs = kept;
    return true;
}

bool ZAI_FileManager::checkMoveArguments(const QString &relPath, const QString &srcRoot, const QString &destRoot)
{
    // Emptiness is tested first, and then whether relPath leaves its root, before relPath is ever
    // joined to a root.
    if (relPath.isEmpty() || srcRoot.isEmpty()) {
        Log::line(QStringLiteral("moveFileToPath2 => nothing to move: srcPath=[%1] item=[%2]").arg(srcRoot, relPath));
        return false;
    }
    if (ItemPath::leavesRoot(relPath)) {
        Log::line(QStringLiteral("moveFileToPath2 => item path leaves its root folder, NOT moved: [%1] in [%2] to [%3]")
                      .arg(relPath, srcRoot, destRoot));
        return false;
    }
    return true;
}

// A source folder is never moved: only its counterpart is made.
bool ZAI_FileManager::createFolderCounterpart(const QString &destPath)
{
    // mkdir's result is not used; the isDir test decides, so a counterpart that already existed
    // also counts as done.
    QDir().mkdir(destPath);
    Log::line(QStringLiteral("createDirectory %1").arg(destPath));
    return reportDestination(destPath, QFileInfo(destPath).isDir());
}

void ZAI_FileManager::createSubfolders(const QString &relPath, const QString &destRoot)
{
    // A relPath of one component lies directly in destRoot, which already exists.
    if (ItemPath::components(relPath).size() < 2)
        return;
    const QString subfolder = ItemPath::join(destRoot, ItemPath::parent(relPath));
    if (QFileInfo::exists(subfolder))
        return;
    Log::line(QStringLiteral("trying to create doneFolder = %1").arg(destRoot));
    std::error_code error;
    // create_directories makes every missing level of relPath's parent, unlike the single-level
    // QDir::mkdir; an error is only logged, and the steps after it still run.
    std::filesystem::create_directories(nativePath(subfolder), error);
    if (error)
        Log::line(QStringLiteral("problem with creating subfolder in doneFolder = %1")
                      .arg(QString::fromStdString(error.message())));
}

bool ZAI_FileManager::moveOneFile(const QString &fullSrcPath, const QString &destRoot,
                                  const QString &destPath, bool doOverWrite, QString *why)
{
    // Read before keepOlderFile may move the destination file aside.
    const QFileInfo existing(destPath);
    // A folder in the way is never deleted to make room for a file: the move
    // then fails.
    if (doOverWrite && existing.isDir() && !existing.isSymLink()) {
        Log::line(QStringLiteral("moveFileToPath2 => removeFileAtPath Failed for item [ [%1]???").arg(destPath));
        Log::line(QStringLiteral("moveFileToPath2 => a folder is in the way and is not removed: [%1]").arg(destPath));
    }
    // replace becomes true only when keepOlderFile finds the same bytes; without doOverWrite it
    // stays false for moveFile.
    bool replace = false;
    QString kept;
    // A false result means the older file is still in place, so the move is skipped and cannot
    // overwrite it.
    if (doOverWrite && !keepOlderFile(fullSrcPath, destPath, &replace, &kept, why))
        return reportDestination(destPath, false);
    Log::line(QStringLiteral("moveFileToPath2\n\tfullSrcPath = [%1]\n\tdoneFolder = [%2]\n\tdestPath = [%3]")
                  .arg(fullSrcPath, destRoot, destPath));
    const SafeFileMover::Result result = SafeFileMover::moveFile(fullSrcPath, destPath, replace);
    // NotMoved leaves the source where it was; CopiedSourceKept means the destination got a copy
    // while the source is still there, and result.error becomes why.
    if (result.outcome == SafeFileMover::Outcome::NotMoved) {
        *why = QStringLiteral("cannot move it to [%1]: %2").arg(destPath, result.error);
        Log::line(QStringLiteral("moveFileToPath2 => movePath Failed???"));
        Log::line(QStringLiteral("moveFileToPath2 => [%1] stays in place: %2").arg(fullSrcPath, result.error));
        // Nothing took the older picture's place: it gets its name back.
        if (!kept.isEmpty() && SafeFileMover::moveFile(kept, destPath, false).moved())
            Log::line(QStringLiteral("moveFileToPath2 => [%1] is back under its own name").arg(destPath));
    } else if (result.outcome == SafeFileMover::Outcome::CopiedSourceKept) {
        *why = result.error;
        Log::line(QStringLiteral("moveFileToPath2 => [%1] is now at [%2] too: %3").arg(fullSrcPath, destPath, result.error));
    }
    // The mover's moved() report is combined with the destination's existence; see
    // reportDestination.
    return reportDestination(destPath, result.moved());
}

// Success is reported only for what this call did: an old file that blocked
// the move also exists at the destination, yet nothing was moved.
bool ZAI_FileManager::reportDestination(const QString &checkPath, bool done)
{
    // done is tested first, so an existing destination alone never counts as success; the
    // existence test then confirms the result on disk.
    if (done && QFileInfo::exists(checkPath)) {
        Log::line(QStringLiteral("moveFileToPath2 => destination moved/created Successfully"));
        return true;
    }
    Log::line(QStringLiteral("moveFileToPath2 => destination NOT moved or created: %1").arg(checkPath));
    return false;
}

bool ZAI_FileManager::moveFileAndCompanionMovieToPath(const QString &relPath, const QString &srcRoot,
                                                      const QString &destRoot, bool doOverWrite,
                                                      bool doEncapsulate, const MovieFinder &findMovie,
                                                      QString *why)
{
    // The still moves first; why holds its failure, or later the movie's, since both moves write
    // to it.
    const bool stillMoved = moveFileToPath(relPath, srcRoot, destRoot, doOverWrite, doEncapsulate, why);
    // Without a finder or with empty arguments there is no movie to look for, and the still's
    // result stands.
    if (!findMovie || relPath.isEmpty() || srcRoot.isEmpty())
        return stillMoved;
    if (!stillMoved) {
        // The movie stays with its still: a movie thumbnail whose movie had
        // gone ahead would never be ready again in the source folder.
        Log::line(QStringLiteral("moveFileAndCompanionMovieToPath => [%1] did not move; its movie stays beside it").arg(relPath));
        return false;
    }
    // The movie is still in the source folder, beside where the still was.
    const std::optional<QString> moviePath = findMovie(ItemPath::join(srcRoot, relPath));
    // With no companion movie found, the still's success is the whole result.
    if (!moviePath)
        return stillMoved;
    // The movie keeps the still's relative folder: a still "a/IMG_1.jpg" and a movie
    // ".../IMG_1.mov" give "a/IMG_1.mov", encapsulated as "a/IMG/IMG_1.mov" beside the still.
    const bool movieMoved = moveFileToPath(companionMovieRelativePath(relPath, *moviePath), srcRoot, destRoot,
                                           doOverWrite, doEncapsulate, why);
    if (!movieMoved)
        Log::line(QStringLiteral("moveFileAndCompanionMovieToPath => the movie [%1] stays in the source folder for now; "
                                 "a later pass sends it after its still").arg(*moviePath));
    return stillMoved && movieMoved;
}

QString ZAI_FileManager::companionMovieRelativePath(const QString &stillRelPath, const QString &moviePath)
{
    // The movie's own folder is ignored; only its file name is joined to the still's folder.
    return ItemPath::join(ItemPath::parent(stillRelPath), ItemPath::lastComponent(moviePath));
}

bool ZAI_FileManager::isDirectoryEmpty(const QString &folderPath)
{
    std::error_code error;
    // The error_code overloads do not throw: a missing or unreadable folder sets error, and the
    // answer is false.
    std::filesystem::directory_iterator entry(nativePath(folderPath), error);
    if (error)
        return false;
    QStringList names;
    // At most two names are read, since two entries can never be the empty case; a large folder is
    // not listed in full.
    for (; entry != std::filesystem::directory_iterator() && names.size() < 2; entry.increment(error)) {
        names.append(QFile::decodeName(QByteArray::fromStdString(entry->path().filename().string())));
    }
    // An error while stepping ends the loop with a partial list, which is not relied on.
    if (error)
        return false;
    if (names.isEmpty()) {
        Log::line(QStringLiteral("directory is EMPTY"));
        return true;
    }
    if (names.size() == 1 && names.first() == kDSStore) {
        Log::line(QStringLiteral(".DS_Store is the ONLY item in this folder"));
        return true;
    }
    return false;
}

EmptyFolderCleaner::Counts ZAI_FileManager::deleteFolderIfEmpty(const QString &folder, bool doNotDeleteImmediateChild,
                                                                 const std::optional<QDateTime> &beforeDate,
                                                                 CleanupProgress *progress,
                                                                 const QStringList &protectedFolders,
                                                                 const std::function<bool()> &shouldStop)
{
    const QLatin1String operation("deleteFolderIfEmpty:doNotDeleteImmediateChild:beforeDate:withProgressController:");
    Log::line(QStringLiteral("Inside %1->[%2] ==> Passed SourcePath: [%3]").arg(QLatin1String(kClass), operation, folder));
    const QFileInfo info(folder);
    // An empty path or a missing folder returns the default Counts and runs no pass.
    if (folder.isEmpty() || !info.exists()) {
        Log::line(QStringLiteral("Inside %1->[%2] ==> passed Invalid SourcePath: [%3]").arg(QLatin1String(kClass), operation, folder));
        return {};
    }
    if (!info.isDir()) {
        Log::line(QStringLiteral("Inside %1->[%2] ==> sourcePath is NOT a Directory: [%3]").arg(QLatin1String(kClass), operation, folder));
        return {};
    }
    EmptyFolderCleaner::Options options;
    options.keepImmediateChildren = doNotDeleteImmediateChild;
    options.before = beforeDate;
    options.progress = progress;
    options.protectedFolders = protectedFolders;
    options.shouldStop = shouldStop;
    // Every option is passed through unchanged; the walk and the deleting belong to
    // EmptyFolderCleaner.
    const EmptyFolderCleaner::Counts counts = EmptyFolderCleaner::run(folder, options);
    Log::line(QStringLiteral("Inside %1->[%2] ==> [%3]: %4 empty folder(s) deleted, %5 kept")
                  .arg(QLatin1String(kClass), operation, folder).arg(counts.deleted).arg(counts.kept));
    return counts;
}

EmptyFolderCleaner::Counts ZAI_FileManager::deleteFolderIfEmpty(const QString &folder, bool doNotDeleteImmediateChild)
{
    // No date limit, no progress, no protected folders and no stop test.
    return deleteFolderIfEmpty(folder, doNotDeleteImmediateChild, std::nullopt, nullptr);
}

EmptyFolderCleaner::Counts ZAI_FileManager::deleteOLDFolderIfEmpty(const QString &folder, bool doNotDeleteImmediateChild,
                                                                    qint32 daysOld, const QDateTime &now)
{
    // The cut-off is now minus daysOld whole days of 86,400 seconds; the qint64 cast keeps the
    // product from overflowing, e.g. 30 days goes back 2,592,000 seconds.
    return deleteFolderIfEmpty(folder, doNotDeleteImmediateChild, now.addSecs(-qint64(daysOld) * 86400), nullptr);
}

bool ZAI_FileManager::isInvisibleFileAtPath2(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString name = ItemPath::lastComponent(path);
    // A leading dot hides the entry, whatever the rest of its name.
    if (name.startsWith(QLatin1Char('.'))) {
        Log::line(QStringLiteral("itemInfo.flags & kLSItemInfoIsInvisible = isHidden..."));
        return true;
    }
    // Reads the parent folder's ".hidden" on every call; no list is cached.
    if (isListedInHiddenFile(path))
        return true;
    static const QStringList kSystemPaths{QStringLiteral("/Network"), QStringLiteral("/mach"),
                                          QStringLiteral("/mach.sym"), QStringLiteral("/dev")};
    // Only these exact absolute paths match; "/dev/null" or "/Network/x" does not.
    return kSystemPaths.contains(path);
}

// File managers hide the names listed, one a line, in a folder's ".hidden".
bool ZAI_FileManager::isListedInHiddenFile(const QString &path)
{
    const QString name = ItemPath::lastComponent(path);
    // Guards a name of "/", as for the root itself, which has no folder that could list it.
    if (name == QLatin1String("/"))
        return false;
    // Compared as file-system bytes, the form in which namesListedAsHidden stores the names.
    return namesListedAsHidden(ItemPath::parent(path)).contains(QFile::encodeName(name));
}

QSet<QByteArray> ZAI_FileManager::namesListedAsHidden(const QString &folder)
{
    QSet<QByteArray> names;
    QFile list(ItemPath::join(folder, QStringLiteral(".hidden")));
    // A missing or unreadable ".hidden" gives an empty set, so nothing counts as hidden through
    // it.
    if (!list.open(QIODevice::ReadOnly))
        return names;
    for (QByteArray line : list.read(kMaxHiddenListBytes).split('\n')) {
        // Strips a trailing carriage return so that a list written with CRLF line ends still
        // matches.
        if (line.endsWith('\r'))
            line.chop(1);
        // Empty lines, including the one after a final newline, are dropped.
        if (!line.isEmpty())
            names.insert(line);
    }
    return names;
}

QString ZAI_FileManager::computeCurrentDaysFolderString2(qint32 hours, qint32 minutes)
{
    return computeCurrentDaysFolderString2(hours, minutes, QDateTime::currentDateTime());
}

QString ZAI_FileManager::computeCurrentDaysFolderString2(qint32 hours, qint32 minutes, const QDateTime &now)
{
    // qint64 keeps large hour counts from overflowing, and the offset is subtracted before the
    // date is taken: at 02:30 local time with 3 hours, the previous day's name comes back.
    const qint64 offset = qint64(hours) * 3600 + qint64(minutes) * 60;
    return now.addSecs(-offset).toLocalTime().toString(QStringLiteral("yyyy_MM_dd"));
}

QString createEncapsulationFolder(const QString &destRoot, const QString &relPath, bool create)
{
    // The parent of destRoot/relPath: "a/IMG_1.jpg" under "/d" gives "/d/a".
    const QString folder = ItemPath::parent(ItemPath::join(destRoot, relPath));
    const std::optional<QString> base = encapsulationName(relPath);
    // With no usable base name, the item goes straight into its own folder, unencapsulated.
    if (!base)
        return folder;
    const QString encapsulated = ItemPath::join(folder, *base);
    Log::line(QStringLiteral("createEncapsulationFolder formed name: %1").arg(encapsulated));
    if (create) {
        Log::line(QStringLiteral("createEncapsulationFolder CREATING: %1").arg(encapsulated));
        // A single-level mkdir whose result is unused; moveFileToPath runs createSubfolders first
        // so that the parent exists.
        QDir().mkdir(encapsulated);
    }
    return encapsulated;
}

QString convertItemWithEncapsulation(const QString &relPath)
{
    const std::optional<QString> base = encapsulationName(relPath);
    // Matches createEncapsulationFolder: without a base name the path stays unchanged.
    if (!base)
        return relPath;
    return ItemPath::join(ItemPath::join(ItemPath::parent(relPath), *base), ItemPath::lastComponent(relPath));
}

std::optional<QString> getBaseName1(const QString &path)
{
    const QString name = ItemPath::lastComponent(path);
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    // Both -1 (no "_") and 0 (a leading "_") fail, since an empty base name would name no folder.
    if (underscore <= 0) {
        Log::line(QStringLiteral("==> getBaseName1 FAILED"));
        return std::nullopt;
    }
    const QString base = name.left(underscore);
    Log::line(QStringLiteral("==> getBaseName1 returned: [%1]").arg(base));
    return base;
}
