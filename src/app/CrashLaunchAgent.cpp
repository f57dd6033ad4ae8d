/*
 * Installs and removes the crash-restart agent. setLaunchCrashAgenPlist builds the agent
 * dictionary from the preference, writes a staging copy and then the agent file, turns the agent
 * into a systemd user unit written beside it, and runs the bundle's load script. Each step that
 * fails stores its reason through fail and answers Failed. unloadLaunchCrashAgentPlist runs the
 * unload script and deletes both files. The agent's ProgramArguments reopen this bundle with
 * -fromcrashagent, and unitText maps that bundle identifier back to the command given at
 * construction.
 */
#include "CrashLaunchAgent.h"

#include "app/AppShell.h"
#include "config/Preferences.h"
#include "engine/UploadCycle.h"
#include "platform/Bundle.h"
#include "platform/BundleScript.h"
#include "platform/LaunchAgentUnit.h"
#include "platform/Log.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const char *const kClass = "CrashLaunchAgent";
const QString kLoadScript = QStringLiteral("loadlaunchagent.sh");
const QString kUnloadScript = QStringLiteral("unloadlaunchagent.sh");
const QString kFromCrashAgent = QStringLiteral("-fromcrashagent");

// The lower-case bundle identifier names the agent's Label, the staging file and the bundle that
// ProgramArguments opens.
QString lowerIdentifier()
{
    return Bundle::mainBundle().identifier().toLower();
}

QString typeName(const QVariant &value)
{
    // Used only in the problem text. An absent setting, which gives an invalid variant, shows as
    // "nothing".
    return value.isValid() ? QString::fromLatin1(value.metaType().name()) : QStringLiteral("nothing");
}
} // namespace

CrashLaunchAgent::CrashLaunchAgent(AppShell *shell, const QStringList &applicationCommand)
    : fShell(shell), fApplicationCommand(applicationCommand)
{
}

QString CrashLaunchAgent::pathToCrashLaunchAgentPlist()
{
    return UploadCycle::crashAgentPlistPath();
}

QString CrashLaunchAgent::stagingPath()
{
    // The staging copy's name in /tmp is made from the bundle identifier.
    return QStringLiteral("/tmp/temp.%1.crashagent.plist").arg(lowerIdentifier());
}

QString CrashLaunchAgent::unitPath(const QString &agentPath)
{
    // ".plist" is 6 characters, so "x.crashagent.plist" becomes "x.crashagent.service". Any other
    // name simply gets ".service" appended.
    const QString base = agentPath.endsWith(QLatin1String(".plist")) ? agentPath.chopped(6) : agentPath;
    return base + QStringLiteral(".service");
}

std::optional<QVariantMap> CrashLaunchAgent::agentDictionary(QString *problem)
{
    const QVariant content = PreferenceStore::standard().value(PrefKey::prefLaunchCrashAgentContent);
    // Any non-dictionary value is refused, including an absent setting.
    if (content.typeId() != QMetaType::QVariantMap) {
        *problem = QStringLiteral("prefLaunchCrashAgentContent is not a dictionary (it holds %1): no crash-restart agent")
                       .arg(typeName(content));
        return std::nullopt;
    }
    QVariantMap agent = content.toMap();
    // Label and ProgramArguments overwrite whatever the preference holds, so these two keys always
    // come from the bundle.
    agent.insert(QStringLiteral("Label"), QStringLiteral("%1.crashagent").arg(lowerIdentifier()));
    agent.insert(QStringLiteral("ProgramArguments"),
                 QStringList{QStringLiteral("/usr/bin/open"), QStringLiteral("-g"), QStringLiteral("-b"), lowerIdentifier(),
                             pathToCrashLaunchAgentPlist(), QStringLiteral("--args"), kFromCrashAgent});
    return agent;
}

QMap<QString, QString> CrashLaunchAgent::unitEnvironment()
{
    // The restarted station must find the same settings, bundle and display.
    QMap<QString, QString> environment{{QStringLiteral("HOME"), QDir::homePath()},
                                       {QStringLiteral("ARDO_BUNDLE"), Bundle::mainBundle().path()}};
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"})
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    return environment;
}

