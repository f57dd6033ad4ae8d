/*
 * Maps a file path onto the source folder by comparing resolved paths. It then rebuilds the
 * listing and candidate order the scan would use and records where the file stands in them.
 * Finally it runs the candidate checks on the listed entry or, when there is none, on an entry
 * built from the path alone.
 */
#include "SelectionInspector.h"

#include "engine/SourceFolderListing.h"

#include <QFileInfo>

namespace {

QString realPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing file still gets an
    // absolute path to compare.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

std::optional<QString> SelectionInspector::itemPathInside(const QString &folder, const QString &path)
{
    if (folder.isEmpty())
        return std::nullopt;
    const QString root = SourceFolderListing::cleanFolderPath(realPath(folder));
    const QString file = realPath(path);
    // Requiring the trailing "/" keeps "/src2/a.jpg" out of "/src" and rejects the folder itself;
    // for folder "/src/" and file "/src/d/a.jpg" the result is "/d/a.jpg".
    if (!file.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return file.mid(root.size());
}

std::optional<SelectionInspector::Report> SelectionInspector::inspect(const QString &path, const ScanSettings &settings)
{
    const std::optional<QString> itemPath = itemPathInside(settings.sourceFolder, path);
    if (!itemPath)
        return std::nullopt;
    Report report;
    report.itemPath = *itemPath;
    report.order = settings.uploadPriorityItemsFirst ? QStringLiteral("priority") : QStringLiteral("normal");

    // Starts from an entry with no dates or identity, replaced below by the listed one if found,
    // so verdicts are produced even when the folder cannot be listed.
    SourceFolderListing::Entry entry = SourceFolderListing::Entry::forItem(settings.sourceFolder, *itemPath);
    if (const auto listing = SourceFolderListing::enumerate(settings.sourceFolder, true)) {
        const auto sorted = SourceFolderListing::doSortUsing(listing->entries(), settings.sortSourceFolderTag);
        const auto candidates = settings.uploadPriorityItemsFirst
                                    ? SourceFolderListing::priorityOrder(sorted, settings.formBaseIdFromFileName)
                                                                  : SourceFolderListing::normalOrder(sorted);
        for (const auto &e : sorted)
            if (e.itemPathView() == *itemPath) {
                report.listed = true;
                entry = e;
            }
        for (qsizetype i = 0; i < candidates.size(); ++i)
            if (candidates.at(i).itemPathView() == *itemPath) {
                report.inCandidateList = true;
                report.positionInCandidateList = int(i);
            }
    }
    CandidateChecker checker(settings, nullptr, nullptr);
    report.verdicts = checker.verdicts(entry);
    return report;
}
