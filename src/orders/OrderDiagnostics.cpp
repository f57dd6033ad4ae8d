/*
 * Writes the diagnostic copies into the log folder: writeCopy saves raw bytes through a save file,
 * and writeMaskedPlist runs the dictionary through masked before writing it as an XML property
 * list.
 */
#include "OrderDiagnostics.h"

#include "log/ZALogFileManager.h"
#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PlistConverter.h"

#include <QDir>
#include <QSaveFile>
#include <QVariantMap>

namespace {
QVariant masked(const QVariant &value, const QString &key)
{
    // A secret key with a non-empty value becomes the mask; nested maps are walked key by key,
    // while lists and other values pass through unchanged.
    if (!key.isEmpty() && LogMask::isSecretKey(key) && !value.toString().isEmpty())
        return QString::fromLatin1(LogMask::kMask);
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = masked(it.value(), it.key());
        return map;
    }
    return value;
}
} // namespace

QString OrderDiagnostics::pathOf(const QString &fileName)
{
    return ZALogFileManager::logFolderPath() + QLatin1Char('/') + fileName;
}

bool OrderDiagnostics::writeCopy(const QString &fileName, const QByteArray &bytes)
{
    const QString path = pathOf(fileName);
    QDir().mkpath(ZALogFileManager::logFolderPath());
    QSaveFile file(path);
    // Owner-only permissions come before the write; if any step fails, commit is not reached, the
    // old copy stays in place and the save file's error is logged.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size() && file.commit())
        return true;
    Log::line(QStringLiteral("UNABLE to save file at: %1 (%2)").arg(path, file.errorString()));
    return false;
}

bool OrderDiagnostics::writeMaskedPlist(const QVariantMap &dictionary, const QString &path)
{
    if (PlistConverter::writeXmlFile(masked(dictionary, QString()), path))
        return true;
    Log::line(QStringLiteral("UNABLE to save file at: %1").arg(path));
    return false;
}
