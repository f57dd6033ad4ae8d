#pragma once

#include <QString>

// Moves one file so that at every moment, even across a crash, the file lies
// complete at its source or at its destination.
// - Same file system: one rename. With replace off the rename refuses an
//   existing destination atomically (RENAME_NOREPLACE where the file system
//   supports it); with replace on it swaps the destination in one step, so
//   nothing is removed before the new file is in place.
// - Another file system: the bytes are copied to a hidden temporary name
//   beside the destination, flushed to disk and checked against the source's
//   size, then renamed into place; only then is the source removed.
// A failure leaves the source where it was and reports why.
class SafeFileMover
{
public:
    enum class Outcome {
        Moved,            // at the destination, gone from the source
        NotMoved,         // still at the source, nothing left behind
        CopiedSourceKept, // at the destination, but the source could not be removed
    };

    struct Result
    {
        Outcome outcome = Outcome::NotMoved;
        QString error; // why, when not Moved
        bool moved() const { return outcome == Outcome::Moved; }
    };

    static Result moveFile(const QString &from, const QString &to, bool replace);

    // Name prefix of the temporary copies; a copy interrupted by a crash
    // keeps this hidden name and never passes for a finished picture.
    static QString temporaryPrefix();

private:
    static Result copyAcrossFileSystems(const QString &from, const QString &to, bool replace);
};
