#pragma once

#include <QString>

// Whether a candidate file is a picture the scan may take now. Only the
// header and the last bytes of the file are read: the scan asks this of
// every waiting picture at every pass, and a full decode would cost far more
// than the answer is worth.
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
    // and the file is complete.
    static bool opensAsCompleteImage(const QString &path);
    static bool hasImageHeader(const QString &path);
};
