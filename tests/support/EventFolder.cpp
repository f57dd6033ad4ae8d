/*
 * Builds a test event folder on disk. The path helpers join names under the root's Upload,
 * Uploaded and Problem Folder. The picture makers draw a numbered picture and embed a
 * property-list dictionary, either in a JPEG's EXIF user comment or in a fixed-size trailer
 * appended to a PNG. Each helper that changes the disk returns false after recording the reason
 * through fail(), so callers can chain them and read error() once.
 */
#include "EventFolder.h"

#include "support/DrawnPicture.h"
#include "support/ExivTagger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
// Every PNG trailer is padded with spaces to exactly this many bytes, and makePng refuses metadata
// whose XML is longer.
constexpr int kPngTrailerLength = 2048;
constexpr int kJpegQuality = 90; // what the capture stations save at
const QSize kPictureSize(160, 120);

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Maps become dict with keys in QVariantMap's sorted order, lists and string lists become array,
// and anything else becomes string through toString(), recursing into nested values. Example:
// {"a": ["x"]} gives <dict><key>a</key><array><string>x</string></array></dict>.
QString plistValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QString out = QStringLiteral("<dict>");
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += QStringLiteral("<key>%1</key>%2").arg(escaped(it.key()), plistValue(it.value()));
        return out + QStringLiteral("</dict>");
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QString out = QStringLiteral("<array>");
        for (const QVariant &item : value.toList())
            out += plistValue(item);
        return out + QStringLiteral("</array>");
    }
    return QStringLiteral("<string>%1</string>").arg(escaped(value.toString()));
}
} // namespace

// cleanPath drops a trailing slash, so "/tmp/ev/" becomes "/tmp/ev" and the joins below never
// double the separator.
EventFolder::EventFolder(const QString &root) : fRoot(QDir::cleanPath(root))
{
}

QString EventFolder::source() const
{
    return fRoot + QStringLiteral("/Upload");
}

QString EventFolder::mirror() const
{
    return fRoot + QStringLiteral("/Uploaded");
}

QString EventFolder::problem() const
{
    return fRoot + QStringLiteral("/Problem Folder");
}

QString EventFolder::sourcePath(const QString &relPath) const
{
    return source() + QLatin1Char('/') + relPath;
}

QString EventFolder::mirrorPath(const QString &relPath) const
{
    return mirror() + QLatin1Char('/') + relPath;
}

QString EventFolder::problemPath(const QString &relPath) const
{
    return problem() + QLatin1Char('/') + relPath;
}

bool EventFolder::create()
{
    // Only the source and mirror are made here; the problem folder is left absent.
    if (!QDir().mkpath(source()) || !QDir().mkpath(mirror()))
        return fail(QStringLiteral("cannot create the folders under ") + fRoot);
    return true;
}

QVariantMap EventFolder::metadataFor(const QString &fileName, int index)
{
    return {
        {QStringLiteral("Version"), QStringLiteral("2.4.1")},
        {QStringLiteral("ZA_emailsForUpload"), QVariantList{QStringLiteral("guest%1@example.com").arg(index)}},
        {QStringLiteral("OriginalPath"), QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/Volumes/Capture/Originals/") + fileName, "/"))},
        {QStringLiteral("SittingInfoDictionary"), QVariantMap{{QStringLiteral("sitting"), QStringLiteral("S%1").arg(index, 3, 10, QLatin1Char('0'))}}},
        {QStringLiteral("ZA_kioskStation"), QStringLiteral("Kiosk-1")},
    };
}

QByteArray EventFolder::plistXml(const QVariantMap &dictionary)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">")
            + plistValue(dictionary) + QStringLiteral("</plist>"))
        .toUtf8();
}

bool EventFolder::draw(const QString &path, int index)
{
    QString why;
    // fail() runs only when save() returns false, so it stores the reason and the false passes
    // through.
    return DrawnPicture::save(DrawnPicture::numbered(kPictureSize, index), path, kJpegQuality, &why) || fail(why);
}

bool EventFolder::makeJpeg(const QString &path, const QVariantMap &metadata, int index)
{
    if (!draw(path, index))
        return false;
    // An empty dictionary leaves the JPEG untagged.
    if (metadata.isEmpty())
        return true;
    QString why;
    return ExivTagger::set(path,
                           {{QStringLiteral("Exif.Photo.UserComment"),
                             QStringLiteral("charset=Ascii ") + QString::fromUtf8(plistXml(metadata))}},
                           &why)
        || fail(why);
}

bool EventFolder::makePng(const QString &path, const QVariantMap &metadata, int index)
{
    if (!draw(path, index))
        return false;
    QByteArray trailer = plistXml(metadata);
    if (trailer.size() > kPngTrailerLength)
        return fail(QStringLiteral("metadata of %1 does not fit the trailer").arg(path));
    // A 300-byte plist gets 1748 spaces, so the file grows by exactly 2048 bytes.
    trailer.append(QByteArray(kPngTrailerLength - trailer.size(), ' '));
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(trailer) != trailer.size())
        return fail(QStringLiteral("cannot append the trailer to ") + path);
    return true;
}

bool EventFolder::addPictures(const QStringList &relPaths, int &index)
{
    // Starting an hour back and stepping 10 s per path gives increasing modification times in list
    // order, all in the past; the third path gets base + 20 s.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < relPaths.size(); ++i) {
        const QString path = sourcePath(relPaths.at(i));
        // The index is raised before use, so with 0 on entry the first picture is numbered 1 and
        // the index ends at the number of paths.
        ++index;
        if (!makeJpeg(path, metadataFor(QFileInfo(path).fileName(), index), index)
            || !setModified(path, base.addSecs(i * 10)))
            return false;
    }
    return true;
}

bool EventFolder::writeFile(const QString &path, const QByteArray &bytes)
{
    // The mkpath result is not checked; a failure shows up as the open below failing.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write ") + path);
    return true;
}

bool EventFolder::copyFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy does not overwrite an existing file, so the target is removed first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return fail(QStringLiteral("cannot copy %1 to %2").arg(from, to));
    return true;
}

bool EventFolder::setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    // setFileTime works on an open file, hence the open.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime))
        return fail(QStringLiteral("cannot set the modification time of ") + path);
    return true;
}

QStringList EventFolder::filesUnder(const QString &folder)
{
    QStringList files;
    // Hidden and System entries are included so that dot-files are listed too; paths are made
    // relative to the folder and then sorted.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray EventFolder::sha256Hex(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty result rather than a hash.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QByteArray EventFolder::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool EventFolder::fail(const QString &why)
{
    fError = why;
    return false;
}
