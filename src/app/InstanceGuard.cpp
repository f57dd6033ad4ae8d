/*
 * Keeps one station per user by holding a QLockFile in a cache folder named after the main
 * bundle's identifier. claim() makes the folder, takes the lock without waiting and keeps it in
 * fLock until release() or destruction. A failed claim leaves the holder's number and host, or the
 * reason it failed, for the accessors. isStationRunning() only reads the lock file, so a command
 * can ask about a running station without taking its lock.
 */
#include "InstanceGuard.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

namespace {
const char *const kClass = "InstanceGuard";

QString cacheFolder()
{
    return QDir::homePath() + QStringLiteral("/Library/Caches/") + Bundle::mainBundle().identifier();
}
} // namespace

InstanceGuard::InstanceGuard(QObject *parent)
    : QObject(parent)
{
}

InstanceGuard::~InstanceGuard()
{
    release();
}

QString InstanceGuard::lockPath()
{
    return cacheFolder() + QStringLiteral("/instance.lock");
}

InstanceGuard::Claim InstanceGuard::claim()
{
    // A second claim by the current holder succeeds at once and opens no new lock on the same
    // file.
    if (isHeld())
        return Claim::Acquired;
    if (!QDir().mkpath(cacheFolder())) {
        fProblem = QStringLiteral("the folder of the instance lock [%1] cannot be made").arg(cacheFolder());
        return Claim::Unusable;
    }
    fLock = std::make_unique<QLockFile>(lockPath());
    // Age makes no lock stale: a station runs for weeks.
    fLock->setStaleLockTime(0);
    // Two attempts: the first may find a lock naming this process, which is removed before the
    // second try; a second refusal counts as held.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fLock->tryLock(0))
            return Claim::Acquired;
        if (fLock->error() != QLockFile::LockFailedError) {
            fProblem = QStringLiteral("the instance lock [%1] cannot be written").arg(lockPath());
            return Claim::Unusable;
        }
        QString application;
        fLock->getLockInfo(&fHolderPid, &fHolderHost, &application);
        // An empty host counts as this machine. Example: holder 1 on this host while this process
        // is 1 means the lock cannot be ours, since fLock was just made, so it was left behind.
        const bool ownNumber = fHolderPid == QCoreApplication::applicationPid()
                               && (fHolderHost.isEmpty() || fHolderHost == QSysInfo::machineHostName());
        if (!ownNumber)
            return Claim::HeldByAnother;
        Log::inside(kClass, "claim", QStringLiteral(" the instance lock names this process (%1): left by an earlier "
                                                    "process with the same number; removed").arg(fHolderPid));
        fLock->removeStaleLockFile();
    }
    return Claim::HeldByAnother;
}

bool InstanceGuard::isStationRunning(qint64 *holder)
{
    QLockFile lock(lockPath());
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return false;
    *holder = pid;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true;
    // kill with signal 0 sends nothing and only tests the number; only ESRCH means gone, so a
    // process of another user (EPERM) still counts as alive.
    if (pid <= 0 || pid == QCoreApplication::applicationPid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    // The number may belong to another program by now.
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // Linux adds this 10-character suffix to the link of a replaced program; dropping it leaves
    // the file name to compare. Without a readable link the process is taken as the station.
    if (program.endsWith(QLatin1String(" (deleted)")))
        program.chop(10);
    return program.isEmpty() || QFileInfo(program).fileName() == QFileInfo(application).fileName();
}

void InstanceGuard::release()
{
    if (fLock && fLock->isLocked())
        fLock->unlock();
}

bool InstanceGuard::isHeld() const
{
    return fLock && fLock->isLocked();
}
