#pragma once

#include "platform/InotifyTreeWatcher.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

class ScanHost;

// The source folder's watcher: one thread for the rest of the process that
// turns every change below the source folder into "WatcherItemChanged" (one
// per changed folder of a batch), so that an idle cycle starts a pass within
// about a second instead of at its next timer. It also says how well it
// sees: a lost batch of events asks for a pass over the whole folder; a
// source folder that is missing or gone, or a tree larger than the
// kernel's watch limit, shows in red and stays visible in healthWarning()
// until it is over, while the retrigger timer keeps the uploads going.
class FolderWatcher
{
public:
    explicit FolderWatcher(ScanHost &host);
    // Stops the thread and waits for it: it uses this object.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher &) = delete;
    FolderWatcher &operator=(const FolderWatcher &) = delete;

    // Starts the watcher thread on folder, once: later calls change nothing.
    // Answers false once stopped, or when no thread could be started (quitting).
    bool start(const QString &folder);
    // Watches another folder from now on (the source folder was moved in
    // the settings); nothing before start().
    void moveWatch(const QString &folder);
    // Ends the thread at once (quitting); it is not started again.
    void stop();
    bool isRunning() const;

    // Why the watcher does not see every change of the source folder now, as
    // the operator should read it; empty while it does.
    QString healthWarning() const;

    // Test seams: a watch limit below the kernel's, and the next events
    // lost as in a queue overflow.
    void setWatchLimit(int maxWatches);
    void dropNextEventsAsOverflow();

private:
    void doInstallTheWatcher();
    void fseventsCallback(const QStringList &folders);
    void handleHealth(const InotifyTreeWatcher::Health &health);
    QString describe(const InotifyTreeWatcher::Health &health) const;
    void setWarning(const QString &warning);
    void postHealth(const InotifyTreeWatcher::Health &health, const QString &message);

    ScanHost &fHost;
    mutable std::mutex fMutex;
    std::condition_variable fEnded;
    std::unique_ptr<InotifyTreeWatcher> fTree;
    bool fStarted = false;
    bool fRunning = false;
    bool fStopped = false;
    int fWatchLimit = -1;
    bool fDropPending = false;
    QString fWarning;
};
