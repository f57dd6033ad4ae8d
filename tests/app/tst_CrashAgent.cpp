// The crash-restart agent over a launch and a quit, with a systemctl
// stand-in that records what the bundle's scripts ask of systemd: written
// and loaded when the setting is on, removed at every launch and at the
// quit, left unloaded (and said so) where no systemd user manager runs, and
// never written from a setting that is not a dictionary.

#include "support/LaunchRun.h"
#include "support/SystemctlStandIn.h"
#include "support/SystemdAnalyze.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "app/CrashLaunchAgent.h"
#include "config/Preferences.h"
#include "platform/FrontProgram.h"
#include "platform/Log.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The unit name the recorded systemctl calls are matched against: after "--user disable --now" it
// marks a removal, after "--user restart" it marks a load.
const QString kUnitName = QStringLiteral("com.zanthera.ardo-veridevuzare.crashagent.service");

QString agentPath()
{
    return CrashLaunchAgent::pathToCrashLaunchAgentPlist();
}

// The unit as installed below the home folder; it must exist exactly when the row expects a load,
// and cleanup removes it so no row sees an earlier row's unit.
QString installedUnit()
{
    return QDir::homePath() + QStringLiteral("/.config/systemd/user/") + kUnitName;
}

// Reads a whole file as UTF-8; a missing or unreadable file gives an empty string, so a missing
// unit or log fails the contains() checks below instead of stopping the test.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestCrashAgent : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void agentFollowsTheSetting_data();
    void agentFollowsTheSetting();
};

// Removes every user value from the shared store so one row's settings cannot reach the next, and
// keeps the automatic upload start off for every row.
void TestCrashAgent::init()
{
    PreferenceStore &store = PreferenceStore::standard();
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
    store.setValues({{PrefKey::prefAutoStartUploadAtStartup, false}});
}

// Removes the agent file, the unit written beside it and the installed unit whether or not the row
// made them; removing a missing file only answers false.
void TestCrashAgent::cleanup()
{
    Log::restoreErrorOutput();
    QFile::remove(agentPath());
    QFile::remove(CrashLaunchAgent::unitPath(agentPath()));
    QFile::remove(installedUnit());
}

// The first four columns are the inputs; agentWhileRunning is whether the agent file exists after
// the agent step, loaded whether the unit was both restarted through systemctl and installed, and
// logged a line the log must contain (empty: nothing is checked).
void TestCrashAgent::agentFollowsTheSetting_data()
{
    QTest::addColumn<bool>("install");      // prefInstallLaunchCtlForCrash
    QTest::addColumn<QVariant>("content");  // prefLaunchCrashAgentContent; none: the shipped one
    QTest::addColumn<bool>("userManager");  // a systemd user manager answers
    QTest::addColumn<bool>("leftOver");     // an earlier run left its agent
    QTest::addColumn<bool>("agentWhileRunning");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("logged");

    QTest::newRow("enabled") << true << QVariant() << true << false << true << true << "";
    QTest::newRow("enabled, the earlier agent replaced") << true << QVariant() << true << true << true << true << "";
    QTest::newRow("disabled") << false << QVariant() << true << false << false << false << "";
    QTest::newRow("disabled, the earlier agent still removed") << false << QVariant() << true << true << false << false << "";
    // Without a user manager the agent file is still written but nothing is loaded or installed,
    // and the log gives the reason.
    QTest::newRow("no systemd user manager")
        << true << QVariant() << false << false << true << false
        << "crash-restart agent NOT active: not connected: no systemd user manager answers (Failed to connect to bus: No medium found)";
    // Leftovers with a string setting: they are still disabled at launch (leftOver && userManager
    // = true), yet no new agent is written.
    QTest::newRow("the agent setting is not a dictionary")
        << true << QVariant(QStringLiteral("KeepAlive")) << true << true << false << false
        << "prefLaunchCrashAgentContent is not a dictionary (it holds QString): no crash-restart agent";
}

