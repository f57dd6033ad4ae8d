/*
 * Decides whether a file an order names may be sent. refusal runs the path checks first (absolute,
 * no ".."), then the content check, which needs a non-empty regular file that QImageReader
 * recognizes or whose first atom marks a movie. Last comes the location check: inside a canonical
 * search folder, or exactly the ordered path when that is not a link.
 */
#include "OrderFileGuard.h"

#include "files/ItemPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <filesystem>
#include <system_error>

namespace {
bool isMovie(const QString &path)
{
    // The extension is checked first, so a file is opened only when its name claims to be a movie.
    static const QSet<QString> extensions{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    if (!extensions.contains(QFileInfo(path).suffix().toLower()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // QuickTime and MPEG-4 files are a chain of atoms: a size, then a type.
    static const QSet<QByteArray> atoms{"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
    // Bytes 4 to 7 are the atom type; a file shorter than 8 bytes yields fewer than four type
    // bytes and matches none.
    return atoms.contains(file.read(8).mid(4));
}

// A regular file (links followed) with bytes in it; why says otherwise.
bool isNonEmptyRegularFile(const QString &path, QString *why)
{
    std::error_code error;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    // status follows links, so a link to a folder counts as a folder and a link to nothing as
    // nothing there.
    const auto status = std::filesystem::status(native, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        *why = QStringLiteral("nothing is there");
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        *why = status.type() == std::filesystem::file_type::directory ? QStringLiteral("it is a folder")
                                                                      : QStringLiteral("it is not a regular file");
        return false;
    }
    if (std::filesystem::file_size(native, error) == 0 || error) {
        *why = QStringLiteral("it is empty");
        return false;
    }
    return true;
}
} // namespace

bool OrderFileGuard::isImageOrMovie(const QString &path, QString *why)
{
    if (!isNonEmptyRegularFile(path, why))
        return false;
    if (!QImageReader::imageFormat(path).isEmpty() || isMovie(path))
        return true;
    *why = QStringLiteral("it is neither an image nor a movie");
    return false;
}

bool OrderFileGuard::liesInside(const QString &path, const QStringList &folders)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist, which is then
    // refused.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return false;
    for (const QString &folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps /photos2/a out of root /photos; root "/" holds every path except
        // itself.
        if (!root.isEmpty() && (real.startsWith(root + QLatin1Char('/')) || (root == QLatin1String("/") && real != root)))
            return true;
    }
    return false;
}

QString OrderFileGuard::refusal(const QString &path, const QStringList &searchFolders, const QString &orderedPath)
{
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("[%1] is not an absolute path").arg(path);
    if (ItemPath::components(path).contains(QStringLiteral("..")))
        return QStringLiteral("[%1] holds a \"..\" component").arg(path);
    QString why;
    if (!isImageOrMovie(path, &why))
        return QStringLiteral("[%1] is not sent: %2").arg(path, why);
    if (liesInside(path, searchFolders))
        return QString();
    // Paths are compared cleaned, so /a/./b matches /a/b; outside the folders, only the ordered
    // path itself is taken, and only when it is not a link.
    const bool ordered = !orderedPath.isEmpty() && QDir::isAbsolutePath(orderedPath)
                         && QDir::cleanPath(path) == QDir::cleanPath(orderedPath);
    if (ordered && !QFileInfo(path).isSymLink())
        return QString();
    if (ordered)
        return QStringLiteral("[%1] is a link that leads elsewhere (%2)").arg(path, QFileInfo(path).canonicalFilePath());
    return QStringLiteral("[%1] lies outside the search folders and is not the file the order names").arg(path);
}
