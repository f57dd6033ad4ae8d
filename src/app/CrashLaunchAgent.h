#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class AppShell;

// The crash-restart agent: while the station runs (when
// "prefInstallLaunchCtlForCrash" is YES) a launch agent property list lies in
// ~/Library/LaunchAgents, and beside it the systemd user unit that does what
// the agent says; the bundle's "loadlaunchagent.sh" and
// "unloadlaunchagent.sh" install and remove that unit with systemctl --user.
// The unit starts this program again with "-fromcrashagent" when the station
// has died (see CrashAgentStandby); a normal quit removes it first.
class CrashLaunchAgent
{
public:
    // applicationCommand: this program and the arguments a restart carries
    // on (the agent's document and marker follow them).
    CrashLaunchAgent(AppShell *shell, const QStringList &applicationCommand);

    static QString pathToCrashLaunchAgentPlist();
    static QString stagingPath();
    // The unit beside the agent: the same name with ".service".
    static QString unitPath(const QString &agentPath);

    enum class State {
        Disabled,  // "prefInstallLaunchCtlForCrash" is NO
        Active,    // written and loaded
        NotActive, // written; no systemd user manager to load it
        Failed,    // see problem()
    };
    State setLaunchCrashAgenPlist();
    void unloadLaunchCrashAgentPlist();

    // The agent: "prefLaunchCrashAgentContent" with its "Label" and
    // "ProgramArguments"; nothing when the setting is not a dictionary.
    static std::optional<QVariantMap> agentDictionary(QString *problem);
    // The unit's text for the agent (empty, with the reason, when none).
    QString unitText(const QVariantMap &agent, QString *problem) const;
    QString problem() const { return fProblem; }

private:
    State fail(const QString &problem);
    bool writeAgentFile(const QVariantMap &agent, const QString &agentPath);
    static QMap<QString, QString> unitEnvironment();

    AppShell *fShell;
    QStringList fApplicationCommand;
    QString fProblem;
};