QString CrashLaunchAgent::unitText(const QVariantMap &agent, QString *problem) const
{
    const QStringList command = fApplicationCommand;
    // The command is captured by value. Only this bundle's identifier, compared
    // case-insensitively, resolves to it; any other identifier resolves to nothing.
    const auto resolve = [command](const QString &identifier) -> std::optional<QStringList> {
        if (identifier.compare(lowerIdentifier(), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return command;
    };
    const LaunchAgentUnit::Unit unit = LaunchAgentUnit::fromAgent(agent, resolve, unitEnvironment());
    // A translation error becomes the problem. Keys with no counterpart are only logged, and the
    // unit text is still used.
    if (!unit.error.isEmpty())
        *problem = QStringLiteral("the crash-restart agent cannot be translated: %1").arg(unit.error);
    else if (!unit.unmappedKeys.isEmpty())
        Log::inside(kClass, "unitText", QStringLiteral(" agent keys without a counterpart: %1").arg(unit.unmappedKeys.join(QStringLiteral(", "))));
    return unit.text;
}

CrashLaunchAgent::State CrashLaunchAgent::fail(const QString &problem)
{
    fProblem = problem;
    // Logged under setLaunchCrashAgenPlist, its only caller.
    Log::inside(kClass, "setLaunchCrashAgenPlist", QLatin1Char(' ') + problem);
    return State::Failed;
}

bool CrashLaunchAgent::writeAgentFile(const QVariantMap &agent, const QString &agentPath)
{
    // The staging copy lies in a folder every user writes to: it is copied
    // only when it holds what was just written, else the agent is written
    // from memory.
    QFile staging(stagingPath());
    // A staging file that is missing or differs from freshly generated XML is never copied; the
    // agent is written from memory instead.
    if (staging.open(QIODevice::ReadOnly) && staging.readAll() == PlistConverter::toXml(agent)) {
        staging.close();
        QFile copy(stagingPath());
        // QFile::copy does not overwrite an existing file, which is why the caller removes the old
        // agent first.
        if (copy.copy(agentPath))
            return true;
        Log::line(QStringLiteral("Error with copyItemAtPath: %1").arg(copy.errorString()));
        return false;
    }
    Log::inside(kClass, "setLaunchCrashAgenPlist", QStringLiteral(" the staging copy [%1] is not ours: the agent is written directly").arg(stagingPath()));
    if (PlistConverter::writeXmlFile(agent, agentPath))
        return true;
    Log::line(QStringLiteral("Error with copyItemAtPath: %1").arg(agentPath));
    return false;
}

CrashLaunchAgent::State CrashLaunchAgent::setLaunchCrashAgenPlist()
{
    Log::inside(kClass, "setLaunchCrashAgenPlist");
    // Cleared so that problem() describes only this call.
    fProblem.clear();
    if (!PreferenceStore::standard().boolValue(PrefKey::prefInstallLaunchCtlForCrash))
        return State::Disabled;
    QString problem;
    const std::optional<QVariantMap> agent = agentDictionary(&problem);
    if (!agent)
        return fail(problem);
    // A failed staging write is only logged, because writeAgentFile then falls back to writing the
    // agent directly.
    if (!PlistConverter::writeXmlFile(*agent, stagingPath()))
        Log::inside(kClass, "setLaunchCrashAgenPlist", QStringLiteral(" the staging copy [%1] could not be written").arg(stagingPath()));

    const QString agentPath = pathToCrashLaunchAgentPlist();
    const QString folder = QFileInfo(agentPath).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        Log::line(QStringLiteral("Error with creating directory at %1 with error = %2").arg(folder, QStringLiteral("cannot be made")));
        return fail(QStringLiteral("the folder [%1] cannot be made").arg(folder));
    }
    QFile existing(agentPath);
    // A failed removal only raises an alert; the write below is still tried.
    if (existing.exists() && !existing.remove()) {
        Log::inside(kClass, "setLaunchCrashAgenPlist", QStringLiteral(" removing [%1]: %2").arg(agentPath, existing.errorString()));
        fShell->alert(QStringLiteral("Error!!"), QStringLiteral("Unable to removeItemAtPath at Path:\n%1.\n\n%2").arg(agentPath, existing.errorString()));
    }
    if (!writeAgentFile(*agent, agentPath)) {
        fShell->alert(QStringLiteral("Error!!"), QStringLiteral("Unable to Write to Path:\n%1.\n\n").arg(agentPath));
        return fail(QStringLiteral("the agent [%1] cannot be written").arg(agentPath));
    }
    // The same problem string is reused. An empty unit text makes the call fail with the reason
    // unitText gave.
    const QString unit = unitText(*agent, &problem);
    if (unit.isEmpty())
        return fail(problem);
    // QSaveFile writes to a temporary file and replaces the unit only on commit, so a failed write
    // leaves the previous unit in place.
    QSaveFile unitFile(unitPath(agentPath));
    if (!unitFile.open(QIODevice::WriteOnly) || unitFile.write(unit.toUtf8()) < 0 || !unitFile.commit())
        return fail(QStringLiteral("the unit [%1] cannot be written: %2").arg(unitPath(agentPath), unitFile.errorString()));

    // The outcome is checked in order. A missing script means Failed. A false answer means
    // NotActive, with the script's output as the problem, whatever the exit code. Only then does a
    // non-zero exit code mean Failed.
    const BundleScript::Result load = BundleScript::runShellScript(kLoadScript, {agentPath});
    if (!load.found)
        return fail(QStringLiteral("the bundle has no %1").arg(kLoadScript));
    if (!load.answer) {
        fProblem = load.output.trimmed();
        Log::console(QStringLiteral("crash-restart agent NOT active: %1").arg(fProblem));
        return State::NotActive;
    }
    if (load.exitCode != 0)
        return fail(QStringLiteral("%1 failed: %2").arg(kLoadScript, load.output.trimmed()));
    return State::Active;
}

void CrashLaunchAgent::unloadLaunchCrashAgentPlist()
{
    const QString agentPath = pathToCrashLaunchAgentPlist();
    const QString unit = unitPath(agentPath);
    // Without either file there is nothing to unload, and the script is not run.
    if (!QFileInfo::exists(agentPath) && !QFileInfo::exists(unit))
        return;
    Log::inside(kClass, "unloadLaunchCrashAgentPlist", QStringLiteral(" [%1]").arg(agentPath));
    // The script's result is ignored; both files are deleted either way.
    BundleScript::runShellScript(kUnloadScript, {agentPath});
    for (const QString &path : {agentPath, unit}) {
        QFile file(path);
        if (file.exists() && !file.remove())
            Log::inside(kClass, "unloadLaunchCrashAgentPlist", QStringLiteral(" unable to delete [%1]: %2").arg(path, file.errorString()));
    }
}
