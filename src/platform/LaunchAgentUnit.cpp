/*
 * Turns a launchd agent property list, given as a QVariantMap, into the text of a systemd user
 * unit. fromAgent checks the Label and rejects any value holding a line break. It then has
 * command() build the program and its arguments, handing an /usr/bin/open command line to
 * openCommand and the resolver. The keys it knows become [Service] lines through restartPolicy,
 * the escaping helpers and startsAtLoad. Keys it does not use are collected in unmappedKeys and
 * written into a comment of the unit. On failure only error (and, once the Label passed, name) is
 * set, and text stays empty.
 */
#include "LaunchAgentUnit.h"

#include <QRegularExpression>
#include <QSet>

namespace {
// The property-list keys the translation reads; kOpen is the program whose command line is
// translated into the application's own command instead of being run.
const QString kLabel = QStringLiteral("Label");
const QString kProgram = QStringLiteral("Program");
const QString kProgramArguments = QStringLiteral("ProgramArguments");
const QString kKeepAlive = QStringLiteral("KeepAlive");
const QString kRunAtLoad = QStringLiteral("RunAtLoad");
const QString kThrottleInterval = QStringLiteral("ThrottleInterval");
const QString kProcessType = QStringLiteral("ProcessType");
const QString kNice = QStringLiteral("Nice");
const QString kEnvironmentVariables = QStringLiteral("EnvironmentVariables");
const QString kWorkingDirectory = QStringLiteral("WorkingDirectory");
const QString kStandardOutPath = QStringLiteral("StandardOutPath");
const QString kStandardErrorPath = QStringLiteral("StandardErrorPath");
const QString kSuccessfulExit = QStringLiteral("SuccessfulExit");
const QString kCrashed = QStringLiteral("Crashed");
const QString kOpen = QStringLiteral("/usr/bin/open");

// True only for a list whose every item is a QString; an empty list passes, so callers check for
// emptiness themselves.
bool isStringList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return false;
    for (const QVariant &item : value.toList())
        if (item.typeId() != QMetaType::QString)
            return false;
    return true;
}

// Only the four integer types count: a Double or a string of digits does not, so a
// ThrottleInterval of 2.5 falls back to the default.
bool isInteger(const QVariant &value)
{
    return value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
           || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong;
}

// A line break in any value would end the unit's line and start another.
bool holdsLineBreak(const QVariant &value)
{
    // Recurses through lists and maps and checks map keys as well as values; numbers, booleans and
    // other types are never rejected.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().contains(QLatin1Char('\n')) || value.toString().contains(QLatin1Char('\r'));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant &item : value.toList())
            if (holdsLineBreak(item))
                return true;
        return false;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (holdsLineBreak(it.key()) || holdsLineBreak(it.value()))
                return true;
        return false;
    }
    default:
        return false;
    }
}
} // namespace

// systemd expands "%" specifiers in unit settings, so each "%" is doubled: "50%" is written "50%%"
// and read back as "50%".
QString LaunchAgentUnit::specifierSafe(const QString &text)
{
    QString safe = text;
    return safe.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Used for Environment= values. Specifiers are doubled first, then backslashes and double quotes
// are escaped and the whole is wrapped in quotes: A=b"c becomes "A=b\"c".
QString LaunchAgentUnit::quotedValue(const QString &text)
{
    QString escaped = specifierSafe(text);
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A result made only of the plain characters is left bare: "--level=5%" becomes --level=5%%.
// Anything else, such as "a b", is quoted.
QString LaunchAgentUnit::execArgument(const QString &argument)
{
    // ExecStart expands "$NAME" and "%x" itself: both are doubled so that the
    // program receives the argument as written.
    QString escaped = specifierSafe(argument);
    escaped.replace(QLatin1Char('$'), QStringLiteral("$$"));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+@%$-]+$"));
    if (plain.match(escaped).hasMatch() && escaped != QLatin1String(";"))
        return escaped;
    // Backslashes and quotes are escaped only on the quoted path. The doubled "$$" and "%%" stay
    // as they are, so "a b$" becomes "a b$$" inside quotes.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// "-b ID" picks the application, presentation options are dropped and any other option fails.
// Other words are documents, and everything after "--args" is passed on untouched. With the
// resolver giving ["/opt/app/bin/app"], "-b ID -g file.txt --args -v" becomes ["/opt/app/bin/app",
// "file.txt", "-v"].
std::optional<QStringList> LaunchAgentUnit::openCommand(const QStringList &arguments, const ApplicationResolver &resolve,
                                                        QString *error)
{
    QString identifier;
    QStringList documents;
    QStringList passed;
    // Options of open that only say how the application comes up (in the
    // background, hidden, a new copy, waiting): a unit starts it the one way.
    static const QSet<QString> presentation{QStringLiteral("-g"), QStringLiteral("-j"), QStringLiteral("-n"),
                                            QStringLiteral("-F"), QStringLiteral("-W")};
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--args")) {
            passed = arguments.mid(i + 1);
            break;
        }
        // A "-b" at the very end has no value: it falls through to the option branch and fails as
        // an option without counterpart. A second "-b" replaces the first identifier.
        if (a == QLatin1String("-b") && i + 1 < arguments.size()) {
            identifier = arguments.at(++i);
        } else if (presentation.contains(a)) {
            continue;
        } else if (a.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("the option '%1' of %2 has no counterpart here").arg(a, kOpen);
            return std::nullopt;
        } else {
            documents << a;
        }
    }
    if (identifier.isEmpty()) {
        *error = QStringLiteral("%1 names no application (-b)").arg(kOpen);
        return std::nullopt;
    }
    // A null resolver counts as knowing no application. An empty command is rejected too, since
    // its first element would have to be the program.
    const std::optional<QStringList> application = resolve ? resolve(identifier) : std::nullopt;
    if (!application || application->isEmpty()) {
        *error = QStringLiteral("no application with the identifier '%1' is known here").arg(identifier);
        return std::nullopt;
    }
    return *application + documents + passed;
}

