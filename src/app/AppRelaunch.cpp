/*
 * Builds and starts a relaunch of this program. launchFlags takes the flags from a dictionary
 * parameter or falls back to the default. relaunch runs the bundle's helper script detached under
 * /bin/sh and passes it the bundle path, this process's number, the flags, the executable and its
 * arguments.
 */
#include "AppRelaunch.h"

#include "platform/Bundle.h"
#include "platform/BundleScript.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QVariantMap>

qint64 AppRelaunch::launchFlags(const QVariant &parameter)
{
    // Anything but a map, such as a null QVariant or a string, takes the default of 1.
    if (parameter.typeId() != QMetaType::QVariantMap)
        return kDefaultLaunchFlags;
    bool ok = false;
    // A missing key or a value that does not convert, such as "abc", leaves ok false, so the
    // default is answered.
    const qint64 flags = parameter.toMap().value(QStringLiteral("LSLaunchFlags")).toLongLong(&ok);
    return ok ? flags : kDefaultLaunchFlags;
}

bool AppRelaunch::relaunch(const QVariant &parameter, const QString &executable, const QStringList &arguments,
                           QString *problem)
{
    const QString helper = BundleScript::pathOf(kHelper);
    // An empty path means the bundle holds no helper: the caller gets false and a reason, and must
    // not quit.
    if (helper.isEmpty()) {
        *problem = QStringLiteral("the bundle [%1] has no \"%2\" helper").arg(Bundle::mainBundle().path(), kHelper);
        return false;
    }
    // The script comes first because /bin/sh runs it; the helper's own values follow in a fixed
    // order, and the program's arguments go after the executable.
    const QStringList helperArguments = QStringList{helper, Bundle::mainBundle().path(),
                                                    QString::number(QCoreApplication::applicationPid()),
                                                    QString::number(launchFlags(parameter)), executable}
                                        + arguments;
    qint64 pid = 0;
    // Started detached so the helper outlives this process, whose end it waits for; pid receives
    // the helper's process number for the log line.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), helperArguments, QString(), &pid)) {
        *problem = QStringLiteral("the \"%1\" helper could not be started").arg(kHelper);
        return false;
    }
    Log::line(QStringLiteral("Inside NSApplication(Relaunch) => relaunch:... helper %1 waits for process %2 to end, then starts [%3] %4")
                  .arg(pid).arg(QCoreApplication::applicationPid()).arg(executable, arguments.join(QLatin1Char(' '))));
    return true;
}