void TestCrashAgent::agentFollowsTheSetting()
{
    QFETCH(bool, install);
    QFETCH(QVariant, content);
    QFETCH(bool, userManager);
    QFETCH(bool, leftOver);
    QFETCH(bool, agentWhileRunning);
    QFETCH(bool, loaded);
    QFETCH(QString, logged);
    SystemctlStandIn systemctl;
    QVERIFY(systemctl.isValid());
    systemctl.setNoUserManager(!userManager);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefInstallLaunchCtlForCrash, install);
    // Only a valid content is stored; the other rows keep the store's own value for this key.
    if (content.isValid())
        store.setValue(PrefKey::prefLaunchCrashAgentContent, content);
    // The leftover agent carries a foreign Label and its unit would run /bin/false, so the checks
    // below can tell a replaced agent from the old one.
    if (leftOver) {
        TestFiles::write(agentPath(), PlistConverter::toXml(QVariantMap{{"Label", "left.over"}}));
        TestFiles::write(installedUnit(), "[Service]\nExecStart=/bin/false\n");
    }

    LaunchRun run({{"--headless", "--start-now"}, {}, false, true});
    QCOMPARE(run.launch(), AppController::LaunchOutcome::Launched);
    // The launch checks below read only the calls and files present once the agent step appears in
    // the trail.
    QVERIFY(run.waitForStep(QStringLiteral("setLaunchCrashAgenPlist")));
    const QStringList launchCalls = systemctl.calls();
    // A disable is expected only when there is something to remove and a manager to ask: the
    // "disabled, the earlier agent still removed" row gives true && true, the "enabled" row false.
    const bool removedAtLaunch = launchCalls.contains("--user disable --now " + kUnitName);
    QCOMPARE(removedAtLaunch, leftOver && userManager);
    QCOMPARE(QFileInfo::exists(agentPath()), agentWhileRunning);
    QCOMPARE(launchCalls.contains("--user restart " + kUnitName), loaded);
    QCOMPARE(QFileInfo::exists(installedUnit()), loaded);
    if (!logged.isEmpty())
        QVERIFY2(readText(run.controller().logSetup().path).contains(logged), qPrintable(logged));

    if (agentWhileRunning) {
        // The agent as launchd reads it, and the unit that does what it says.
        const auto agent = PlistConverter::dictionaryFromFile(agentPath());
        QVERIFY(agent);
        QCOMPARE(agent->value("Label").toString(), QStringLiteral("com.zanthera.ardo-veridevuzare.crashagent"));
        QCOMPARE(agent->value("ProgramArguments").toStringList(),
                 QStringList({"/usr/bin/open", "-g", "-b", "com.zanthera.ardo-veridevuzare", agentPath(), "--args",
                              "-fromcrashagent"}));
        QCOMPARE(agent->value("ThrottleInterval").toInt(), 30); // the rest is the setting's
        // The unit is read from beside the agent file, not from the installed copy, so it is
        // checked in the no-manager row too, where nothing is installed.
        const QString unit = readText(CrashLaunchAgent::unitPath(agentPath()));
        const QString headlessStart = QStringLiteral("ExecStart=%1 --headless --start-now %2 -fromcrashagent\n")
                                          .arg(FrontProgram::filePath(), agentPath());
        QVERIFY2(unit.contains(headlessStart), qPrintable(unit));
        for (const char *setting : {"Restart=on-failure\n", "RestartSec=30\n", "KillMode=process\n",
                                    "WantedBy=default.target\n"})
            QVERIFY2(unit.contains(QLatin1String(setting)), qPrintable(unit));
        QVERIFY(unit.contains(QStringLiteral("Environment=\"HOME=%1\"").arg(QDir::homePath())));
        // systemd-analyze runs only where it is present; any complaint it returns fails the row.
        if (SystemdAnalyze::isAvailable()) {
            const QString complaint = SystemdAnalyze::verify(CrashLaunchAgent::unitPath(agentPath()));
            QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
        }
    }

    // Clears the launch's calls so the last check counts only what the quit asks of systemctl.
    systemctl.clear();
    QVERIFY(run.quit());
    // A normal quit leaves no agent behind to restart the station.
    QVERIFY(!QFileInfo::exists(agentPath()));
    QVERIFY(!QFileInfo::exists(CrashLaunchAgent::unitPath(agentPath())));
    QVERIFY(!QFileInfo::exists(installedUnit()));
    // The quit disables the unit only if an agent was there and a manager answers: the "no systemd
    // user manager" row gives true && false = false.
    QCOMPARE(systemctl.calls().contains("--user disable --now " + kUnitName), agentWhileRunning && userManager);
}

ARDO_TEST_MAIN(TestCrashAgent)
#include "tst_CrashAgent.moc"
