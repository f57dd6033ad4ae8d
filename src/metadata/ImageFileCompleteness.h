#pragma once

#include <QString>

#include <optional>

// Whether a picture has been written to its end, so that a picture still
// being copied into the source folder is not taken yet. Nothing is decoded:
//  - JPEG: the segments are walked from the start to the picture's own
//    end-of-image marker (the compressed data is searched for it, where FF is
//    always followed by 00, a restart marker or another marker), so the end
//    of an embedded thumbnail is never taken for the end of the picture.
//  - PNG: the chunks are walked to the IEND chunk.
//  - Any other content: nothing to check, complete.
// Bytes after the end are usual: zero padding, the 2048-byte metadata trailer
// of a PNG, a movie appended by a phone (motion photos), a camera's trailer.
// Padding and the PNG trailer are complete at once; anything else is taken
// once the file has not changed for kSettleNs, since it may still be growing.
class ImageFileCompleteness
{
public:
    enum class State {
        Complete,
        Incomplete, // the end has not been written yet (or never will be: a broken file)
        Settling,   // whole up to its end, with data after it that may still grow
        Unreadable, // the file could not be read: an error, not a verdict
    };
    struct Verdict {
        State state = State::Incomplete;
        QString reason; // for the log, inspect and the status line; empty when complete
        bool complete() const { return state == State::Complete; }
    };

    static constexpr qint64 kSettleNs = 5'000'000'000LL;

    // lastChangeNs: the later of the file's modification and change times, as
    // listed; nowNs: the time of the look (both nanoseconds since the epoch).
    static Verdict check(const QString &path, qint64 lastChangeNs, qint64 nowNs);
    // The same for a file known only by its path (its times are read here).
    static Verdict check(const QString &path);

    // False (logged) when the file cannot be read, is empty, or is a JPEG or
    // PNG that has not reached its end or may still be growing.
    static bool isImageFileComplete(const QString &path);

    // The offset just past a PNG's IEND chunk, found by walking the chunk
    // headers; nothing when the file is not a PNG or has no IEND.
    static std::optional<qint64> pngEndOfData(const QString &path);
    // The offset just past a JPEG's own end-of-image marker; nothing when the
    // file is not a JPEG or has not reached it.
    static std::optional<qint64> jpegEndOfData(const QString &path);
};
