#pragma once

#include <QString>

#include <optional>

// Whether a picture has been written to its end, judged from the last bytes
// of the file only (nothing is decoded), so that a picture still being copied
// into the source folder is not taken yet.
//  - JPEG: the end-of-image marker FF D9, followed by nothing or by zero
//    bytes only (some writers pad), within the last kJpegTailLength bytes.
//    Inside the compressed data FF is always followed by 00 or a restart
//    marker, so FF D9 at the end of what was written means the picture ended.
//  - PNG: the IEND chunk at the end of the file or right before the
//    2048-byte metadata trailer.
//  - Any other content: nothing to check, complete.
class ImageFileCompleteness
{
public:
    static constexpr qint64 kJpegTailLength = 4096;

    // False (logged) when the file cannot be read, is empty, or is a JPEG or
    // PNG that has not reached its end.
    static bool isImageFileComplete(const QString &path);

    // The offset just past a PNG's IEND chunk, found by walking the chunk
    // headers; nothing when the file is not a PNG or has no IEND.
    static std::optional<qint64> pngEndOfData(const QString &path);
};
