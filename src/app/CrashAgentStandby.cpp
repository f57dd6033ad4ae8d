/*
 * Runs the crash-restart agent's standby. exec records which station process holds the instance
 * lock, ends the event loop on a quit signal, and starts a one-second poll. Each poll asks
 * InstanceGuard whether a station still runs. While one does, the poll only follows its process
 * id; once none does, it starts the station again, detached, unless the previous start is less
 * than the throttle interval ago. The throttle is the agent file's ThrottleInterval, read once at
 * construction.
 */
#include "CrashAgentStandby.h"

#include "app/InstanceGuard.h"
#include "platform/LaunchAgentUnit.h"
#include "platform/Log.h"
#include "platform/PlistConverter.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace {
const char *const kClass = "CrashAgentStandby";
constexpr int kPollMs = 1000;
// The cap keeps fThrottleMs within int: 86400 seconds times 1000 is 86,400,000 milliseconds.
constexpr int kLongestThrottleSeconds = 24 * 3600;
} // namespace

CrashAgentStandby::CrashAgentStandby(const QString &executable, const QStringList &arguments, const QString &agentPath,
                                     QObject *parent)
    : QObject(parent), fExecutable(executable), fArguments(arguments),
      fThrottleMs(throttleSeconds(agentPath) * 1000)
{
    fPoll.setInterval(kPollMs);
    connect(&fPoll, &QTimer::timeout, this, &CrashAgentStandby::poll);
}

int CrashAgentStandby::throttleSeconds(const QString &agentPath)
{
    const auto agent = PlistConverter::dictionaryFromFile(agentPath);
    bool ok = false;
    const int seconds = agent ? agent->value(QStringLiteral("ThrottleInterval")).toInt(&ok) : 0;
    // A missing or unreadable file, a missing key, a non-number or a negative value all give the
    // default. A value that is too large is capped: 100000 becomes 86400.
    return ok && seconds >= 0 ? qMin(seconds, kLongestThrottleSeconds) : LaunchAgentUnit::kDefaultThrottleSeconds;
}

int CrashAgentStandby::exec()
{
    // Only fills fWatchedPid for the log line; the answer itself is not used here.
    InstanceGuard::isStationRunning(&fWatchedPid);
    Log::inside(kClass, "exec", QStringLiteral(" standing by while the station (process %1) runs").arg(fWatchedPid));
    // The watcher lives on this stack frame for the whole event loop, because exec blocks until
    // the loop exits.
    SignalWatcher signalWatcher;
    connect(&signalWatcher, &SignalWatcher::quitRequested, this, [](int number) {
        Log::inside(kClass, "exec", QStringLiteral(" signal %1: the agent was removed; standing down").arg(number));
        QCoreApplication::exit(0);
    });
    fPoll.start();
    return QCoreApplication::exec();
}

void CrashAgentStandby::poll()
{
    qint64 holder = 0;
    // A different holder means a new station took the lock, so only the watched id changes and
    // nothing is started.
    if (InstanceGuard::isStationRunning(&holder)) {
        if (holder != fWatchedPid) {
            fWatchedPid = holder;
            Log::inside(kClass, "poll", QStringLiteral(" standing by while the station (process %1) runs").arg(fWatchedPid));
        }
        return;
    }
    // fSinceStart is invalid until the first start, so the first stale lock starts the station at
    // once. Later starts wait out the interval, for example 10 s with the default.
    if (fSinceStart.isValid() && fSinceStart.elapsed() < fThrottleMs)
        return;
    startStation();
}

void CrashAgentStandby::startStation()
{
    Log::inside(kClass, "startStation", QStringLiteral(" the station (process %1) has ended without its quit: "
                                                       "starting it again").arg(fWatchedPid));
    QProcess station;
    station.setProgram(fExecutable);
    station.setArguments(fArguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The started station learns the standby's process id through this variable.
    environment.insert(QString::fromLatin1(kStartedByStandby), QString::number(QCoreApplication::applicationPid()));
    station.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (station.startDetached(&pid))
        Log::inside(kClass, "startStation", QStringLiteral(" started as process %1").arg(pid));
    else
        Log::inside(kClass, "startStation", QStringLiteral(" [%1] could not be started: %2").arg(fExecutable, station.errorString()));
    // The clock restarts even after a failed start, so a broken executable is retried at most once
    // per throttle interval.
    fSinceStart.start();
}
