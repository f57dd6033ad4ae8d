/*
 * Puts a copy of the recording systemctl script first on this process's PATH and points it at a
 * calls file in its own temporary folder. The destructor restores the saved PATH. calls() and
 * clear() read and remove that file, and addTo() gives a child environment the same PATH and calls
 * file.
 */
#include "SystemctlStandIn.h"

#include <QFile>

namespace {
QString callsFile(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("calls.txt"));
}
} // namespace

SystemctlStandIn::SystemctlStandIn()
    : fOldPath(qgetenv("PATH"))
{
    const QString script = QStringLiteral(ARDO_SOURCE_DIR "/tests/support/systemctl-standin");
    const QString target = fDir.filePath(QStringLiteral("systemctl"));
    fValid = fDir.isValid() && QFile::copy(script, target)
             && QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    qputenv("PATH", fDir.path().toUtf8() + ':' + fOldPath);
    qputenv("SYSTEMCTL_CALLS", callsFile(fDir).toUtf8());
    qunsetenv("SYSTEMCTL_NO_BUS");
}

SystemctlStandIn::~SystemctlStandIn()
{
    qputenv("PATH", fOldPath);
    qunsetenv("SYSTEMCTL_CALLS");
    qunsetenv("SYSTEMCTL_NO_BUS");
}

void SystemctlStandIn::setNoUserManager(bool none)
{
    if (none)
        qputenv("SYSTEMCTL_NO_BUS", "1");
    else
        qunsetenv("SYSTEMCTL_NO_BUS");
}

QStringList SystemctlStandIn::calls() const
{
    QFile file(callsFile(fDir));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SystemctlStandIn::clear()
{
    QFile::remove(callsFile(fDir));
}

void SystemctlStandIn::addTo(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("PATH"), fDir.path() + QLatin1Char(':') + QString::fromUtf8(fOldPath));
    environment.insert(QStringLiteral("SYSTEMCTL_CALLS"), callsFile(fDir));
}