// ProgramArguments must be a non-empty list of strings. Program, when present, replaces its first
// element, so Program "/usr/bin/open" also leads to openCommand. Any other program must be
// absolute: "tool" fails while "/usr/bin/tool" is kept.
std::optional<QStringList> LaunchAgentUnit::command(const QVariantMap &agent, const ApplicationResolver &resolve,
                                                    QString *error)
{
    const QVariant arguments = agent.value(kProgramArguments);
    if (!isStringList(arguments) || arguments.toList().isEmpty()) {
        *error = QStringLiteral("%1 is missing or not a list of strings").arg(kProgramArguments);
        return std::nullopt;
    }
    QStringList argv = arguments.toStringList();
    if (agent.contains(kProgram)) {
        if (agent.value(kProgram).typeId() != QMetaType::QString) {
            *error = QStringLiteral("%1 is not a string").arg(kProgram);
            return std::nullopt;
        }
        // Only the first element is replaced; the arguments after it are those of
        // ProgramArguments.
        argv.first() = agent.value(kProgram).toString();
    }
    if (argv.first() == kOpen)
        return openCommand(argv.mid(1), resolve, error);
    if (!argv.first().startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("the program '%1' is not an absolute path").arg(argv.first());
        return std::nullopt;
    }
    return argv;
}

// An absent KeepAlive gives "no" and a boolean maps directly. Anything else is read as a map whose
// recognized conditions overwrite one another in QMap's sorted key order. {Crashed: true,
// SuccessfulExit: false} visits "Crashed" first and ends as "on-failure". A non-map value such as
// a string gives an empty map, so "no".
QString LaunchAgentUnit::restartPolicy(const QVariant &keepAlive, QStringList *unmapped)
{
    if (!keepAlive.isValid())
        return QStringLiteral("no");
    if (keepAlive.typeId() == QMetaType::Bool)
        return keepAlive.toBool() ? QStringLiteral("always") : QStringLiteral("no");
    const QVariantMap conditions = keepAlive.toMap();
    QString policy = QStringLiteral("no");
    for (auto it = conditions.cbegin(); it != conditions.cend(); ++it) {
        if (it.key() == kSuccessfulExit && it.value().typeId() == QMetaType::Bool)
            policy = it.value().toBool() ? QStringLiteral("on-success") : QStringLiteral("on-failure");
        else if (it.key() == kCrashed && it.value().typeId() == QMetaType::Bool && it.value().toBool())
            policy = QStringLiteral("on-abnormal");
        else
            *unmapped << kKeepAlive + QLatin1Char('.') + it.key();
    }
    return policy;
}

bool LaunchAgentUnit::startsAtLoad(const QVariantMap &agent)
{
    // launchd runs an agent with a KeepAlive condition once at load: its
    // exit is what the condition is about.
    const QVariant keepAlive = agent.value(kKeepAlive);
    // RunAtLoad goes through toBool, so the string "true" counts as well. A map KeepAlive starts
    // the unit at load whatever it holds, even when empty.
    return agent.value(kRunAtLoad).toBool() || (keepAlive.typeId() == QMetaType::Bool && keepAlive.toBool())
           || keepAlive.typeId() == QMetaType::QVariantMap;
}

