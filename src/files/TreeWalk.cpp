/*
 * Walks a folder tree depth first in name order, handing each entry to a visitor that decides
 * whether to descend. Links are never followed, folders inside the protected list are skipped and
 * vanished entries are counted. A shared visit hook, settable from any thread, sees each path
 * before it is examined, and shouldStop is checked before every entry.
 */
#include "TreeWalk.h"

#include "platform/Log.h"

#include <QDir>

#include <mutex>

namespace {
std::mutex gHookMutex;
TreeWalk::VisitHook gVisitHook;

void callHook(const QString &path)
{
    // Copied under the lock and called outside it, so a hook may itself call setVisitHook without
    // deadlock.
    TreeWalk::VisitHook hook;
    {
        std::lock_guard locker(gHookMutex);
        hook = gVisitHook;
    }
    if (hook)
        hook(path);
}

QString realPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, which then falls back to its
    // cleaned absolute form.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}
} // namespace

void TreeWalk::setVisitHook(VisitHook hook)
{
    std::lock_guard locker(gHookMutex);
    gVisitHook = std::move(hook);
}

bool TreeWalk::isProtected(const QString &path, const QStringList &folders)
{
    if (folders.isEmpty())
        return false;
    const QString real = realPath(path);
    for (const QString &folder : folders) {
        const QString protectedReal = realPath(folder);
        // The added slash keeps /a/bc from counting as inside /a/b.
        if (real == protectedReal || real.startsWith(protectedReal + QLatin1Char('/')))
            return true;
    }
    return false;
}

TreeWalk::Counts TreeWalk::walk(const QString &root, const Options &options, const Visitor &visit)
{
    Counts counts;
    walkFolder(QDir::cleanPath(root), QDir::cleanPath(root), options, visit, counts);
    return counts;
}

void TreeWalk::walkFolder(const QString &root, const QString &folder, const Options &options,
                          const Visitor &visit, Counts &counts)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
    for (const QString &name : names) {
        if (options.shouldStop && options.shouldStop()) {
            counts.stopped = true;
            return;
        }
        const QString path = folder + QLatin1Char('/') + name;
        callHook(path);
        const QFileInfo info(path);
        // A dangling link does not exist but is a link, so it goes to the link branch instead of
        // being counted as vanished.
        if (!info.exists() && !info.isSymLink()) {
            Log::line(QStringLiteral("testDirectory=> curItem does NOT exist: %1\n").arg(path));
            ++counts.vanished;
            continue;
        }
        if (info.isSymLink()) {
            Log::line(QStringLiteral("TreeWalk => [%1] is a symbolic link: not followed, left alone").arg(path));
            continue;
        }
        if (info.isDir() && isProtected(path, options.protectedFolders)) {
            Log::line(QStringLiteral("TreeWalk => [%1] is left alone: it holds pictures of the source folder").arg(path));
            continue;
        }
        // For root /r and path /r/a/b the relative path is a/b.
        const Entry entry{path, path.mid(root.size() + 1), info};
        // The visitor may have removed the folder, so it is descended only if it is still there.
        if (visit(entry) == Next::Descend && info.isDir() && QFileInfo::exists(path))
            walkFolder(root, path, options, visit, counts);
        if (counts.stopped)
            return;
    }
}
