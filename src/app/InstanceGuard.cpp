#include "InstanceGuard.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>

namespace {
const char *const kClass = "InstanceGuard";
// A local socket's path must fit in the address of the socket (108 bytes).
constexpr int kMaxSocketPath = 100;
// A request is one short line; anything longer is not one of ours.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
constexpr int kSilentClientMs = 5000;

QString cacheFolder()
{
    return QDir::homePath() + QStringLiteral("/Library/Caches/") + Bundle::mainBundle().identifier();
}

QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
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

QString InstanceGuard::socketPath()
{
    const QString beside = cacheFolder() + QStringLiteral("/instance.socket");
    if (beside.toUtf8().size() <= kMaxSocketPath)
        return beside;
    // A deep home folder: the socket goes to the user's runtime folder (else
    // the temporary folder), named after the lock it belongs to.
    const QString name = QStringLiteral("/ardo-veridevuzare-%1.socket")
                             .arg(QString::fromLatin1(QCryptographicHash::hash(lockPath().toUtf8(), QCryptographicHash::Sha256)
                                                          .toHex()
                                                          .left(16)));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists() && (runtime + name).toUtf8().size() <= kMaxSocketPath)
        return runtime + name;
    return QDir::tempPath() + name;
}

InstanceGuard::Claim InstanceGuard::claim()
{
    if (isHeld())
        return Claim::Acquired;
    if (!QDir().mkpath(cacheFolder())) {
        fProblem = QStringLiteral("the folder of the instance lock [%1] cannot be made").arg(cacheFolder());
        return Claim::Unusable;
    }
    fLock = std::make_unique<QLockFile>(lockPath());
    // Age makes no lock stale: a station runs for weeks.
    fLock->setStaleLockTime(0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fLock->tryLock(0)) {
            listen();
            return Claim::Acquired;
        }
        if (fLock->error() != QLockFile::LockFailedError) {
            fProblem = QStringLiteral("the instance lock [%1] cannot be written").arg(lockPath());
            return Claim::Unusable;
        }
        QString application;
        fLock->getLockInfo(&fHolderPid, &fHolderHost, &application);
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
    if (pid <= 0 || pid == QCoreApplication::applicationPid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    // The number may belong to another program by now.
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (program.endsWith(QLatin1String(" (deleted)")))
        program.chop(10);
    return program.isEmpty() || QFileInfo(program).fileName() == QFileInfo(application).fileName();
}

void InstanceGuard::release()
{
    if (fServer) {
        fServer->close();
        delete fServer;
        fServer = nullptr;
    }
    if (fLock && fLock->isLocked())
        fLock->unlock();
}

bool InstanceGuard::isHeld() const
{
    return fLock && fLock->isLocked();
}

void InstanceGuard::listen()
{
    fServer = new QLocalServer(this);
    fServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(fServer, &QLocalServer::newConnection, this, &InstanceGuard::acceptConnections);
    const QString path = socketPath();
    // Holding the lock, any socket already there was left by a process that
    // ended without closing it.
    QLocalServer::removeServer(path);
    if (!fServer->listen(path)) {
        fProblem = QStringLiteral("later launches cannot reach this station (%1): they are still refused").arg(fServer->errorString());
        Log::inside(kClass, "listen", QStringLiteral(" [%1]: %2").arg(path, fProblem));
    }
}

void InstanceGuard::acceptConnections()
{
    while (QLocalSocket *socket = fServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kSilentClientMs, socket, [socket] { socket->abort(); });
    }
}

void InstanceGuard::readRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const QJsonObject request = QJsonDocument::fromJson(socket->readLine(kMaxRequestBytes)).object();
    const QString kind = request.value(QStringLiteral("request")).toString();
    const qint64 fromPid = request.value(QStringLiteral("pid")).toInteger();
    const bool known = kind == kActivate || kind == kRelaunch;
    socket->write(line({{QStringLiteral("answer"), known ? QStringLiteral("ok") : QStringLiteral("unknown request")},
                        {QStringLiteral("pid"), QCoreApplication::applicationPid()}}));
    socket->flush();
    socket->disconnectFromServer();
    Log::inside(kClass, "readRequest", QStringLiteral(" [%1] from process %2").arg(kind).arg(fromPid));
    // Acted upon after the answer has gone: the other launch is waiting.
    if (kind == kActivate) {
        QStringList documents;
        for (const QJsonValue &document : request.value(QStringLiteral("documents")).toArray())
            documents << document.toString();
        QMetaObject::invokeMethod(this, [this, documents, fromPid] { emit activateRequested(documents, fromPid); },
                                  Qt::QueuedConnection);
    } else if (kind == kRelaunch) {
        QMetaObject::invokeMethod(this, [this, fromPid] { emit relaunchRequested(fromPid); }, Qt::QueuedConnection);
    }
}

QVariantMap InstanceGuard::send(const QString &request, const QStringList &documents, int timeoutMs, QString *error)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        *error = socket.errorString();
        return {};
    }
    socket.write(line({{QStringLiteral("request"), request},
                       {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                       {QStringLiteral("documents"), QJsonArray::fromStringList(documents)}}));
    socket.waitForBytesWritten(timeoutMs);
    while (!socket.canReadLine()) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) {
            *error = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
            return {};
        }
    }
    return QJsonDocument::fromJson(socket.readLine(kMaxRequestBytes)).object().toVariantMap();
}
