// A launch agent property list translated into a systemd user unit: each
// key to its setting, "open -b" to the application's own command line,
// arguments that systemd would otherwise split or expand, and the agents
// that have no unit. Every unit made is checked by systemd itself where
// systemd-analyze is installed.

#include "support/SystemdAnalyze.h"
#include "support/TestMain.h"

#include "platform/LaunchAgentUnit.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
// The command line that resolve() gives begins with this path, and the expected ExecStart lines
// are built on it.
const QString kApp = QStringLiteral("/bin/true");

// Only com.example.app resolves. Any other identifier yields nullopt, which fromAgent reports as
// an unknown application.
std::optional<QStringList> resolve(const QString &identifier)
{
    if (identifier == QLatin1String("com.example.app"))
        return QStringList{kApp, QStringLiteral("--headless")};
    return std::nullopt;
}

// The base agent runs open with -g and -b and a document path containing a blank, then passes
// arguments after --args. insert replaces any key of the base that more also holds.
QVariantMap agent(const QVariantMap &more)
{
    QVariantMap dictionary{{"Label", "com.example.app.crashagent"},
                           {"ProgramArguments", QStringList{"/usr/bin/open", "-g", "-b", "com.example.app",
                                                            "/home/op/Library/LaunchAgents/a b.plist", "--args",
                                                            "-fromcrashagent"}}};
    dictionary.insert(more);
    return dictionary;
}

// Keeps key=value lines. Comment lines, and section headers that hold no '=', are skipped.
QStringList settingsOf(const QString &unitText)
{
    QStringList settings;
    for (const QString &line : unitText.split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
            settings << line;
    return settings;
}
} // namespace

class TestLaunchAgentUnit : public QObject
{
    Q_OBJECT
private slots:
    void keysBecomeSettings_data();
    void keysBecomeSettings();
    void argumentsReachTheProgramAsWritten_data();
    void argumentsReachTheProgramAsWritten();
    void agentsWithoutAUnit_data();
    void agentsWithoutAUnit();

private:
    void verifyWithSystemd(const LaunchAgentUnit::Unit &unit);
    QTemporaryDir fDir;
};

// Silently skipped where systemd-analyze is missing. The unit is written under its own name so the
// check sees the file as it would be installed. A failure message shows the complaint and the unit
// text.
void TestLaunchAgentUnit::verifyWithSystemd(const LaunchAgentUnit::Unit &unit)
{
    if (!SystemdAnalyze::isAvailable())
        return;
    const QString path = fDir.filePath(unit.name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(unit.text.toUtf8());
    file.close();
    const QString complaint = SystemdAnalyze::verify(path);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint + QLatin1Char('\n') + unit.text));
}

void TestLaunchAgentUnit::keysBecomeSettings_data()
{
    QTest::addColumn<QVariantMap>("more");
    // With open resolved, ExecStart becomes the application's command line followed by the
    // document path (quoted for its blank) and the arguments after --args. The -g, -b and --args
    // options do not appear in it.
    QTest::addColumn<QStringList>("expected"); // settings besides Description, Type, ExecStart, KillMode
    QTest::addColumn<QStringList>("unmapped");
    // SuccessfulExit false becomes on-failure, and ThrottleInterval 30 becomes RestartSec=30.
    // Without ThrottleInterval, RestartSec is 10.
    QTest::newRow("the shipped agent: restart after a failure, 30 s apart")
        << QVariantMap{{"KeepAlive", QVariantMap{{"SuccessfulExit", false}}}, {"ProcessType", "Interactive"},
                       {"ThrottleInterval", 30}}
        << QStringList{"Restart=on-failure", "RestartSec=30", "WantedBy=default.target"} << QStringList{};
    QTest::newRow("kept alive always, launchd's own interval")
        << QVariantMap{{"KeepAlive", true}} << QStringList{"Restart=always", "RestartSec=10", "WantedBy=default.target"}
        << QStringList{};
    QTest::newRow("restarted after a crash only")
        << QVariantMap{{"KeepAlive", QVariantMap{{"Crashed", true}}}}
        << QStringList{"Restart=on-abnormal", "RestartSec=10", "WantedBy=default.target"} << QStringList{};
    // RunAtLoad alone gives WantedBy without any restart setting.
    QTest::newRow("run at load, never again") << QVariantMap{{"RunAtLoad", true}}
                                              << QStringList{"Restart=no", "WantedBy=default.target"} << QStringList{};
    QTest::newRow("loaded only") << QVariantMap{} << QStringList{"Restart=no"} << QStringList{};
    // Background becomes Nice=10 with idle I/O. The '%' is doubled, and each variable becomes its
    // own quoted Environment line with inner quotes escaped.
    QTest::newRow("background, niceness, folders and variables")
        << QVariantMap{{"ProcessType", "Background"},
                       {"WorkingDirectory", "/tmp"},
                       {"StandardOutPath", "/tmp/out 100%.log"},
                       {"EnvironmentVariables", QVariantMap{{"LANG", "C.UTF-8"}, {"NOTE", "say \"hi\""}}}}
        << QStringList{"Restart=no", "Nice=10", "IOSchedulingClass=idle", "WorkingDirectory=/tmp",
                       "StandardOutput=append:/tmp/out 100%%.log", "Environment=\"LANG=C.UTF-8\"",
                       "Environment=\"NOTE=say \\\"hi\\\"\""}
        << QStringList{};
    // Unmapped keys are named by their dotted path and compared in this order.
    QTest::newRow("keys without a counterpart are named")
        << QVariantMap{{"StartInterval", 60}, {"KeepAlive", QVariantMap{{"NetworkState", true}}}}
        << QStringList{"Restart=no", "WantedBy=default.target"} << QStringList{"KeepAlive.NetworkState", "StartInterval"};
}

