#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// A launchd agent property list translated into the systemd user unit that
// does the same on Linux. The translation (one line per key):
//   Label                  the unit's name, "<Label>.service"
//   ProgramArguments       ExecStart; "/usr/bin/open -b ID DOC... --args ARG..."
//     (Program)            becomes the command that starts the application ID,
//                          followed by the documents and the arguments
//   KeepAlive              Restart: true "always", false "no",
//                          {SuccessfulExit: false} "on-failure",
//                          {SuccessfulExit: true} "on-success",
//                          {Crashed: true} "on-abnormal"
//   RunAtLoad, KeepAlive   started when loaded, and at login (WantedBy=default.target)
//   ThrottleInterval       RestartSec (launchd's default 10 when absent)
//   ProcessType            "Background": Nice=10 and idle I/O; the others: as is
//   Nice                   Nice
//   EnvironmentVariables   Environment
//   WorkingDirectory       WorkingDirectory
//   StandardOutPath,       StandardOutput=append:, StandardError=append:
//   StandardErrorPath
// Every other key is listed in a comment of the unit and in unmappedKeys.
// The unit always stops its own process alone (KillMode=process): what the
// agent started must outlive the agent's removal.
class LaunchAgentUnit
{
public:
    // The command (program, then arguments) that starts the application with
    // this bundle identifier; nothing when it is not one this system knows.
    using ApplicationResolver = std::function<std::optional<QStringList>(const QString &bundleIdentifier)>;

    struct Unit {
        QString name;            // "<Label>.service"
        QString text;            // the unit file; empty when error is set
        QStringList execStart;   // the command the unit runs
        QStringList unmappedKeys;
        QString error;           // why the agent has no unit
    };

    // environment: variables the unit's process needs beyond the agent's own
    // (the bundle to use, the display of the session).
    static Unit fromAgent(const QVariantMap &agent, const ApplicationResolver &resolve,
                          const QMap<QString, QString> &environment = {});

    // launchd waits this long between two starts when the agent does not say.
    static constexpr int kDefaultThrottleSeconds = 10;

    // One argument of ExecStart, quoted and escaped as systemd reads it back.
    static QString execArgument(const QString &argument);

private:
    static std::optional<QStringList> command(const QVariantMap &agent, const ApplicationResolver &resolve, QString *error);
    static std::optional<QStringList> openCommand(const QStringList &arguments, const ApplicationResolver &resolve,
                                                  QString *error);
    static QString restartPolicy(const QVariant &keepAlive, QStringList *unmapped);
    static bool startsAtLoad(const QVariantMap &agent);
    static QString quotedValue(const QString &text);
    static QString specifierSafe(const QString &text);
};
