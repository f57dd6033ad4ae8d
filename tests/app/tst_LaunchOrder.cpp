// The launch in its order, as a recorded trail of steps: the class
// initialisation, awakeFromNib, will-finish and did-finish launching, the
// later steps (hiding, the crash agent again, the automatic start), and the
// quit. At some steps the test looks at the world: the predecessor's
// settings, the old empty folders and the crash agent change exactly there.

#include "support/LaunchRun.h"
#include "support/SystemctlStandIn.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "app/CrashLaunchAgent.h"
#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "log/MessageLog.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kPredecessorFuseAction = QStringLiteral("upload.predecessor");

QString home()
{
    return QDir::homePath();
}
} // namespace

class TestLaunchOrder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void launchRunsItsStepsInOrder_data();
    void launchRunsItsStepsInOrder();
    void quitBeforeTheAgentReturnsLeavesNoAgent();
    void documentsHandedOverAtLaunch_data();
    void documentsHandedOverAtLaunch();

private:
    QString fSource;
    QString fMirror;
    QString fOldEmpty;
};

void TestLaunchOrder::init()
{
    PreferenceStore &store = PreferenceStore::standard();
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
    fSource = home() + QStringLiteral("/Event/Source");
    fMirror = home() + QStringLiteral("/Event/Mirror");
    fOldEmpty = fSource + QStringLiteral("/Gone");
    QDir().mkpath(fOldEmpty);
    QDir().mkpath(fMirror);
    TestFiles::ignoreCreationDates(); // the folder's age is the one set here
    TestFiles::setModified(fOldEmpty, QDateTime::currentDateTime().addDays(-4));
    store.setValues({{PrefKey::prefLocalSourceUploadFolder, fSource},
                     {PrefKey::prefLocalMasterMirrorSiteFolder, fMirror},
                     {PrefKey::userEnteredEventName, QStringLiteral("  Spring Gala ")},
                     {PrefKey::prefPromptEventNameAtStartup, true},
                     {PrefKey::prefInstallLaunchCtlForCrash, true},
                     {PrefKey::prefUploadMovie, true},
                     {PrefKey::prefHideDebugFuseActions, false}});
    // The predecessor's settings wait to be taken over once.
    TestFiles::write(home() + QStringLiteral("/Library/Preferences/com.zanthera.Ardo-FTPUploader.plist"),
                     PlistConverter::toXml(QVariantMap{{PrefKey::prefNoxFuseAction, kPredecessorFuseAction}}));
}

void TestLaunchOrder::cleanup()
{
    Log::restoreErrorOutput();
    TestFiles::ignoreCreationDates(false);
    QDir(home() + QStringLiteral("/Event")).removeRecursively();
}

void TestLaunchOrder::launchRunsItsStepsInOrder_data()
{
    QTest::addColumn<bool>("showWindow");
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<bool>("useEventName");
    QTest::addColumn<QStringList>("later"); // the steps after did-finish-launching
    const QStringList hides{"hideApplication", "shell:hideApplication", "hideProgressPanel", "shell:hideProgressPanel",
                            "hideApplication", "shell:hideApplication"};
    QTest::newRow("automatic start after 10 s")
        << false << true << true << hides + QStringList{"ibUserClickedOnSynchronize:", "setLaunchCrashAgenPlist"};
    QTest::newRow("automatic start after 30 s with the window")
        << true << true << true << hides + QStringList{"setLaunchCrashAgenPlist", "ibUserClickedOnSynchronize:"};
    QTest::newRow("the event name is to be changed: no start")
        << false << true << false << hides + QStringList{"setLaunchCrashAgenPlist"};
    QTest::newRow("automatic start off") << false << false << true << hides + QStringList{"setLaunchCrashAgenPlist"};
}

