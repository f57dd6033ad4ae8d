// The window program against the stand-in services: the operator presses
// Synchronize in the main window and the picture reaches the service and
// the mirror, with the window's lines telling what happened.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "app/windows/MainWindow.h"
#include "app/windows/SettingsPanel.h"
#include "app/windows/WindowShell.h"
#include "config/PreferenceRegistration.h"
#include "engine/CycleFlags.h"
#include "platform/ThreadRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <csignal>

class TestWindowUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void synchronizeUploadsThroughTheWindow();
    void signalEndsTheEventNamePrompt();
};

void TestWindowUpload::initTestCase()
{
    PreferenceRegistration::setupFactoryDefaults();
}

void TestWindowUpload::synchronizeUploadsThroughTheWindow()
{
    QTemporaryDir dir;
    StandInService service(dir.filePath(QStringLiteral("standin")));
    QVERIFY2(service.start(), qPrintable(service.error()));
    QString error;
    QVERIFY2(StandInService::useBundleFor(service.port(), dir.filePath(QStringLiteral("Test.bundle")), &error), qPrintable(error));
    EventFolder event(dir.filePath(QStringLiteral("event")));
    int index = 0;
    QVERIFY2(event.create() && event.addPictures({QStringLiteral("Smith/A_0001.jpg")}, index), qPrintable(event.error()));
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    // With automatic synchronization off, nothing uploads until the button is pressed, so the
    // checks below show that the click started the cycle.
    prefs.insert(QStringLiteral("prefAutoSynchronize"), false);
    CycleHarness::usePreferences(prefs);
    // Puts the process-wide cycle flags and thread registry back into a start state before a new
    // controller uses them.
    CycleFlags::shared().reset();
    ThreadRegistry::shared().reopen();

    WindowShell shell;
    shell.setCanHideWindows(false);
    AppController controller(shell.mainWindow(), &shell);
    shell.setController(&controller);
    bool quitFinished = false;
    // Set once the controller has finished quitting; the wait at the end polls it.
    QObject::connect(&controller, &AppController::quitFinished, [&quitFinished] { quitFinished = true; });
    controller.awakeFromNib();
    controller.applicationWillFinishLaunching();
    MainWindow *window = shell.mainWindow();
    window->show();
    shell.settingsPanel()->hide();

    QTest::mouseClick(window->synchronizeButton(), Qt::LeftButton);
    // Polls for up to 30 seconds for the mirror copy, the first visible sign that the cycle
    // handled the picture.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(event.mirrorPath(QStringLiteral("Smith/A_0001.jpg"))), 30000);
    // The picture was moved, not copied: it is gone from the source folder.
    QVERIFY(!QFileInfo::exists(event.sourcePath(QStringLiteral("Smith/A_0001.jpg"))));
    // Exactly one picture reached the service, named by its file name alone.
    QCOMPARE(service.receivedPictures(), QStringList{QStringLiteral("A_0001.jpg")});
    // The window names the item by its path under the source folder, with a leading slash.
    QCOMPARE(window->fileName(), QStringLiteral("/Smith/A_0001.jpg"));

    // Asks the controller to quit with 3000 as its argument, then waits up to 20 seconds for
    // quitFinished.
    controller.applicationWillTerminate(3000);
    QVERIFY(QTest::qWaitFor([&quitFinished] { return quitFinished; }, 20000));
    // The shell is declared before the controller and so outlives it; clearing the controller here
    // keeps the shell from holding the address of an object about to be destroyed.
    shell.setController(nullptr);
}

void TestWindowUpload::signalEndsTheEventNamePrompt()
{
    // The window program, waiting in the event-name prompt of its launch,
    // quits in order on SIGTERM instead of going on with an empty loop.
    QTemporaryDir dir;
    // Runs the built program as a separate process, so that a real signal can be sent to it.
    const QString program = QStringLiteral(ARDO_BUILD_DIR "/ardo-veridevuzare");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_RUNTIME_DIR point into the temporary folder, so the preferences written below
    // and the log files read later belong to this test alone.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("ARDO_BUNDLE"), StandInService::buildBundle());
    // Each entry runs the program's own defaults write command: the first turns on the event-name
    // prompt at launch, the second stores an event name.
    for (const QStringList &write : {QStringList{"prefPromptEventNameAtStartup", "-bool", "YES"},
                                     QStringList{"userEnteredEventName", "Spring Gala"}}) {
        QProcess defaults;
        defaults.setProcessEnvironment(env);
        defaults.start(program, QStringList{"defaults", "write"} + write);
        QVERIFY(defaults.waitForFinished(20000));
        QCOMPARE(defaults.exitCode(), 0);
    }
    QProcess station;
    station.setProcessEnvironment(env);
    // Merged channels put whatever the program writes to its error output into the stream that
    // launched() reads.
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.start(program, {});
    QVERIFY(station.waitForStarted());
    // The log goes to the daily log file (a forced setting), else to the
    // error output.
    QByteArray output;
    // True once the launch mark appears, either in the process output collected so far or in any
    // .log file under HOME/Library/Logs/Ardo; output grows across calls because readAll() drains
    // the process buffer each time.
    const auto launched = [&dir, &station, &output] {
        output += station.readAll();
        if (output.contains("applicationDidFinishLaunching"))
            return true;
        const QDir logs(dir.filePath(QStringLiteral("Library/Logs/Ardo")));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile log(logs.filePath(name));
            if (log.open(QIODevice::ReadOnly) && log.readAll().contains("applicationDidFinishLaunching"))
                return true;
        }
        return false;
    };
    // On timeout, the last 2000 bytes of output become the failure message.
    QTRY_VERIFY2_WITH_TIMEOUT(launched(), output.right(2000).constData(), 20000);
    // Gives the program a short time after the launch mark before the signal is sent.
    QTest::qWait(300);
    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY2(station.waitForFinished(15000), "the station did not quit on SIGTERM during the prompt");
    // QProcess reports an exit code only for a normal exit, so 128 + SIGTERM (143 where SIGTERM is
    // 15) shows that the program caught the signal and exited with that code itself, rather than
    // being killed outright.
    QCOMPARE(station.exitCode(), 128 + SIGTERM);
}

ARDO_TEST_MAIN(TestWindowUpload)
#include "tst_WindowUpload.moc"
