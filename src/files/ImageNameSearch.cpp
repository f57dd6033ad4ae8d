/*
 * Finds the first image file below a folder whose folded name begins with a wanted name. search
 * picks the method. When the folder path holds no wildcard characters and databaseCovers accepts
 * the plocate database for it, locate lists every indexed path below the folder and filters them
 * here. Otherwise walk reads the tree breadth first, under a depth limit and a time limit. Each
 * method fills a note on how it went, and search writes one log line with that note and any path
 * found.
 */
#include "ImageNameSearch.h"

#include "config/Preferences.h"
#include "files/ItemPath.h"
#include "files/ProcessRunner.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {
const char kClass[] = "ZAI_FileManager";

// Matched against the lowercased suffix, so "A.JPG" counts as an image.
const QSet<QString> &imageExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("png"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("gif"), QStringLiteral("bmp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("dng"),
        QStringLiteral("cr2"),  QStringLiteral("cr3"),  QStringLiteral("nef"), QStringLiteral("arw"),
        QStringLiteral("orf"),  QStringLiteral("raf"),  QStringLiteral("rw2"), QStringLiteral("psd")};
    return extensions;
}

// The value of NAME="..." in the database configuration, split at blanks.
QStringList configList(const QByteArray &config, const QByteArray &name)
{
    // Only the first line that starts with NAME= counts. PRUNEPATHS="/tmp /media" gives {"/tmp",
    // "/media"}, and a value without quotes is split the same way.
    for (const QByteArray &raw : config.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(name + '='))
            continue;
        QByteArray value = line.mid(name.size() + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {};
}

// The type of the file system the path lies on, from the mount table.
QString fileSystemType(const QString &path)
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return QString();
    QString best, type;
    // The longest mount point that contains the path wins. Among equal points the later line wins,
    // so a file system mounted over another counts. For "/home/u/p", with both "/" and "/home"
    // mounted, the type of "/home" is returned. The result is empty when the table cannot be read.
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        // Blanks in mount points are written as \040.
        const QString point = QString::fromUtf8(QByteArray(fields.at(1)).replace("\\040", " "));
        const bool under = path == point || point == QLatin1String("/")
                           || path.startsWith(point + QLatin1Char('/'));
        if (under && point.size() >= best.size()) {
            best = point;
            type = QString::fromUtf8(fields.at(2));
        }
    }
    return type;
}

// The database reads *, ? and [ in a pattern as wildcards.
bool isLiteralPattern(const QString &text)
{
    // A backslash also rules the text out as a literal pattern, so such a folder is walked
    // instead.
    return !text.contains(QLatin1Char('*')) && !text.contains(QLatin1Char('?')) && !text.contains(QLatin1Char('['))
           && !text.contains(QLatin1Char('\\'));
}
} // namespace

