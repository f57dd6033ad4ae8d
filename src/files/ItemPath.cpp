/*
 * Normalises slashes, then splits, joins or trims item paths as plain strings. Every public
 * function starts from the same collapsed form with no trailing slash.
 */
#include "ItemPath.h"

namespace {
const QChar kSlash = QLatin1Char('/');

// "a//b///c" becomes "a/b/c", and a leading run of slashes becomes one "/".
QString collapseSlashes(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        if (c == kSlash && out.endsWith(kSlash))
            continue;
        out.append(c);
    }
    return out;
}
} // namespace

QString ItemPath::withoutTrailingSlashes(const QString &path)
{
    QString out = collapseSlashes(path);
    // The size check keeps the root: "///" collapses to "/" and stays as it is.
    while (out.size() > 1 && out.endsWith(kSlash))
        out.chop(1);
    return out;
}

QString ItemPath::join(const QString &root, const QString &relPath)
{
    if (root.isEmpty())
        return withoutTrailingSlashes(relPath);
    if (relPath.isEmpty())
        return withoutTrailingSlashes(root);
    // Joining "/M/" and "/a.jpg" gives "/M///a.jpg" before the cleanup and "/M/a.jpg" after it.
    return withoutTrailingSlashes(root + kSlash + relPath);
}

QStringList ItemPath::components(const QString &path)
{
    const QString clean = withoutTrailingSlashes(path);
    QStringList parts;
    if (clean.startsWith(kSlash))
        parts.append(QString(kSlash));
    for (const QString &part : clean.split(kSlash, Qt::SkipEmptyParts))
        parts.append(part);
    return parts;
}

QString ItemPath::parent(const QString &path)
{
    const QString clean = withoutTrailingSlashes(path);
    if (clean == QString(kSlash))
        return clean;
    const qsizetype cut = clean.lastIndexOf(kSlash);
    if (cut < 0)
        return QString();
    // A slash at index 0 means the path is one component below the root.
    if (cut == 0)
        return QString(kSlash);
    return clean.left(cut);
}

QString ItemPath::lastComponent(const QString &path)
{
    const QString clean = withoutTrailingSlashes(path);
    if (clean == QString(kSlash))
        return clean;
    return clean.mid(clean.lastIndexOf(kSlash) + 1);
}

QString ItemPath::withoutBrackets(const QString &path)
{
    auto bracket = [](QChar c) { return c == QLatin1Char('[') || c == QLatin1Char(']'); };
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && bracket(path.at(begin)))
        ++begin;
    // end never passes begin, so a path made only of brackets comes back empty.
    while (end > begin && bracket(path.at(end - 1)))
        --end;
    return path.mid(begin, end - begin);
}

bool ItemPath::leavesRoot(const QString &relPath)
{
    // Any ".." component counts, wherever it stands. Empty components left by repeated slashes are
    // ignored.
    return relPath.split(kSlash, Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}