// The steps run in order: the Label check, then name, then the line-break check, then the command.
// Each early return leaves text empty. The pattern allows 1 to 200 characters, so "my.agent" gives
// "my.agent.service".
LaunchAgentUnit::Unit LaunchAgentUnit::fromAgent(const QVariantMap &agent, const ApplicationResolver &resolve,
                                                 const QMap<QString, QString> &environment)
{
    Unit unit;
    const QString label = agent.value(kLabel).toString();
    static const QRegularExpression unitName(QStringLiteral("^[A-Za-z0-9:_.-]{1,200}$"));
    if (agent.value(kLabel).typeId() != QMetaType::QString || !unitName.match(label).hasMatch()) {
        unit.error = QStringLiteral("the Label '%1' cannot name a unit").arg(label);
        return unit;
    }
    unit.name = label + QStringLiteral(".service");
    // The whole map, unused keys included, is checked before any line is built, so no value can
    // start a line of its own in the unit.
    if (holdsLineBreak(agent)) {
        unit.error = QStringLiteral("a value of the agent holds a line break");
        return unit;
    }
    const std::optional<QStringList> program = command(agent, resolve, &unit.error);
    if (!program)
        return unit;
    // execStart keeps the arguments unescaped; only the ExecStart line below carries the escaped
    // forms.
    unit.execStart = *program;

    QStringList service{QStringLiteral("Type=simple")};
    QStringList exec;
    for (const QString &argument : unit.execStart)
        exec << execArgument(argument);
    service << QStringLiteral("ExecStart=") + exec.join(QLatin1Char(' '));
    const QString restart = restartPolicy(agent.value(kKeepAlive), &unit.unmappedKeys);
    service << QStringLiteral("Restart=") + restart;
    // RestartSec is written only when the unit restarts. A negative ThrottleInterval is clamped to
    // 0, so -5 gives RestartSec=0; a non-integer gives the default.
    if (restart != QLatin1String("no")) {
        const QVariant throttle = agent.value(kThrottleInterval);
        service << QStringLiteral("RestartSec=%1").arg(isInteger(throttle) ? qMax(0LL, throttle.toLongLong())
                                                                             : kDefaultThrottleSeconds);
    }
    service << QStringLiteral("KillMode=process");
    if (agent.value(kProcessType).toString() == QLatin1String("Background"))
        service << QStringLiteral("Nice=10") << QStringLiteral("IOSchedulingClass=idle");
    // Written after the Background line, so with both present the agent's own Nice is the later
    // one. It is clamped to -20..19, so 40 becomes Nice=19.
    if (isInteger(agent.value(kNice)))
        service << QStringLiteral("Nice=%1").arg(qBound(-20LL, agent.value(kNice).toLongLong(), 19LL));
    if (agent.value(kWorkingDirectory).typeId() == QMetaType::QString)
        service << QStringLiteral("WorkingDirectory=") + specifierSafe(agent.value(kWorkingDirectory).toString());
    if (agent.value(kStandardOutPath).typeId() == QMetaType::QString)
        service << QStringLiteral("StandardOutput=append:") + specifierSafe(agent.value(kStandardOutPath).toString());
    if (agent.value(kStandardErrorPath).typeId() == QMetaType::QString)
        service << QStringLiteral("StandardError=append:") + specifierSafe(agent.value(kStandardErrorPath).toString());
    // The agent's own variables replace same-named ones from environment. All are written sorted
    // by name, and values go through toString, so a number becomes its text.
    QMap<QString, QString> variables = environment;
    const QVariantMap agentVariables = agent.value(kEnvironmentVariables).toMap();
    for (auto it = agentVariables.cbegin(); it != agentVariables.cend(); ++it)
        variables.insert(it.key(), it.value().toString());
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        service << QStringLiteral("Environment=") + quotedValue(it.key() + QLatin1Char('=') + it.value());

    // Keys outside this set go to unmappedKeys after any KeepAlive conditions already listed
    // there, in the agent map's key order.
    static const QSet<QString> mapped{kLabel, kProgram, kProgramArguments, kKeepAlive, kRunAtLoad,
                                      kThrottleInterval, kProcessType, kNice, kEnvironmentVariables,
                                      kWorkingDirectory, kStandardOutPath, kStandardErrorPath};
    for (auto it = agent.cbegin(); it != agent.cend(); ++it)
        if (!mapped.contains(it.key()))
            unit.unmappedKeys << it.key();

    QStringList lines{QStringLiteral("# Made from the launch agent \"%1\"; written again at every launch.").arg(label)};
    if (!unit.unmappedKeys.isEmpty())
        lines << QStringLiteral("# Agent keys without a counterpart here: %1").arg(unit.unmappedKeys.join(QStringLiteral(", ")));
    lines << QStringLiteral("[Unit]") << QStringLiteral("Description=%1").arg(label) << QString()
          << QStringLiteral("[Service]") << service;
    // Only agents that start at load get an [Install] section; without one the unit has no target
    // to be enabled into.
    if (startsAtLoad(agent))
        lines << QString() << QStringLiteral("[Install]") << QStringLiteral("WantedBy=default.target");
    unit.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return unit;
}
