#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

// What the crash-restart agent's unit runs: this program started with
// "-fromcrashagent" while a station holds the instance lock. It stands by,
// never touching the lock (a launch must not find the standby holding it),
// and when the station's lock becomes stale (the station
// died without its normal quit, which would have stopped the unit first) it
// starts the station again, detached, with the same arguments. Two starts
// are at least the agent's "ThrottleInterval" apart. Stopping the unit ends
// the standby; a station it started lives on.
class CrashAgentStandby : public QObject
{
    Q_OBJECT
public:
    // The station a standby starts carries this variable: should another
    // station have come up first, it ends instead of standing by too.
    static inline const char *const kStartedByStandby = "ARDO_STARTED_BY_CRASH_AGENT";

    CrashAgentStandby(const QString &executable, const QStringList &arguments, const QString &agentPath,
                      QObject *parent = nullptr);

    // Polls until the process is told to end; answers the exit status.
    int exec();

    // The agent's "ThrottleInterval" in seconds (launchd's 10 when absent).
    static int throttleSeconds(const QString &agentPath);

private:
    void poll();
    void startStation();

    QString fExecutable;
    QStringList fArguments;
    int fThrottleMs;
    QTimer fPoll;
    QElapsedTimer fSinceStart;
    qint64 fWatchedPid = 0;
};
