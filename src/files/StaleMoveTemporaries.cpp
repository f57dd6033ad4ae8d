/*
 * Recognises the names SafeFileMover gives its temporaries and removes such plain files below a
 * folder when their status changed before a given time, walking the tree with TreeWalk and logging
 * each removal.
 */
#include "StaleMoveTemporaries.h"

#include "SafeFileMover.h"
#include "TreeWalk.h"
#include "platform/Log.h"

#include <QFile>

namespace {
constexpr int kRandomPart = 6; // mkostemp's XXXXXX

// Only ASCII letters and digits pass; any other character rejects the name.
bool isRandomPart(QStringView text)
{
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}
} // namespace

bool StaleMoveTemporaries::isTemporaryName(const QString &fileName)
{
    const QString prefix = SafeFileMover::temporaryPrefix();
    // prefix, the destination's name (at least one character), ".", XXXXXX
    if (!fileName.startsWith(prefix) || fileName.size() < prefix.size() + 2 + kRandomPart)
        return false;
    // With the 13-character prefix the shortest match is 21 characters, the prefix then x.ab12Cd;
    // the character just before the last six must be the dot.
    return fileName.at(fileName.size() - kRandomPart - 1) == QLatin1Char('.')
           && isRandomPart(QStringView(fileName).right(kRandomPart));
}

int StaleMoveTemporaries::removeUnder(const QString &root, const QDateTime &before, const std::function<bool()> &shouldStop)
{
    // An empty root would make the walk list the current folder, so nothing is walked.
    if (root.isEmpty())
        return 0;
    int removed = 0;
    TreeWalk::Options options;
    options.shouldStop = shouldStop;
    TreeWalk::walk(root, options, [&](const TreeWalk::Entry &entry) {
        if (entry.info.isDir())
            return TreeWalk::Next::Descend;
        if (!entry.info.isFile() || !isTemporaryName(entry.info.fileName()))
            return TreeWalk::Next::Skip;
        if (entry.info.metadataChangeTime() >= before)
            return TreeWalk::Next::Skip; // a move of this station's, under way
        // Read before removal so that the log line can still show it.
        const qint64 size = entry.info.size();
        if (QFile::remove(entry.path)) {
            ++removed;
            Log::line(QStringLiteral("Removed [%1] (%2 bytes): the copy of a move that did not finish").arg(entry.path).arg(size));
        } else {
            Log::line(QStringLiteral("Could NOT remove [%1], the copy of a move that did not finish").arg(entry.path));
        }
        return TreeWalk::Next::Skip;
    });
    if (removed > 0)
        Log::line(QStringLiteral("Removed %1 unfinished move copies below [%2]").arg(removed).arg(root));
    return removed;
}
