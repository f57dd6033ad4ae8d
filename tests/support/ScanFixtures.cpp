#include "ScanFixtures.h"

#include "config/Preferences.h"
#include "metadata/QMBRIX_XMLinEXIF.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

QByteArray ScanFixtures::picture(const char *format)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QByteArray ScanFixtures::plainJpeg()
{
    return picture("JPG");
}

QByteArray ScanFixtures::jpegWith(const QVariantMap &metadata)
{
    return *QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(metadata, plainJpeg());
}

QByteArray ScanFixtures::readyJpeg()
{
    return jpegWith({{QStringLiteral("Version"), QStringLiteral("1")}});
}

QByteArray ScanFixtures::pngWith(const QVariantMap &metadata)
{
    QByteArray trailer = PlistConverter::toXml(metadata);
    trailer.append(QByteArray(2048 - trailer.size(), '\0'));
    return picture("PNG") + trailer;
}

void ScanFixtures::resetFolders()
{
    PreferenceStore &store = PreferenceStore::standard();
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
    fDir = std::make_unique<QTemporaryDir>();
    fRoot = fDir->path() + QStringLiteral("/Source");
    QDir().mkpath(fRoot);
    store.setValue(PrefKey::prefLocalSourceUploadFolder, fRoot);
    store.setValue(PrefKey::prefLocalMasterMirrorSiteFolder, fDir->path() + QStringLiteral("/Mirror"));
}

QString ScanFixtures::tempPath() const
{
    return fDir->path();
}

QString ScanFixtures::root() const
{
    return fRoot;
}

QString ScanFixtures::write(const QString &itemPath, const QByteArray &bytes) const
{
    const QString path = fRoot + itemPath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void ScanFixtures::age(const QString &itemPath, int secondsAgo) const
{
    QFile file(fRoot + itemPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}