// Each fixed setting must be present and is removed once. The rest are compared sorted, so a
// duplicate or an extra setting fails, while the order in the unit does not matter.
void TestLaunchAgentUnit::keysBecomeSettings()
{
    QFETCH(QVariantMap, more);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, unmapped);
    const LaunchAgentUnit::Unit unit = LaunchAgentUnit::fromAgent(agent(more), resolve);
    QVERIFY2(unit.error.isEmpty(), qPrintable(unit.error));
    QCOMPARE(unit.name, QStringLiteral("com.example.app.crashagent.service"));
    const QStringList fixed{"Description=com.example.app.crashagent", "Type=simple",
                            "ExecStart=/bin/true --headless \"/home/op/Library/LaunchAgents/a b.plist\" -fromcrashagent",
                            "KillMode=process"};
    QStringList settings = settingsOf(unit.text);
    for (const QString &setting : fixed)
        QVERIFY2(settings.removeOne(setting), qPrintable(setting + QStringLiteral(" missing from\n") + unit.text));
    settings.sort();
    expected.sort();
    QCOMPARE(settings, expected);
    QCOMPARE(unit.unmappedKeys, unmapped);
    if (!unmapped.isEmpty())
        QVERIFY(unit.text.contains(QStringLiteral("# Agent keys without a counterpart here: ") + unmapped.join(", ")));
    verifyWithSystemd(unit);
}

void TestLaunchAgentUnit::argumentsReachTheProgramAsWritten_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");
    // '%' becomes "%%" and '$' becomes "$$". Blanks, quotes, a backslash, a lone ';' and the empty
    // string all lead to double quotes, with inner quotes and backslashes escaped.
    QTest::newRow("plain") << "--headless" << "--headless";
    QTest::newRow("a blank") << "/Volumes/Event Disk" << "\"/Volumes/Event Disk\"";
    QTest::newRow("a specifier and a variable") << "100%$HOME" << "100%%$$HOME";
    QTest::newRow("quotes and a backslash") << "say \"x\\y\"" << "\"say \\\"x\\\\y\\\"\"";
    QTest::newRow("a lone semicolon") << ";" << "\";\"";
    QTest::newRow("empty") << "" << "\"\"";
}

void TestLaunchAgentUnit::argumentsReachTheProgramAsWritten()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(LaunchAgentUnit::execArgument(argument), written);
    const LaunchAgentUnit::Unit unit =
        LaunchAgentUnit::fromAgent({{"Label", "x"}, {"ProgramArguments", QStringList{kApp, argument}}}, resolve);
    // execStart holds the arguments unescaped; only the text is escaped.
    QCOMPARE(unit.execStart, QStringList({kApp, argument}));
    // The newlines on both sides require the escaped argument to end the ExecStart line.
    QVERIFY(unit.text.contains(QStringLiteral("\nExecStart=/bin/true ") + written + QLatin1Char('\n')));
    verifyWithSystemd(unit);
}

void TestLaunchAgentUnit::agentsWithoutAUnit_data()
{
    QTest::addColumn<QVariantMap>("dictionary");
    QTest::addColumn<QString>("error");
    // The valid open command line of the base agent, reused where only the label is at fault.
    const QVariant open = agent({}).value("ProgramArguments");
    QTest::newRow("no label") << QVariantMap{{"ProgramArguments", open}} << "the Label '' cannot name a unit";
    QTest::newRow("a label with a blank") << QVariantMap{{"Label", "my agent"}, {"ProgramArguments", open}}
                                          << "the Label 'my agent' cannot name a unit";
    QTest::newRow("no program") << QVariantMap{{"Label", "x"}} << "ProgramArguments is missing or not a list of strings";
    QTest::newRow("a program that is no list of strings")
        << QVariantMap{{"Label", "x"}, {"ProgramArguments", QVariantList{"/bin/true", 3}}}
        << "ProgramArguments is missing or not a list of strings";
    QTest::newRow("a relative program") << QVariantMap{{"Label", "x"}, {"ProgramArguments", QStringList{"true"}}}
                                        << "the program 'true' is not an absolute path";
    QTest::newRow("open without an application")
        << QVariantMap{{"Label", "x"}, {"ProgramArguments", QStringList{"/usr/bin/open", "/tmp/doc"}}}
        << "/usr/bin/open names no application (-b)";
    QTest::newRow("open of another application")
        << QVariantMap{{"Label", "x"}, {"ProgramArguments", QStringList{"/usr/bin/open", "-b", "com.other"}}}
        << "no application with the identifier 'com.other' is known here";
    QTest::newRow("an option of open with no counterpart")
        << QVariantMap{{"Label", "x"}, {"ProgramArguments", QStringList{"/usr/bin/open", "-a", "Other", "-b", "com.example.app"}}}
        << "the option '-a' of /usr/bin/open has no counterpart here";
    // Left in place, the line break would put a second setting, ExecStartPre, on a line of its
    // own.
    QTest::newRow("a line break would start another setting")
        << QVariantMap{{"Label", "x"}, {"ProgramArguments", QStringList{kApp, "a\nExecStartPre=/bin/rm"}}}
        << "a value of the agent holds a line break";
}

void TestLaunchAgentUnit::agentsWithoutAUnit()
{
    QFETCH(QVariantMap, dictionary);
    QFETCH(QString, error);
    const LaunchAgentUnit::Unit unit = LaunchAgentUnit::fromAgent(dictionary, resolve);
    QCOMPARE(unit.error, error);
    // An agent that cannot become a unit gets no unit text at all.
    QVERIFY(unit.text.isEmpty());
}

ARDO_TEST_MAIN(TestLaunchAgentUnit)
#include "tst_LaunchAgentUnit.moc"
