/*
 * Checks a folder choice from the plainest fault upward: empty, missing, not a folder, unreadable,
 * unwritable, then its relation to the other role's folder. Paths are compared after resolving
 * links, with a cleaned absolute path standing in for one that does not exist. The first reason
 * found is the one returned.
 */
#include "FolderChoiceRule.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so such a path is still compared
    // by its cleaned absolute form.
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}
} // namespace

bool FolderChoiceRule::isSameOrInside(const QString &inner, const QString &outer)
{
    if (inner.isEmpty() || outer.isEmpty())
        return false;
    const QString in = canonical(inner);
    const QString out = canonical(outer);
    // A trailing slash is added before the prefix test, so /data/pics2 does not count as inside
    // /data/pics.
    return in == out || in.startsWith(out.endsWith(QLatin1Char('/')) ? out : out + QLatin1Char('/'));
}

QString FolderChoiceRule::refusalForSearchFolder(const QString &chosen)
{
    const QFileInfo info(chosen);
    if (chosen.trimmed().isEmpty())
        return QStringLiteral("No folder chosen.");
    if (!info.exists())
        return QStringLiteral("This folder does not exist.");
    if (!info.isDir())
        return QStringLiteral("This is a file, not a folder.");
    // Entering a folder needs execute permission as well as read permission.
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("This folder cannot be read: check its permissions.");
    return QString();
}

QString FolderChoiceRule::refusal(const QString &chosen, const QString &other)
{
    const QString basic = refusalForSearchFolder(chosen);
    if (!basic.isEmpty())
        return basic;
    if (!QFileInfo(chosen).isWritable())
        return QStringLiteral("This folder cannot be written to: pictures could not be moved. Choose another or fix its permissions.");
    // With no other folder, or one that no longer exists, the relation checks are skipped.
    if (other.isEmpty() || !QFileInfo(other).exists())
        return QString();
    // Checked before the inside tests, which would also match equal paths, so the operator reads
    // the plainer reason.
    if (canonical(chosen) == canonical(other))
        return QStringLiteral("This is the same folder as the other one: the source and mirror folders must differ.");
    if (isSameOrInside(chosen, other))
        return QStringLiteral("This folder lies inside the other folder: the scan would upload its own mirror.");
    if (isSameOrInside(other, chosen))
        return QStringLiteral("This folder holds the other folder: the scan would upload its own mirror.");
    return QString();
}
