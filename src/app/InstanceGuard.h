#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QLockFile;

// One station per user: two uploaders on one source folder would upload
// pictures twice and race each other's moves. The first launch holds a lock
// file in the user's cache folder; a later launch finds the lock held and
// asks the holder to come forward over the session bus (ScriptingService's
// Activate).
//
// A lock is stale, and removed, when the process it names has ended or is
// another program (the toolkit's lock-file rule, which compares the running
// program's file name, so the program never renames itself), and when it
// names this very process: a process that got the number of the killed one
// (a restarted container, a relaunch) never finds its own lock in the way.
class InstanceGuard : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        Acquired,        // this process is the station
        HeldByAnother,   // another live station holds the lock
        Unusable,        // the lock cannot be made at all (see problem())
    };

    explicit InstanceGuard(QObject *parent = nullptr);
    ~InstanceGuard() override;

    static QString lockPath();

    // Takes the lock.
    Claim claim();
    void release();
    bool isHeld() const;

    // After HeldByAnother: who holds the lock.
    qint64 holderPid() const { return fHolderPid; }
    QString holderHost() const { return fHolderHost; }
    // After Unusable: why.
    QString problem() const { return fProblem; }

    // Whether a station holds the lock and runs, by the same rule, without
    // touching the lock; holder: its process number. A lock taken on another
    // machine counts as running.
    static bool isStationRunning(qint64 *holder);

private:
    std::unique_ptr<QLockFile> fLock;
    qint64 fHolderPid = 0;
    QString fHolderHost;
    QString fProblem;
};
