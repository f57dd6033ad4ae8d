#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// The folders the scan tests work in and the pictures they put there. A test
// class derives from it (after QObject) and calls resetFolders() in init().
class ScanFixtures
{
public:
    // A small picture in the given Qt image format, without metadata.
    static QByteArray picture(const char *format);
    static QByteArray plainJpeg();
    // A JPEG carrying `metadata` in its EXIF block, as the capture stations write it.
    static QByteArray jpegWith(const QVariantMap &metadata);
    // A JPEG whose metadata makes it ready to upload.
    static QByteArray readyJpeg();
    // A PNG followed by `metadata` in a 2048-byte property-list trailer.
    static QByteArray pngWith(const QVariantMap &metadata);

protected:
    // Forgets every user preference, makes a fresh temporary folder with an
    // empty Source in it and points the source folder preference at Source and
    // the mirror folder preference at Mirror beside it.
    void resetFolders();
    // The temporary folder that holds Source, Mirror and the problem folder.
    QString tempPath() const;
    QString root() const;

    // Writes `bytes` at `itemPath` below Source (folders made as needed) and
    // gives back the full path; a test that cannot write its files stops.
    QString write(const QString &itemPath, const QByteArray &bytes) const;
    // Sets the item's modification time `secondsAgo` seconds back.
    void age(const QString &itemPath, int secondsAgo) const;

private:
    std::unique_ptr<QTemporaryDir> fDir;
    QString fRoot;
};
