#include "UserTrash.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {
QString homeTrash()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + QStringLiteral("/Trash");
}

// The home trash with its two folders, made when missing (a fresh account
// has not even the data folder). False when it cannot be made.
bool homeTrashUsable()
{
    const QString trash = homeTrash();
    if (trash.isEmpty())
        return false;
    QDir().mkpath(trash + QStringLiteral("/files"));
    QDir().mkpath(trash + QStringLiteral("/info"));
    return QFileInfo(trash + QStringLiteral("/files")).isDir() && QFileInfo(trash + QStringLiteral("/info")).isDir();
}

// Where a trashed file must land: a "files" folder of a trash, named by an
// absolute path. Anything else is not a trash.
bool liesInATrash(const QString &path)
{
    const QFileInfo info(path);
    return QDir::isAbsolutePath(path) && info.exists() && info.dir().dirName() == QLatin1String("files");
}

void notTrashed(const QString &path, const QString &why)
{
    Log::line(QStringLiteral("moveFileToUserTrash -> Move operation did not succeed! for [%1]: %2; it stays in place").arg(path, why));
}
} // namespace

std::optional<QString> UserTrash::moveFileToUserTrash(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        notTrashed(path, QStringLiteral("it is no longer there"));
        return std::nullopt;
    }
    // Without a home trash the toolkit would move the file into a "files"
    // folder of the working directory: refuse instead.
    const bool onHomeVolume = QStorageInfo(info.absolutePath()) == QStorageInfo(QDir::homePath());
    if (!homeTrashUsable() && onHomeVolume) {
        notTrashed(path, QStringLiteral("the trash [%1] cannot be used").arg(homeTrash()));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.moveToTrash()) {
        notTrashed(path, file.errorString());
        return std::nullopt;
    }
    const QString inTrash = file.fileName();
    if (!liesInATrash(inTrash)) {
        const bool back = QFile::rename(inTrash, path);
        notTrashed(path, QStringLiteral("it went to [%1], which is no trash%2")
                             .arg(inTrash, back ? QStringLiteral("; moved back") : QStringLiteral("; could NOT move it back")));
        return std::nullopt;
    }
    Log::line(QStringLiteral("moveFileToUserTrash => [%1] is now [%2]").arg(path, inTrash));
    return inTrash;
}
