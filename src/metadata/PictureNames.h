#pragma once

#include <QDateTime>
#include <QString>

// Naming conventions shared by the scan, the item record, the moves and the
// cleanups: the base ID a picture is known by, and the time-stamp suffix that
// makes a destination name unique.
class PictureNames
{
public:
    // The file name without folder and extension, trimmed of blanks and
    // tabs, up to its first "_", else up to its first blank, else whole.
    // IMG_0042.jpg gives IMG, ABC 12.jpg gives ABC, photo.jpg gives photo;
    // a name beginning with "_" gives an empty base ID.
    static QString getBaseIDFromFileName(const QString &pathOrFileName);

    // " yyyyMMdd_HHmmss" of `when` in local time (a leading blank).
    static QString timeStampSuffix(const QDateTime &when = QDateTime::currentDateTime());
    // The suffix appended after the whole name, extension included:
    // "photo.jpg 20110306_142233".
    static QString nameWithTimeStampSuffix(const QString &fileName,
                                           const QDateTime &when = QDateTime::currentDateTime());

    // The last path component ("b" for "a/b/"), and the path without the
    // extension of that component ("a/clip.mov" for "a/clip.mov.jpg"; a
    // leading dot is not an extension).
    static QString lastPathComponent(const QString &path);
    static QString deletingPathExtension(const QString &path);
};