void TestLaunchOrder::launchRunsItsStepsInOrder()
{
    QFETCH(bool, showWindow);
    QFETCH(bool, autoStart);
    QFETCH(bool, useEventName);
    QFETCH(QStringList, later);
    SystemctlStandIn systemctl;
    QVERIFY(systemctl.isValid());
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefShowWindowAtStartup, showWindow);
    store.setValue(PrefKey::prefAutoStartUploadAtStartup, autoStart);
    // An agent left behind by an earlier run.
    const QString agent = CrashLaunchAgent::pathToCrashLaunchAgentPlist();
    TestFiles::write(agent, PlistConverter::toXml(QVariantMap{{"Label", "left.over"}}));

    LaunchRun run;
    run.shell().useEventName = useEventName;
    QMap<QString, QVariantMap> seen; // what the world looked like at each shell step
    run.shell().onStep = [&](const QString &step) {
        // Every launch's registration removes this setting (only a forced
        // one survives): set right after it.
        if (step == QLatin1String("awakeFromNib"))
            store.setValue(PrefKey::prefHideAppAfterLaunch, true);
        seen[step] = {{"fuseAction", store.stringValue(PrefKey::prefNoxFuseAction)},
                      {"uploadMovie", store.boolValue(PrefKey::prefUploadMovie)},
                      {"hideDebug", store.boolValue(PrefKey::prefHideDebugFuseActions)},
                      {"oldEmptyFolder", QFileInfo::exists(fOldEmpty)},
                      {"agent", QFileInfo::exists(agent)},
                      {"messageLog", MessageLog::isOpen()}};
    };
    QCOMPARE(run.launch(), AppController::LaunchOutcome::Launched);
    QVERIFY2(run.waitForStep(later.last()), qPrintable(run.trail().join(' ')));
    QTest::qWait(400); // past the automatic start with the window: nothing else may follow
    run.quit();

    const QStringList launch{"checkForDuplicateRunningInstances", "initialize", "shell:registerValueTransformers",
                             "awakeFromNib", "shell:awakeFromNib", "applicationWillFinishLaunching", "shell:showVersion",
                             "shell:openLoginPanel", "shell:setFolderTooltips", "applicationDidFinishLaunching",
                             "shell:confirmEventName"};
    const QStringList change = useEventName ? QStringList{} : QStringList{"shell:openSettingsPanel"};
    const QStringList expected = launch + change + QStringList{"shell:observeWindowNotifications"} + later
                                 + QStringList{"applicationWillTerminate"};
    QVERIFY2(run.trail() == expected, qPrintable(QStringLiteral("\nactual:   %1\nexpected: %2")
                                                     .arg(run.trail().join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')))));

    // The settings layers are there before the windows wake; the
    // predecessor's settings are taken over when they wake.
    QVERIFY(seen["registerValueTransformers"]["fuseAction"].toString() != kPredecessorFuseAction);
    QCOMPARE(run.shell().fuseActionAtAwake, kPredecessorFuseAction);
    QCOMPARE(seen["awakeFromNib"]["uploadMovie"].toBool(), false);
    QCOMPARE(seen["awakeFromNib"]["messageLog"].toBool(), false);
    // Will-finish-launching: the message log opens first, the old empty
    // folders go after the tool tips, the debug fuse actions are hidden.
    QCOMPARE(seen["showVersion"]["messageLog"].toBool(), true);
    QCOMPARE(seen["setFolderTooltips"]["oldEmptyFolder"].toBool(), true);
    QCOMPARE(seen["setFolderTooltips"]["hideDebug"].toBool(), false);
    QCOMPARE(seen["confirmEventName"]["oldEmptyFolder"].toBool(), false);
    QCOMPARE(seen["confirmEventName"]["hideDebug"].toBool(), true);
    // Did-finish-launching removes the agent of the earlier run; the new one
    // comes later, and the quit removes it again.
    QCOMPARE(seen["observeWindowNotifications"]["agent"].toBool(), true);
    QCOMPARE(seen["hideProgressPanel"]["agent"].toBool(), false);
    QVERIFY(!QFileInfo::exists(agent));
    QVERIFY2(systemctl.calls().contains("--user disable --now com.zanthera.ardo-veridevuzare.crashagent.service"),
             qPrintable(systemctl.calls().join('\n')));
    // The event name was trimmed for the prompt.
    QCOMPARE(store.stringValue(PrefKey::userEnteredEventName), QStringLiteral("Spring Gala"));
}

void TestLaunchOrder::quitBeforeTheAgentReturnsLeavesNoAgent()
{
    SystemctlStandIn systemctl;
    PreferenceStore::standard().setValue(PrefKey::prefAutoStartUploadAtStartup, false);
    LaunchRun run;
    QCOMPARE(run.launch(), AppController::LaunchOutcome::Launched);
    QVERIFY(run.quit());
    QTest::qWait(LaunchRun::shortTimings().crashAgentReinstallMs + 200);
    QVERIFY2(!run.trail().contains("setLaunchCrashAgenPlist"), qPrintable(run.trail().join(' ')));
    QVERIFY(!QFileInfo::exists(CrashLaunchAgent::pathToCrashLaunchAgentPlist()));
    QVERIFY(systemctl.calls().isEmpty());
}

void TestLaunchOrder::documentsHandedOverAtLaunch_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("passes");
    QTest::newRow("the crash agent's own file starts nothing")
        << CrashLaunchAgent::pathToCrashLaunchAgentPlist().toUpper() << 0;
    QTest::newRow("a folder starts a pass over it") << QStringLiteral("Event/Source") << 1;
}

void TestLaunchOrder::documentsHandedOverAtLaunch()
{
    QFETCH(QString, document);
    QFETCH(int, passes);
    SystemctlStandIn systemctl;
    PreferenceStore::standard().setValues({{PrefKey::prefAutoStartUploadAtStartup, false},
                                           {PrefKey::prefInstallLaunchCtlForCrash, false},
                                           {PrefKey::prefPromptEventNameAtStartup, false}});
    TestFiles::write(CrashLaunchAgent::pathToCrashLaunchAgentPlist(), PlistConverter::toXml(QVariantMap{}));
    QDir::setCurrent(home());
    QStringList scans;
    NotificationCenter::defaultCenter().addObserver(this, CycleNotifications::kScanFolder, [&](const Notification &n) {
        scans << n.userInfo.value(QStringLiteral("localRootFolder")).toString();
    });
    {
        LaunchRun run({{"--headless", document, "-fromcrashagent"}, {document}, true, false});
        QCOMPARE(run.launch(), AppController::LaunchOutcome::Launched);
        QTest::qWait(200);
        QCOMPARE(scans.size(), passes);
        if (passes)
            QCOMPARE(scans.first(), fSource);
        // What a relaunch or the agent carries on: never the agent's marker
        // nor its file.
        QCOMPARE(run.controller().carriedArguments(),
                 passes ? QStringList({"--headless", document}) : QStringList{"--headless"});
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

ARDO_TEST_MAIN(TestLaunchOrder)
#include "tst_LaunchOrder.moc"
