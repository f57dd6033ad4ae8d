#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// A move across file systems copies into a hidden temporary beside the
// destination first. A station killed in the middle leaves that copy behind
// (a movie's may be hundreds of megabytes) under a name nothing else uses.
// At launch such copies are removed: only names of our own making, only
// regular files, and only those created before the launch, so that a move
// this station already began is never touched.
class StaleMoveTemporaries
{
public:
    StaleMoveTemporaries() = delete;

    // Whether a file name is one the mover gives its temporaries.
    static bool isTemporaryName(const QString &fileName);

    // Removes the temporaries below root whose status last changed before
    // `before` (the copy's own times are the source's, so the status-change
    // time tells when it was made); each removal is logged. Answers how many
    // went.
    static int removeUnder(const QString &root, const QDateTime &before,
                           const std::function<bool()> &shouldStop = {});
};
