#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// An event folder as the capture software leaves it, for end-to-end runs:
// <root>/Upload (the source), <root>/Uploaded (the mirror) and
// <root>/Problem Folder beside the mirror. Pictures are 160x120, drawn in the
// test process (DrawnPicture; JPEGs at quality 90) and tagged through libexiv2
// (ExivTagger; JPEG) or given the 2048-byte trailer (PNG), so that the folder
// depends neither on an image program nor on the uploader's own writer.
// Helpers answer false and keep the reason in error() for QVERIFY2.
class EventFolder
{
public:
    explicit EventFolder(const QString &root);

    QString root() const { return fRoot; }
    QString source() const;
    QString mirror() const;
    QString problem() const;
    QString sourcePath(const QString &relPath) const;
    QString mirrorPath(const QString &relPath) const;
    QString problemPath(const QString &relPath) const;
    QString error() const { return fError; }

    // Creates the source and mirror folders.
    bool create();

    // The metadata the capture software embeds; `index` makes it distinct.
    static QVariantMap metadataFor(const QString &fileName, int index);
    // A one-line XML property list of the dictionary (strings, lists, dictionaries).
    static QByteArray plistXml(const QVariantMap &dictionary);

    // A JPEG at `path` (absolute) carrying `metadata` in its EXIF user comment;
    // `index` changes the drawing (colour and squares), hence the bytes.
    bool makeJpeg(const QString &path, const QVariantMap &metadata, int index);
    // A PNG at `path` (absolute) with the metadata trailer.
    bool makePng(const QString &path, const QVariantMap &metadata, int index);
    // JPEGs with metadata at these paths of the source folder, each one older
    // than the next (the upload order); indexes count on from `index`.
    bool addPictures(const QStringList &relPaths, int &index);
    // Any file with these bytes (movies, junk), folders created as needed.
    bool writeFile(const QString &path, const QByteArray &bytes);
    // Copies a file, folders created as needed.
    bool copyFile(const QString &from, const QString &to);
    // Sets the modification time (the upload order follows it).
    bool setModified(const QString &path, const QDateTime &when);

    // Every file below `folder`, as sorted paths relative to it ("Smith/a.jpg").
    static QStringList filesUnder(const QString &folder);
    static QByteArray sha256Hex(const QString &path);
    static QByteArray read(const QString &path);

private:
    bool draw(const QString &path, int index);
    bool fail(const QString &why);

    QString fRoot;
    QString fError;
};
