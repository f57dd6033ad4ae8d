#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Starting this program again after its quit: the bundle's "relaunch"
// helper is started detached with the bundle path, this process's number,
// the launch flags, then the program and its arguments; it waits until this
// process has ended and starts the program with the same arguments.
class AppRelaunch
{
public:
    static inline const QString kHelper = QStringLiteral("relaunch");
    // In front, as a user would start it.
    static constexpr qint64 kDefaultLaunchFlags = 1;

    // The flags of a relaunch request: "LSLaunchFlags" of a dictionary,
    // else the default. They say how the window program comes up again;
    // the helper hands them on in ARDO_LAUNCH_FLAGS.
    static qint64 launchFlags(const QVariant &parameter);

    // Answers whether the helper was started; only then may the caller
    // quit: a station that cannot come back must not go away.
    static bool relaunch(const QVariant &parameter, const QString &executable, const QStringList &arguments,
                         QString *problem);
};