QString ImageNameSearch::folded(const QString &name)
{
    QString out;
    // Decomposing first lets each accent be dropped as its own mark. "Été" folds to "ete", and so
    // does "ETE".
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

bool ImageNameSearch::isImageName(const QString &fileName)
{
    return imageExtensions().contains(QFileInfo(fileName).suffix().toLower());
}

bool ImageNameSearch::databaseCovers(const QString &folder, const Options &options, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Each refusal sets why and stops at the first reason. A missing or unreadable configuration
    // reads as empty, so nothing counts as pruned.
    if (!QFileInfo(options.locateProgram).isExecutable())
        return refuse(QStringLiteral("%1 is not installed").arg(options.locateProgram));
    if (!QFileInfo(options.database).isReadable())
        return refuse(QStringLiteral("there is no readable file-name database at %1").arg(options.database));
    QFile configFile(options.databaseConfig);
    const QByteArray config = configFile.open(QIODevice::ReadOnly) ? configFile.readAll() : QByteArray();
    for (const QString &pruned : configList(config, "PRUNEPATHS"))
        if (folder == pruned || folder.startsWith(pruned + QLatin1Char('/')))
            return refuse(QStringLiteral("the database leaves out %1").arg(pruned));
    // PRUNENAMES is checked only against the components of the folder's own path, not against
    // folders below it.
    const QStringList names = ItemPath::components(folder);
    for (const QString &pruned : configList(config, "PRUNENAMES"))
        if (names.contains(pruned))
            return refuse(QStringLiteral("the database leaves out folders named %1").arg(pruned));
    // An unknown file system type never matches a pruned one.
    const QString type = fileSystemType(folder);
    for (const QString &pruned : configList(config, "PRUNEFS"))
        if (!type.isEmpty() && type.compare(pruned, Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("the database leaves out %1 file systems").arg(type));
    return true;
}

// Every return writes note, so callers must pass a valid pointer.
std::optional<QString> ImageNameSearch::locate(const QString &name, const QString &folder, const Options &options,
                                               QString *note)
{
    // Every path below the folder; the names are compared here, where case
    // and diacritics can be folded (the database folds neither).
    ProcessRunner::Limits limits;
    limits.timeoutMs = options.maxLocateMs;
    const ProcessRunner::Run run = ProcessRunner::run(
        options.locateProgram,
        {QStringLiteral("-d"), options.database, QStringLiteral("-N"), QStringLiteral("--"), folder + QLatin1Char('/')},
        limits);
    // Status 1 is "no match"; anything else without an end is a failure.
    if (!run.ended || (run.exitCode != 0 && run.exitCode != 1)) {
        *note = QStringLiteral("plocate failed (%1)").arg(run.problem.isEmpty() ? QString::fromUtf8(run.errorText).trimmed() : run.problem);
        return std::nullopt;
    }
    const QString wanted = folded(name);
    // The database matches the folder text anywhere in a path. Each line is therefore checked
    // again: it must start with the folder, be an image by suffix, begin with the folded name, and
    // still be a file on disk. The first line that passes wins, in the order plocate printed them.
    for (const QByteArray &line : run.output.split('\n')) {
        const QString path = QString::fromUtf8(line);
        const QString fileName = ItemPath::lastComponent(path);
        if (path.startsWith(folder + QLatin1Char('/')) && isImageName(fileName) && folded(fileName).startsWith(wanted)
            && QFileInfo(path).isFile()) {
            *note = QStringLiteral("found by plocate");
            return path;
        }
    }
    *note = QStringLiteral("plocate found no image whose name begins with [%1] in [%2]").arg(name, folder);
    return std::nullopt;
}

std::optional<QString> ImageNameSearch::walk(const QString &name, const QString &folder, const Options &options,
                                             QString *note)
{
    const QString wanted = folded(name);
    // The deadline is checked only before each folder is read, so reading one large folder can run
    // past it.
    const QDeadlineTimer deadline(options.maxWalkMs);
    QList<QPair<QString, int>> pending{{folder, 0}};
    int folders = 0;
    while (!pending.isEmpty()) {
        if (deadline.hasExpired()) {
            *note = QStringLiteral("walk of [%1] stopped after %2 ms (%3 folders read): nothing found")
                        .arg(folder).arg(options.maxWalkMs).arg(folders);
            return std::nullopt;
        }
        // Breadth first: the queue is taken from the front, so a match in a shallower folder is
        // found before any deeper one.
        const auto [current, depth] = pending.takeFirst();
        ++folders;
        QStringList subfolders;
        QDirIterator it(current, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        QStringList files;
        while (it.hasNext()) {
            it.next();
            (it.fileInfo().isDir() ? subfolders : files) << it.fileName();
        }
        // Sorted so that, within one folder, the first name in order wins.
        std::sort(files.begin(), files.end());
        for (const QString &file : files)
            if (isImageName(file) && folded(file).startsWith(wanted)) {
                *note = QStringLiteral("found by walking [%1]").arg(folder);
                return ItemPath::join(current, file);
            }
        // The start folder has depth 0. With maxDepth 12, folders down to depth 12 are read, and
        // their subfolders are not queued.
        if (depth + 1 > options.maxDepth)
            continue;
        std::sort(subfolders.begin(), subfolders.end());
        for (const QString &sub : subfolders)
            pending.append({ItemPath::join(current, sub), depth + 1});
    }
    *note = QStringLiteral("walk of [%1] (%2 folders, depth %3 at most) found no image whose name begins with [%4]")
                .arg(folder).arg(folders).arg(options.maxDepth).arg(name);
    return std::nullopt;
}

ImageNameSearch::Result ImageNameSearch::search(const QString &path, const std::optional<QString> &folder,
                                                const Options &options)
{
    Result result;
    const QString name = ItemPath::withoutBrackets(ItemPath::lastComponent(path));
    QString where = folder.value_or(Preferences::getPrefNoxHiResAlternatePath1());
    // The folder must exist as a folder, so the canonical path taken next resolves its links
    // before the pattern check, the database check and the matching of results.
    if (name.isEmpty() || where.isEmpty() || !QFileInfo(where).isDir()) {
        result.note = name.isEmpty() ? QStringLiteral("no name to search for")
                                     : QStringLiteral("no folder to search in ([%1])").arg(where);
        Log::line(QStringLiteral("Inside %1 => searchItemWithSpotlight...%2").arg(QLatin1String(kClass), result.note));
        return result;
    }
    where = QFileInfo(where).canonicalFilePath();
    QString why;
    // why is set only by databaseCovers. A folder refused for wildcard characters is therefore
    // walked with no reason added to the note.
    if (isLiteralPattern(where) && databaseCovers(where, options, &why)) {
        result.method = Method::Locate;
        result.path = locate(name, where, options, &result.note);
    } else {
        result.method = Method::Walk;
        result.path = walk(name, where, options, &result.note);
        if (!why.isEmpty())
            result.note += QStringLiteral(" (not plocate: %1)").arg(why);
    }
    Log::line(QStringLiteral("Inside %1 => searchItemWithSpotlight...[%2]: %3%4")
                  .arg(QLatin1String(kClass), name, result.note,
                       result.path ? QStringLiteral(": [%1]").arg(*result.path) : QString()));
    return result;
}

// Uses the default Options, so the plocate paths and limits of the Options struct apply.
std::optional<QString> ImageNameSearch::searchItemWithSpotlight(const QString &path, const std::optional<QString> &folder)
{
    return search(path, folder, Options()).path;
}
