/*
 * Resolves names inside one folder and hands drawing to DrawnPicture and tagging to ExivTagger.
 * Each failure becomes a false return with the reason kept by fail(). plist() and trailer() build
 * raw bytes for tests that write metadata by hand.
 */
#include "PictureFixtures.h"

#include "support/DrawnPicture.h"

#include <QDir>
#include <QFile>

PictureFixtures::PictureFixtures(const QString &folder) : fFolder(folder)
{
}

QString PictureFixtures::path(const QString &name) const
{
    return QDir(fFolder).filePath(name);
}

bool PictureFixtures::draw(const QString &name, const QSize &size, bool noise)
{
    // Both kinds are saved through kJpegQuality, which only matters when the name ends in .jpg or
    // .jpeg.
    const QImage image = noise ? DrawnPicture::noise(size) : DrawnPicture::gradient(size);
    QString why;
    return DrawnPicture::save(image, path(name), kJpegQuality, &why) || fail(why);
}

bool PictureFixtures::tag(const QString &name, const ExivTagger::Entries &entries)
{
    QString why;
    return ExivTagger::set(path(name), entries, &why) || fail(why);
}

bool PictureFixtures::setUserComment(const QString &name, const QString &text, const QString &charset)
{
    // Text "hi" with the default charset becomes the value "charset=Ascii hi".
    return tag(name, {{QStringLiteral("Exif.Photo.UserComment"), QStringLiteral("charset=%1 %2").arg(charset, text)}});
}

bool PictureFixtures::setRawUserComment(const QString &name, const QByteArray &bytes)
{
    QString why;
    return ExivTagger::setRawUserComment(path(name), bytes, &why) || fail(why);
}

bool PictureFixtures::setXmpPacket(const QString &name, const QByteArray &packet)
{
    QString why;
    return ExivTagger::setXmpPacket(path(name), packet, &why) || fail(why);
}

QByteArray PictureFixtures::read(const QString &name) const
{
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool PictureFixtures::write(const QString &name, const QByteArray &bytes)
{
    QFile f(path(name));
    // A short write counts as failure just like a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write ") + f.fileName());
    return true;
}

QByteArray PictureFixtures::plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           + body + "\n</plist>\n";
}

QByteArray PictureFixtures::trailer(const QByteArray &text, char pad)
{
    QByteArray block = text;
    // A 100-byte text gets 1948 pad bytes, making 2048 in all.
    block.append(QByteArray(2048 - text.size(), pad));
    return block;
}

bool PictureFixtures::fail(const QString &why)
{
    fError = why;
    return false;
}
