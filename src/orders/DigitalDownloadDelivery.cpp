/*
 * Delivers each picture of a digital-download order in three steps that deliver chains.
 * copyIntoWorkFolder puts a copy in the order's private work folder. reencode writes a JPEG of
 * that copy with embeddedMetadata's order identity in its EXIF. drop moves the JPEG into the drop
 * folder under the source folder, first under a ".tmp" name and then by a rename. create must come
 * first: it checks the per-user temporary folder and makes the work folder that the instance keeps
 * with the order and the source folder.
 */
#include "DigitalDownloadDelivery.h"

#include "metadata/PictureNames.h"
#include "metadata/QMBRIX_XMLinEXIF.h"
#include "net/UploadItemInfoKeys.h"
#include "orders/OrderKeys.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Plain concatenation with a single slash and no cleaning, so a folder ending in "/" gives "//" in
// the result.
QString joined(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// True when nothing lies at path or it was removed. The isSymLink test catches a dangling link,
// which exists() reports as absent, so such a link is removed too. On failure, the path fills the
// %1 of the failure text, which is logged.
bool removeIfPresent(const QString &path, const char *failure)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    Log::line(QString::fromLatin1(failure).arg(path));
    return false;
}
} // namespace

// Each character of the trimmed value stays when it is a letter, a digit or one of -_.@ and
// becomes '_' otherwise. Leading dots are then stripped, and the result is cut to 80 characters.
// Example: " ../a b" gives ".._a_b", then "_a_b". An all-dot value such as ".." ends empty and
// yields fallback.
QString DigitalDownloadDelivery::safeNameComponent(const QString &value, const QString &fallback)
{
    QString out;
    for (const QChar c : value.trimmed())
        out.append(c.isLetterOrNumber() || QStringLiteral("-_.@").contains(c) ? c : QLatin1Char('_'));
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.isEmpty() ? fallback : out.left(80);
}

std::optional<QString> DigitalDownloadDelivery::temporaryFolder()
{
    // One folder per app identifier and user id, so users sharing the temporary directory never
    // share work folders.
    const QString folder = QDir::tempPath() + QLatin1Char('/') + Bundle::mainBundle().identifier()
                           + QLatin1Char('-') + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    // Another user's folder or link of that name in a shared /tmp would
    // receive the copies: only our own real folder will do.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        Log::line(QStringLiteral("UNABLE to use the temporary folder %1: it is missing, not a folder, or not ours").arg(folder));
        return std::nullopt;
    }
    // Clears any group or other permission bits on our own folder, so copies of order pictures
    // stay private to the user.
    if ((info.st_mode & 0077) != 0)
        ::chmod(native.constData(), 0700);
    return folder;
}

DigitalDownloadDelivery::DigitalDownloadDelivery(const QVariantMap &order, const QString &sourceFolder,
                                                 const QString &workFolder)
    : fOrder(order)
    , fSourceFolder(sourceFolder)
    , fWorkFolder(workFolder)
{
}

// The work folder is named "Order_<id>_<nowMs>". An id of "A/1" with nowMs 1700 gives
// "Order_A_1_1700", and a missing id gives "Order_unknownId_1700". No instance exists unless both
// folders could be made.
std::optional<DigitalDownloadDelivery> DigitalDownloadDelivery::create(const QVariantMap &order,
                                                                       const QString &sourceFolder, qint64 nowMs)
{
    const std::optional<QString> temporary = temporaryFolder();
    if (!temporary)
        return std::nullopt;
    const QString id = safeNameComponent(order.value(OrderKeys::kDdId).toString(), QStringLiteral("unknownId"));
    const QString work = joined(*temporary, QStringLiteral("Order_%1_%2").arg(id).arg(nowMs));
    if (!QDir().mkpath(work)) {
        Log::line(QStringLiteral("UNABLE to createDirectoryAtPath: %1 with Error = %2").arg(work, QStringLiteral("mkpath failed")));
        return std::nullopt;
    }
    return DigitalDownloadDelivery(order, sourceFolder, work);
}

// Built from the work folder's name, so all pictures of one order drop together:
// "…/Order_A_1_1700" gives "<source>/DD_Order_A_1_1700".
QString DigitalDownloadDelivery::dropFolder() const
{
    return joined(fSourceFolder, QStringLiteral("DD_") + QFileInfo(fWorkFolder).fileName());
}

QVariantMap DigitalDownloadDelivery::embeddedMetadata(const QVariantMap &order)
{
    // The site selector is always set. The e-mail (trimmed) and the id are added only when the
    // order has them, and the id keeps the order's own key.
    QVariantMap uploadInfo{{UploadInfoKeys::kSiteSelector, QString(OrderKeys::kPreparedSiteSelector)}};
    if (order.contains(OrderKeys::kDdEmail))
        uploadInfo.insert(UploadInfoKeys::kEmail, order.value(OrderKeys::kDdEmail).toString().trimmed());
    if (order.contains(OrderKeys::kDdId))
        uploadInfo.insert(OrderKeys::kDdId, order.value(OrderKeys::kDdId).toString());
    return {{UploadItemInfoKeys::kUploadInfo, uploadInfo}};
}

