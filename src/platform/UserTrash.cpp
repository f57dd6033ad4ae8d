#include "UserTrash.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

std::optional<QString> UserTrash::moveFileToUserTrash(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        Log::line(QStringLiteral("moveFileToUserTrash -> Move operation did not succeed! for [%1]: it is no longer there").arg(path));
        return std::nullopt;
    }
    // The home trash lives in the data folder, which a fresh account may not
    // have yet; without it nothing could be trashed from the home volume.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        QDir().mkpath(dataHome);
    QFile file(path);
    if (!file.moveToTrash()) {
        Log::line(QStringLiteral("moveFileToUserTrash -> Move operation did not succeed! for [%1]: %2; it stays in place")
                      .arg(path, file.errorString()));
        return std::nullopt;
    }
    const QString inTrash = file.fileName();
    Log::line(QStringLiteral("moveFileToUserTrash => [%1] is now [%2]").arg(path, inTrash));
    return inTrash;
}
