/*
 * Checks that the mirror folder, and the "Problem Folder" beside it, cannot lie where the source
 * tree would reach them. Paths are compared after resolving them, and the first problem found is
 * returned as text for the user.
 */
#include "FolderRoles.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString realPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form. Its cleaned absolute path is used instead,
    // so the checks still compare like with like.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}
} // namespace

bool FolderRoles::inside(const QString &path, const QString &folder)
{
    // The added slash keeps "/ab" from counting as inside "/a". For the root "/" no second slash
    // is added. A folder is never inside itself here.
    return path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

QString FolderRoles::layoutProblem(const QString &sourceFolder, const QString &mirrorFolder)
{
    if (sourceFolder.isEmpty() || mirrorFolder.isEmpty())
        return QString();
    const QString source = realPath(sourceFolder);
    const QString mirror = realPath(mirrorFolder);
    const QString problem = realPath(QDir::cleanPath(mirror + QStringLiteral("/..")) + QStringLiteral("/Problem Folder"));
    if (source == mirror)
        return QStringLiteral("The mirror folder is the source folder [%1]: uploaded pictures would be uploaded "
                              "again. Choose another mirror folder.").arg(source);
    if (inside(mirror, source))
        return QStringLiteral("The mirror folder [%1] lies inside the source folder [%2]: uploaded pictures would be "
                              "uploaded again. Choose a mirror folder outside the source folder.").arg(mirror, source);
    if (problem == source || inside(problem, source))
        return QStringLiteral("The \"Problem Folder\" [%1] (beside the mirror folder) lies inside the source folder "
                              "[%2]: refused pictures would be uploaded again. Choose a mirror folder whose parent "
                              "is outside the source folder.").arg(problem, source);
    // A source inside the mirror is fine while the mirror copies of its
    // pictures cannot land in it: that happens only for pictures below a
    // subfolder named like the source's own path inside the mirror.
    for (const QString &root : {mirror, problem}) {
        if (!inside(source, root))
            continue;
        // The mirror copy of a source picture is the source path with the part below root appended
        // again. Source "/M/S" inside mirror "/M" gives echo "/M/S/S", which is a folder inside
        // the source.
        const QString echo = source + source.mid(root.size());
        if (QFileInfo::exists(echo))
            return QStringLiteral("The source folder [%1] lies inside [%2], and its subfolder [%3] would be moved "
                                  "back into the source folder. Choose folders that do not lie inside each other.")
                .arg(source, root, echo);
    }
    return QString();
}
