/*
 * Finds an order's hi-res pictures by running the bundled script once per search folder, in the
 * order getSearchPaths gives the folders. The first folder whose script output is not blank ends
 * the search, even when every path it printed is then left out. Search folders come from the
 * preferences, with the tilde expanded and the path cleaned.
 */
#include "DigitalDownloadFinder.h"

#include "config/Preferences.h"
#include "files/ProcessRunner.h"
#include "orders/OrderFileGuard.h"
#include "orders/OrderKeys.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The script walks a whole archive; it must still end.
constexpr int kScriptTimeoutMs = 5 * 60 * 1000;
} // namespace

// Blank input gives an empty string. cleanPath drops trailing slashes and "." parts, so "/a/b/"
// and "/a/./b" compare equal in getSearchPaths.
QString DigitalDownloadFinder::standardized(const QString &folder)
{
    const QString trimmed = Preferences::expandTilde(folder.trimmed());
    return trimmed.isEmpty() ? QString() : QDir::cleanPath(trimmed);
}

QStringList DigitalDownloadFinder::getSearchPaths(qint64 methodTag, const QString &folder0, const QString &folder1)
{
    // Cases: with method 3 and two distinct existing folders, the result is [first, second]. With
    // method 3 and a second folder equal to the first ignoring case, it is [first]. With method 2
    // and a missing second folder, folder 0 still serves as [first]. Any other method gives
    // [first] when it exists, and an empty list when folder 0 is no folder.
    const qint16 method = qint16(methodTag);
    const QString first = standardized(folder0);
    const QString second = standardized(folder1);
    const bool firstIsFolder = !first.isEmpty() && QFileInfo(first).isDir();
    QStringList paths;
    if ((method == 1 || method == 3) && firstIsFolder)
        paths << first;
    if ((method == 2 || method == 3) && !second.isEmpty() && QFileInfo(second).isDir()
        && (paths.isEmpty() || paths.first().compare(second, Qt::CaseInsensitive) != 0))
        paths << second;
    if (paths.isEmpty() && firstIsFolder)
        paths << first;
    return paths;
}

QStringList DigitalDownloadFinder::getSearchPaths()
{
    return getSearchPaths(Preferences::getPrefSearchPathMethodTagDD(), Preferences::getPrefNoxHiResAlternatePath0DD(),
                          Preferences::getPrefNoxHiResAlternatePath1DD());
}

QString DigitalDownloadFinder::script()
{
    return ProcessRunner::pathForBundleScript(OrderKeys::kFindFilesScript);
}

// Each run is bounded by the five-minute limit. A failed run or blank output moves on to the next
// folder. When nothing is taken, found.folder stays empty and the note lists every folder tried.
DigitalDownloadFinder::Found DigitalDownloadFinder::find(const QString &script, const QStringList &folders,
                                                         const QString &baseId, const QString &sourceFolder)
{
    Found found;
    ProcessRunner::Limits limits;
    limits.timeoutMs = kScriptTimeoutMs;
    for (const QString &folder : folders) {
        const auto [program, arguments] =
            ProcessRunner::invocation(script, {folder, QString(OrderKeys::kFindFilesDepth), baseId});
        const std::optional<QString> output = ProcessRunner::runShellScript2(program, arguments, limits);
        if (!output || output->trimmed().isEmpty())
            continue;
        for (const QString &line : output->trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString path = line.trimmed();
            // Relative paths and paths outside the searched folder are dropped, whatever the
            // script prints.
            if (!QDir::isAbsolutePath(path) || !OrderFileGuard::liesInside(path, {folder})) {
                Log::line(QStringLiteral("findfiles.sh printed [%1], which is not inside [%2]: left out").arg(path, folder));
                continue;
            }
            if (!sourceFolder.isEmpty() && OrderFileGuard::liesInside(path, {sourceFolder})) {
                Log::line(QStringLiteral("[%1] lies in the source folder (an earlier delivery, or a picture still to upload): left out").arg(path));
                continue;
            }
            found.pictures << path;
        }
        found.folder = folder;
        break;
    }
    found.note = found.pictures.isEmpty()
                     ? QStringLiteral("no picture with base ID [%1] in %2").arg(baseId, folders.join(QStringLiteral(", ")))
                     : QStringLiteral("%1 picture(s) in [%2]").arg(found.pictures.size()).arg(found.folder);
    return found;
}