// Example: when "IMG.tif" is already present and nowMs is 1700, stem "IMG" and extension ".tif"
// give "IMG-1700.tif". A name without extension, where the stem equals the name, gets only the
// suffix.
QString DigitalDownloadDelivery::dropName(const QString &dropFolder, const QString &fileName, qint64 nowMs)
{
    if (!QFileInfo::exists(joined(dropFolder, fileName)))
        return fileName;
    const QString stem = PictureNames::deletingPathExtension(fileName);
    const QString extension = stem == fileName ? QString() : fileName.mid(stem.size());
    const QString name = QStringLiteral("%1-%2").arg(stem).arg(nowMs) + extension;
    Log::line(QStringLiteral("New tmpName will be: %1").arg(name));
    return name;
}

// The copy keeps the picture's file name. QFile::copy does not overwrite, so a leftover of that
// name from an earlier attempt is removed first.
std::optional<QString> DigitalDownloadDelivery::copyIntoWorkFolder(const QString &picture) const
{
    const QString copy = joined(fWorkFolder, QFileInfo(picture).fileName());
    if (!removeIfPresent(copy, "Failed to removeItemAtPath of existing item: %1"))
        return std::nullopt;
    if (!QFile::copy(picture, copy)) {
        Log::line(QStringLiteral("Failed to copyItemAtPath FROM:\n\t%1\nTO:\n%2").arg(picture, copy));
        return std::nullopt;
    }
    return copy;
}

std::optional<QString> DigitalDownloadDelivery::reencode(const QString &copy) const
{
    // The copy's path with its extension replaced by ".jpg". For a ".jpg" copy this is the copy
    // itself, and QSaveFile's commit then replaces it in one step.
    const QString jpeg = PictureNames::deletingPathExtension(copy) + QStringLiteral(".jpg");
    const std::optional<QByteArray> data =
        QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegAtPath(embeddedMetadata(fOrder), copy);
    QSaveFile file(jpeg);
    // A missing encoding short-circuits before the file is opened. The file's error text is added
    // to the log only when data was produced.
    if (!data || !file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        Log::line(QStringLiteral("bad....... [%1] could not be re-encoded with the order's metadata%2")
                      .arg(copy, data ? QStringLiteral(": ") + file.errorString() : QString()));
        return std::nullopt;
    }
    // A picture of another type keeps its copy beside the JPEG; only the
    // JPEG, which carries the order, is delivered.
    if (jpeg != copy)
        QFile::remove(copy);
    return jpeg;
}

// The source folder must exist; the drop folder is made inside it on demand. rename does not
// overwrite, so a stale ".tmp" of the same name is removed first. note is set on every return.
bool DigitalDownloadDelivery::drop(const QString &prepared, QString *note) const
{
    if (fSourceFolder.isEmpty() || !QFileInfo(fSourceFolder).isDir()) {
        *note = QStringLiteral("the source folder [%1] does not exist").arg(fSourceFolder);
        return false;
    }
    const QString folder = dropFolder();
    if (!QDir().mkpath(folder)) {
        *note = QStringLiteral("UNABLE to createDirectoryAtPath: %1").arg(folder);
        Log::line(*note);
        return false;
    }
    // The clash suffix uses the time of this drop, not the nowMs given to create.
    const QString target = joined(folder, dropName(folder, QFileInfo(prepared).fileName(), QDateTime::currentMSecsSinceEpoch()));
    const QString temporary = target + QStringLiteral(".tmp");
    if (!removeIfPresent(temporary, "oops - Error = remove failed\nFailed to removeItemAtPath item: %1")
        || !QFile::rename(prepared, temporary)) {
        *note = QStringLiteral("oops - Error = rename failed\nFailed to move item to %1").arg(temporary);
        Log::line(*note);
        return false;
    }
    // The final rename stays within the drop folder, so the scan sees either no file or the whole
    // JPEG under its own name.
    if (!QFile::rename(temporary, target)) {
        *note = QStringLiteral("oops - Error = rename failed\nFailed to move item to %1").arg(target);
        Log::line(*note);
        return false;
    }
    *note = QStringLiteral("dropped as [%1]").arg(target);
    return true;
}

// note is set on every path: here for copy and re-encode failures, and by drop otherwise.
bool DigitalDownloadDelivery::deliver(const QString &picture, QString *note)
{
    const std::optional<QString> copy = copyIntoWorkFolder(picture);
    if (!copy) {
        *note = QStringLiteral("[%1] could not be copied").arg(picture);
        return false;
    }
    // What could not be delivered leaves the work folder at once: an order
    // that keeps failing is served again at every check, and its copies
    // would fill the disk.
    const std::optional<QString> prepared = reencode(*copy);
    if (!prepared) {
        QFile::remove(*copy);
        *note = QStringLiteral("[%1] could not be re-encoded").arg(picture);
        return false;
    }
    if (drop(*prepared, note))
        return true;
    // drop has left the JPEG at its prepared path, unless the rename to ".tmp" had already moved
    // it.
    QFile::remove(*prepared);
    return false;
}
