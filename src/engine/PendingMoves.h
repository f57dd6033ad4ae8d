#pragma once

#include "engine/SourceFolderListing.h"
#include "files/FileStamp.h"

#include <QList>
#include <QString>

#include <mutex>

// Pictures whose upload ended (sent, or refused for good) but which could not
// leave the source folder: the mirror's disk is full or read-only, a folder
// or file stands in the way, or the problem folder holds a clash that cannot
// be settled. Each is remembered on disk with its stamp, so that it is never
// sent again for that reason, even after a restart: every pass retries only
// the move, and the pictures behind it go on. A picture that changes (a new
// version under the same name) is forgotten and uploaded like any other.
class PendingMoves
{
public:
    enum class Destination { Mirror, ProblemFolder };
    struct Move {
        QString root;     // the source folder the item was found in
        QString itemPath; // relative to root, as the scan gives it
        Destination destination = Destination::Mirror;
        FileStamp stamp;
        QString reason;   // why the last move failed
        QString since;    // when the upload ended (ISO 8601)
    };

    // The moves of this user, kept in the application's support folder.
    static PendingMoves &standard();
    explicit PendingMoves(const QString &filePath);

    QString filePath() const { return fFilePath; }

    // Remembers a picture that did not leave the source folder; nothing when
    // the file is gone (then it did leave).
    void add(const QString &root, const QString &itemPath, Destination destination, const QString &reason);
    // Whether the listed picture waits only for its move.
    bool isPending(const SourceFolderListing::Entry &entry) const;
    // Tries every move under root again; forgets the pictures that moved,
    // went away, or changed since. Answers the moves still pending.
    QList<Move> retry(const QString &root);
    QList<Move> moves() const;
    void clear();

private:
    bool moveNow(Move &move) const;
    void load();
    void save() const;
    static QString key(const QString &root, const QString &itemPath);

    const QString fFilePath;
    mutable std::mutex fMutex;
    QList<Move> fMoves;
};
