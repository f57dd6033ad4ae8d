#pragma once

#include "metadata/ImageFileCompleteness.h"

#include <QString>

// Whether a candidate file is a picture the scan may take now. Nothing is
// decoded: the header and the structure up to the picture's end are read,
// which the scan can afford for every waiting picture (a reading is
// remembered while the file stays the same).
class ImageObjectCheck
{
public:
    // A movie thumbnail needs its movie beside it (logged when missing);
    // every file must open as an image that has been written to its end.
    static bool IsValidImageObject(const QString &path);

    // The movie-thumbnail part alone: true for anything that is not a
    // movie thumbnail, and for a thumbnail whose movie exists.
    static bool movieThumbnailReady(const QString &path);
    // The content part alone: the header names an image format we can read
    // and the file is complete. lastChangeNs and nowNs as for
    // ImageFileCompleteness::check.
    static ImageFileCompleteness::Verdict contentVerdict(const QString &path, qint64 lastChangeNs, qint64 nowNs);
    static bool opensAsCompleteImage(const QString &path);
};
