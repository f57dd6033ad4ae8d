/*
 * Derives the client name of an item path in one of three ways: the base id of the file name, the
 * file name without its extension in base-name mode, or the item's last folder in parent-folder
 * mode. A non-empty fuse action sets the mode; otherwise the mode stays as last set.
 */
#include "ClientNameRule.h"

#include "platform/Log.h"

#include <QStringList>

QString ClientNameRule::clientNameForItem(const QString &itemPath, const QString &fuseAction,
                                          bool formBaseIdFromFileName)
{
    // Only "upload.upload", in any case, selects parent-folder mode.
    if (!fuseAction.isEmpty())
        fDoVoltara = fuseAction.compare(QLatin1String("upload.upload"), Qt::CaseInsensitive) != 0;
    const QString fileName = itemPath.mid(itemPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (formBaseIdFromFileName)
        return baseIdClientName(fileName);
    if (fDoVoltara)
        return deletingPathExtension(fileName);
    // Parent-folder mode: the last folder of the item path.
    const QStringList parts = itemPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A single part means an item in the source folder itself; it has no parent folder and gives a
    // null name.
    if (parts.size() < 2) {
        Log::line(QStringLiteral("No parent folder to name the client of [%1]").arg(itemPath));
        return QString();
    }
    return parts.at(parts.size() - 2);
}

QString ClientNameRule::baseIdClientName(const QString &fileName)
{
    const qsizetype underscore = fileName.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        return fileName.left(underscore);
    const qsizetype blank = fileName.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        return fileName.left(blank);
    // Stripping twice turns "A123.mov.jpg" into "A123".
    return deletingPathExtension(deletingPathExtension(fileName));
}

QString ClientNameRule::deletingPathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 leaves a name such as ".profile" unchanged.
    return dot > 0 ? name.left(dot) : name;
}
