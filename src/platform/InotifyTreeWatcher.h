#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/types.h>

// Watches one folder and every folder below it with inotify, on the thread
// that calls run(), and reports two things: the folders whose contents
// changed, in batches, and its own health (how much of the tree it sees).
//
// - One watch per folder. Folders created or moved in later get theirs as
//   their events arrive; a folder deleted or moved away loses its watches.
//   Symbolic links below the root are never followed (a link back up would
//   be a loop); the root itself may be one. Hidden entries (names beginning
//   with ".") below the root are ignored: their folders are not watched and
//   changes to them do not count.
// - A batch is delivered once its folders have been quiet for the latency,
//   and never later than the flush bound after its first event, so that a
//   copy of many files ends in one batch and a steady trickle still gets
//   through. Each folder appears once per batch.
// - After every setting up of the watches (the first, after the root came
//   back, after a queue overflow) the root counts as changed: whatever
//   arrived while the watches were being set up is not missed.
// - A root that does not exist, or that is deleted, moved away or unmounted,
//   is looked for again every rootPollMs; its watches are set up when it is
//   back.
// - Out of watches (the kernel's fs.inotify.max_user_watches, or the limit
//   a test sets) the folders watched so far stay watched and the limit is
//   reported once; the watches are set up again when the limit is raised.
//
// setRoot(), stop() and the test seams may be called from any thread; the
// handlers run on the watcher's thread.
class InotifyTreeWatcher
{
public:
    struct Health {
        enum class Kind {
            Watching,    // every folder of the tree has its watch
            RootMissing, // the root does not exist (yet): looked for again
            RootGone,    // the watched root was deleted, moved away or unmounted
            Overflow,    // the kernel's event queue overflowed: events were lost
            WatchLimit,  // out of watches: part of the tree is not watched
            Failed,      // inotify is not available, or the root cannot be watched
        };
        Kind kind = Kind::Watching;
        QString root;
        int watches = 0;       // watches in place when reported
        qint64 limit = -1;     // the watch limit in force, when known
        QString detail;        // the folder that failed and why
    };
    using ChangeHandler = std::function<void(const QStringList &folders)>;
    using HealthHandler = std::function<void(const Health &health)>;

    struct Timing {
        int latencyMs = 1000;
        int flushMs = 3000;
        int rootPollMs = 1000;
        int limitPollMs = 5000; // how often a raised kernel limit is looked for
    };

    InotifyTreeWatcher(ChangeHandler changed, HealthHandler health, Timing timing);
    ~InotifyTreeWatcher();
    InotifyTreeWatcher(const InotifyTreeWatcher &) = delete;
    InotifyTreeWatcher &operator=(const InotifyTreeWatcher &) = delete;

    // The folder to watch from now on (a trailing slash is ignored).
    void setRoot(const QString &root);
    // Ends run() at once, also from inside a poll or a walk.
    void stop();
    // Watches until stop(); answers at once when inotify is unavailable
    // (after reporting Failed).
    void run();

    // Test seams. A limit below the kernel's, as if the kernel's were that
    // low (a negative value: the kernel's); changing it sets the watches up
    // again when the limit had been reached.
    void setWatchLimit(int maxWatches);
    // The next events read are thrown away and handled as a queue overflow,
    // exactly as when the kernel drops them.
    void dropNextEventsAsOverflow();

    // Whether inotify could be opened at all.
    bool isUsable() const { return fInotify >= 0 && fWake >= 0; }
    int watchCount() const { return fWatchCount; }
    // fs.inotify.max_user_watches, or -1 when it cannot be read.
    static qint64 kernelWatchLimit();

private:
    using Clock = std::chrono::steady_clock;
    enum class RootState { None, Missing, Watching };

    void wake();
    void applyCommands();
    void readEvents();
    void handleEvent(int wd, quint32 mask, const QString &name);
    void handleOverflow();
    void lookForRoot();
    void setUpTree();
    void rootGone(const QString &why);
    bool addTree(const QString &folder, bool isRoot);
    int addWatch(const QString &folder, bool isRoot);
    void listSubfolders(const QString &folder, QStringList &pending) const;
    void forgetTree(const QString &folder);
    void forgetAllWatches();
    bool dropAllWatches();
    void reportLimit(const QString &folder);
    void checkRaisedLimit();
    qint64 limitInForce() const;
    void report(Health::Kind kind, const QString &detail = QString());

    void addToBatch(const QString &folder);
    void deliverIfDue();
    int nextTimeoutMs() const;

    const ChangeHandler fChanged;
    const HealthHandler fHealth;
    const Timing fTiming;
    int fInotify = -1;
    quint64 fGeneration = 0; // a new inotify instance replaced the old one
    int fWake = -1;
    QString fOpenError;

    // Commands from other threads.
    std::mutex fMutex;
    std::optional<QString> fPendingRoot;
    std::optional<int> fPendingLimit;
    std::atomic<bool> fStopping{false};
    std::atomic<bool> fDropNext{false};
    std::atomic<int> fWatchCount{0};

    // The watcher thread's own state.
    QString fRoot;
    RootState fRootState = RootState::None;
    bool fReportedRootTrouble = false; // said once until the root is watched again
    dev_t fRootDevice = 0;
    ino_t fRootInode = 0;
    QString fLastWatchError;
    bool fLimitHit = false;
    int fWatchLimit = -1;
    qint64 fKernelLimitAtHit = -1;
    Clock::time_point fNextRootLook;
    Clock::time_point fNextLimitLook;
    QHash<int, QString> fFolderOfWatch;
    QMap<QString, int> fWatchOfFolder; // sorted: a subtree is one range

    QStringList fBatch;
    QSet<QString> fBatchSet;
    Clock::time_point fBatchFirst;
    Clock::time_point fBatchLast;
};
