#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One station per user: two uploaders on one source folder would upload
// pictures twice and race each other's moves. The first launch holds a lock
// file in the user's cache folder and listens on a local socket beside it;
// a later launch finds the lock held and asks the holder, over the socket,
// to come forward (or, from the command line, to relaunch).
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
    static QString socketPath();

    // Takes the lock and opens the socket for later launches.
    Claim claim();
    void release();
    bool isHeld() const;

    // After HeldByAnother: who holds the lock.
    qint64 holderPid() const { return fHolderPid; }
    QString holderHost() const { return fHolderHost; }
    // After Unusable (or a socket that could not be opened): why.
    QString problem() const { return fProblem; }

    // Whether a station holds the lock and runs, by the same rule, without
    // touching the lock; holder: its process number. A lock taken on another
    // machine counts as running.
    static bool isStationRunning(qint64 *holder);

    // Requests a later launch sends; answered with {"answer": "ok", "pid": N}.
    static inline const QString kActivate = QStringLiteral("activate");
    static inline const QString kRelaunch = QStringLiteral("relaunch");
    // Sends one request to the station; answers its reply, or nothing (with
    // the reason in error) when no station answered in time.
    static QVariantMap send(const QString &request, const QStringList &documents, int timeoutMs, QString *error);

signals:
    // Another launch asked this station to come forward, with its documents.
    void activateRequested(const QStringList &documents, qint64 fromPid);
    void relaunchRequested(qint64 fromPid);

private:
    void listen();
    void acceptConnections();
    void readRequest(QLocalSocket *socket);

    std::unique_ptr<QLockFile> fLock;
    QLocalServer *fServer = nullptr;
    qint64 fHolderPid = 0;
    QString fHolderHost;
    QString fProblem;
};
