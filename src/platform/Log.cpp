#include "Log.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
QMutex gLogMutex;
QString gProgramName = QStringLiteral("Ardo-VeriDevuzare");

void writeBytes(const QByteArray &bytes)
{
    QMutexLocker locker(&gLogMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void Log::line(const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QString name;
    {
        QMutexLocker locker(&gLogMutex);
        name = gProgramName;
    }
    QString out = QStringLiteral("%1 %2[%3:%4] %5")
                      .arg(stamp, name)
                      .arg(::getpid())
                      .arg(long(::syscall(SYS_gettid)))
                      .arg(text);
    if (!out.endsWith(QLatin1Char('\n')))
        out.append(QLatin1Char('\n'));
    writeBytes(out.toUtf8());
}

void Log::inside(const char *className, const char *operation, const QString &detail)
{
    line(QStringLiteral("Inside %1 => %2...%3")
             .arg(QLatin1String(className), QLatin1String(operation), detail));
}

void Log::raw(const QString &text)
{
    writeBytes(text.toUtf8());
}

void Log::setProgramName(const QString &name)
{
    QMutexLocker locker(&gLogMutex);
    gProgramName = name;
}
