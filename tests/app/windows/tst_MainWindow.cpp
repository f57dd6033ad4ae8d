// The main window as the station's face: its lines follow what the cycle
// tells its view (from any thread, colours included), its buttons run the
// cycle's operations (start, pause and resume with their titles, the
// settings), the Quit key follows its setting, the event-name alert gives
// its two answers, and long or right-to-left texts do not break the layout.

#include "support/DrawnPicture.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "app/windows/EventNameAlert.h"
#include "app/windows/MainWindow.h"
#include "app/windows/SettingsPanel.h"
#include "app/windows/WindowShell.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/UploadCycle.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <thread>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

namespace {
PreferenceStore &store()
{
    return PreferenceStore::standard();
}

// Two passes of the event loop: the first delivers queued widget updates, and the second delivers
// anything those handlers queue in turn.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Clicks the named button of the modal alert once it is up.
void answerAlertLater(const QString &buttonName)
{
    // The 50 ms delay lets the caller enter the alert's modal loop first. If no message box is
    // modal by then, or it has no button with that object name, nothing is clicked.
    QTimer::singleShot(50, [buttonName] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (auto *button = box->findChild<QPushButton *>(buttonName))
            button->click();
    });
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void linesFollowTheViewFromAnyThread();
    void uploadStartAndDoneDriveTheWindow();
    void synchronizeButtonStartsOrRefuses();
    void pauseAndResumeTitles();
    void settingsButtonOpensThePanelWhenIdle();
    void quitKeyFollowsItsSetting();
    void eventNameAndRemainingCount();
    void eventNameAlertAnswers_data();
    void eventNameAlertAnswers();
    void longTextsKeepTheLayout_data();
    void longTextsKeepTheLayout();

private:
    void launch();
    void quit();

    // Scratch folder shared by every test function, because it lives as long as the test object.
    QTemporaryDir fDir;
    // Created by launch() and torn down by quit(). It stays null in tests that build a bare
    // MainWindow.
    std::unique_ptr<WindowShell> fShell;
    std::unique_ptr<AppController> fController;
    // Set by the controller's quitFinished signal. quit() waits for it before destroying the
    // controller.
    bool fQuitFinished = false;
};

void TestMainWindow::initTestCase()
{
    // Registers the factory defaults once, so that reads of keys that init() cleared return those
    // defaults.
    PreferenceRegistration::setupFactoryDefaults();
}

void TestMainWindow::init()
{
    // Removes every user value so each test starts from the factory defaults. The shared cycle
    // flags and thread registry are then put back to a fresh state.
    for (const QString &key : store().userValues().keys())
        store().removeValue(key);
    CycleFlags::shared().reset();
    ThreadRegistry::shared().reopen();
}

void TestMainWindow::cleanup()
{
    // For the controller, this does nothing when the test never called launch(), because quit()
    // checks for a controller first.
    quit();
}

void TestMainWindow::launch()
{
    // The launch up to will-finish-launching, as the window program runs it.
    fShell = std::make_unique<WindowShell>();
    fShell->setCanHideWindows(false);
    // The controller drives the shell's main window, and the shell keeps a pointer back to it.
    // quit() clears that pointer before it destroys the controller.
    fController = std::make_unique<AppController>(fShell->mainWindow(), fShell.get());
    fShell->setController(fController.get());
    fQuitFinished = false;
    // The connection has no context object, so it ends only when its sender, the controller, is
    // destroyed in quit().
    QObject::connect(fController.get(), &AppController::quitFinished, [this] { fQuitFinished = true; });
    fController->awakeFromNib();
    fController->applicationWillFinishLaunching();
    fShell->mainWindow()->show();
    // Hidden after launching so each test starts with the settings panel closed, whatever the
    // launch steps did.
    fShell->settingsPanel()->hide();
    settle();
}

void TestMainWindow::quit()
{
    if (fController) {
        fController->applicationWillTerminate(3000);
        // Termination finishes through the event loop. The test waits up to 20 seconds for
        // quitFinished and fails if the signal never comes.
        QVERIFY(QTest::qWaitFor([this] { return fQuitFinished; }, 20000));
        fShell->setController(nullptr);
        fController.reset();
    }
    fShell.reset();
    // The short wait runs the event loop so deferred deletions happen before the registry and
    // flags are reset.
    QTest::qWait(10);
    ThreadRegistry::shared().reopen();
    CycleFlags::shared().reset();
}

void TestMainWindow::linesFollowTheViewFromAnyThread()
{
    MainWindow window;
    // All five setters run on a plain std::thread, not the GUI thread. QTRY_COMPARE then waits for
    // the first value, because the updates arrive through the event loop.
    std::thread worker([&window] {
        window.setCallbackStatus(QStringLiteral("Upload Failed...\nWill Try Again"), true);
        window.setUploadStatus(QStringLiteral("Uploading..."));
        window.setFileName(QStringLiteral("/Smith/A_0001.jpg"));
        window.setProgressRunning(true);
        window.setPauseButton(QStringLiteral("Resume"), false);
    });
    worker.join();
    QTRY_COMPARE(window.callbackStatus(), QStringLiteral("Upload Failed...\nWill Try Again"));
    QVERIFY(window.isCallbackStatusError());
    QCOMPARE(window.uploadStatus(), QStringLiteral("Uploading..."));
    QCOMPARE(window.fileName(), QStringLiteral("/Smith/A_0001.jpg"));
    QVERIFY(window.isProgressRunning());
    QCOMPARE(window.pauseButton()->text(), QStringLiteral("Resume"));
    QVERIFY(!window.pauseButton()->isEnabled());
    // Black again for a line that is no error.
    window.setCallbackStatus(QStringLiteral("Next Auto-Synchronize"), false);
    QVERIFY(!window.isCallbackStatusError());
    window.setProgressRunning(false);
    QVERIFY(!window.isProgressRunning());
}

void TestMainWindow::uploadStartAndDoneDriveTheWindow()
{
    // The picture sits under the test folder with the same relative name that the upload item
    // reports, so the shown name and the preview file agree.
    const QString picture = fDir.filePath(QStringLiteral("Upload/Smith/A_0001.jpg"));
    QDir().mkpath(QFileInfo(picture).path());
    QString error;
    // Draws a 640 by 480 picture numbered 1 and saves it. If saving fails, the failure message
    // carries the error text.
    QVERIFY2(DrawnPicture::save(DrawnPicture::numbered(QSize(640, 480), 1), picture, 90, &error), qPrintable(error));
    // With the preview setting on, an upload start shows the file named by kEdFileName as a
    // preview.
    store().setValue(PrefKey::prefShowPreviewWhenUploading, true);
    launch();
    MainWindow *window = fShell->mainWindow();
    UploadCycle *cycle = fController->cycle();
    // The cycle's handler is called directly with a built notification, so the window receives
    // exactly what a real upload start sends it. kLocalItem gives the shown name; kEdFileName
    // gives the preview file.
    cycle->handleNotification_UploadStart({kUploadStart, nullptr,
                                           {{Keys::kLocalItem, QStringLiteral("/Smith/A_0001.jpg")},
                                            {Keys::kEdFileName, picture}}});
    settle();
    QCOMPARE(window->fileName(), QStringLiteral("/Smith/A_0001.jpg"));
    QCOMPARE(window->uploadStatus(), QStringLiteral("Uploading..."));
    QVERIFY(window->isProgressRunning());
    QVERIFY(window->isShowingPreview());
    cycle->handleNotification_UploadDone({kUploadDone, nullptr, {{Keys::kLocalItem, QStringLiteral("/Smith/A_0001.jpg")}}});
    settle();
    QVERIFY(!window->isProgressRunning());
    QVERIFY(!window->isShowingPreview());
    // Without the setting there is no preview.
    store().setValue(PrefKey::prefShowPreviewWhenUploading, false);
    cycle->handleNotification_UploadStart({kUploadStart, nullptr,
                                           {{Keys::kLocalItem, QStringLiteral("/Smith/A_0001.jpg")},
                                            {Keys::kEdFileName, picture}}});
    settle();
    QVERIFY(!window->isShowingPreview());
    // Closes the second upload with empty userInfo and clears the started-upload flag, so the
    // cycle is idle before cleanup quits.
    cycle->handleNotification_UploadDone({kUploadDone, nullptr, {}});
    CycleFlags::shared().setStartedUploadProcess(false);
}

void TestMainWindow::synchronizeButtonStartsOrRefuses()
{
    launch();
    int scans = 0;
    // Counts scan requests. The observer is registered under this test object and removed at the
    // end.
    NotificationCenter::defaultCenter().addObserver(this, kScanFolder, [&scans](const Notification &) { ++scans; });
    MainWindow *window = fShell->mainWindow();
    // No folders chosen: refused, in red, nothing scanned.
    QTest::mouseClick(window->synchronizeButton(), Qt::LeftButton);
    settle();
    QCOMPARE(scans, 0);
    // Without chosen folders the click is refused with a red status line, and no scan is
    // requested.
    QVERIFY(window->isCallbackStatusError());

    const QString source = fDir.filePath(QStringLiteral("Event/Upload"));
    const QString mirror = fDir.filePath(QStringLiteral("Event/Uploaded"));
    QDir().mkpath(source);
    QDir().mkpath(mirror);
    store().setValue(PrefKey::prefLocalSourceUploadFolder, source);
    store().setValue(PrefKey::prefLocalMasterMirrorSiteFolder, mirror);
    store().setValue(PrefKey::userEnteredEventName, QStringLiteral("Gala"));
    QTest::mouseClick(window->synchronizeButton(), Qt::LeftButton);
    // With both folders and an event name set, exactly one scan follows. The started-upload flag
    // must then drop back once the pass ends.
    QTRY_COMPARE(scans, 1);
    QTRY_VERIFY(!CycleFlags::shared().startedUploadProcess());
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TestMainWindow::pauseAndResumeTitles()
{
    launch();
    QStringList statuses;
    // Collects every status string posted on kStatusInfo, so the test can check that both the
    // paused and the resumed status went out.
    NotificationCenter::defaultCenter().addObserver(this, kStatusInfo, [&statuses](const Notification &n) {
        statuses << n.userInfo.value(kStatusKey).toString();
    });
    MainWindow *window = fShell->mainWindow();
    QCOMPARE(window->pauseButton()->text(), QStringLiteral("Pause"));
    QTest::mouseClick(window->pauseButton(), Qt::LeftButton);
    settle();
    QCOMPARE(window->pauseButton()->text(), QStringLiteral("Resume"));
    QCOMPARE(window->callbackStatus(), QStringLiteral("Process Paused..."));
    QVERIFY(CycleFlags::shared().didHaltProcess());
    QTest::mouseClick(window->pauseButton(), Qt::LeftButton);
    settle();
    QCOMPARE(window->pauseButton()->text(), QStringLiteral("Pause"));
    QVERIFY(!CycleFlags::shared().didHaltProcess());
    // QTRY waits for the resumed status, which may still be travelling through the event loop
    // after the click.
    QTRY_VERIFY(statuses.contains(QStringLiteral("resumed")));
    QVERIFY(statuses.contains(QStringLiteral("paused")));
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TestMainWindow::settingsButtonOpensThePanelWhenIdle()
{
    launch();
    QVERIFY(!fShell->settingsPanel()->isVisible());
    // Clicking settings while no cycle runs opens the panel, and the shell then counts it as a
    // visible login or progress panel.
    QTest::mouseClick(fShell->mainWindow()->settingsButton(), Qt::LeftButton);
    QTRY_VERIFY(fShell->settingsPanel()->isVisible());
    QVERIFY(fShell->isLoginOrProgressPanelVisible());
}

void TestMainWindow::quitKeyFollowsItsSetting()
{
    MainWindow window;
    // Ctrl+Q is the default. Setting prefDisableCmdQ empties the shortcut and clearing it restores
    // the key, each time after one settle.
    QCOMPARE(window.quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    store().setValue(PrefKey::prefDisableCmdQ, true);
    settle();
    QVERIFY(window.quitAction()->shortcut().isEmpty());
    store().setValue(PrefKey::prefDisableCmdQ, false);
    settle();
    QCOMPARE(window.quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

void TestMainWindow::eventNameAndRemainingCount()
{
    MainWindow window;
    store().setValue(PrefKey::userEnteredEventName, QStringLiteral("Spring Gala"));
    settle();
    QCOMPARE(window.eventName(), QStringLiteral("Spring Gala"));
    // Posted from a throwaway thread that is joined at once. The count reaches the window only
    // through the event loop, hence QTRY.
    std::thread([] { NotificationCenter::defaultCenter().post(kStatusInfo, {{kCountRemainingKey, QStringLiteral("12")}}); }).join();
    QTRY_COMPARE(window.remainingCount(), QStringLiteral("12"));
    // A status without a count leaves the count.
    NotificationCenter::defaultCenter().post(kStatusInfo, {{kStatusKey, kStatusPaused}});
    settle();
    QCOMPARE(window.remainingCount(), QStringLiteral("12"));
}

void TestMainWindow::eventNameAlertAnswers_data()
{
    // Two rows: the use button keeps the name and returns true; the change button refuses it,
    // returns false and opens the settings.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("Use") << "useButton" << true;
    QTest::newRow("Change...") << "changeButton" << false;
}

void TestMainWindow::eventNameAlertAnswers()
{
    QFETCH(QString, button);
    QFETCH(bool, keeps);
    // The alert is first checked on its own: title, text, use-button label, and that Change... is
    // the default button, so pressing Return does not accept the name.
    std::unique_ptr<QMessageBox> box(EventNameAlert::create(QStringLiteral("Spring Gala")));
    QCOMPARE(box->windowTitle(), QStringLiteral("* * *  PLEASE CONFIRM  * * *"));
    QCOMPARE(box->informativeText(), QStringLiteral("\nCurrent EVENT Name is set to:\n\"Spring Gala\"\n\nIs this Correct?\n\n"));
    QCOMPARE(box->findChild<QPushButton *>(QStringLiteral("useButton"))->text(), QStringLiteral("Use \"Spring Gala\""));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Change..."));

    // Through the launch step: "Change..." opens the settings on the logins.
    launch();
    // Scheduled before confirmEventName, which shows the alert modally until the timer clicks the
    // chosen button.
    answerAlertLater(button);
    QCOMPARE(fShell->confirmEventName(QStringLiteral("Spring Gala")), keeps);
    QCOMPARE(fShell->settingsPanel()->isVisible(), !keeps);
    // Index 0 is the logins tab, which the change answer must select.
    if (!keeps)
        QCOMPARE(fShell->settingsPanel()->tabs()->currentIndex(), 0);
}

void TestMainWindow::longTextsKeepTheLayout_data()
{
    QTest::addColumn<QString>("text");
    // Each row grows text in a different way: a path of a dozen repeated folders, a long event
    // name, right-to-left text with digits, and letters carrying combining marks.
    QTest::newRow("long path") << (QStringLiteral("/media/event/") + QStringLiteral("Very Long Client Folder Name/").repeated(12) + QStringLiteral("A_0001.jpg"));
    QTest::newRow("long event name") << QStringLiteral("Spring Gala of the Society ").repeated(12).trimmed();
    QTest::newRow("right to left") << QStringLiteral("\u05D7\u05D2\u05D9\u05D2\u05EA \u05D0\u05D1\u05D9\u05D1 2026 / \u0627\u0644\u062D\u0641\u0644");
    QTest::newRow("combining marks") << QStringLiteral("Cafe\u0301 Ge\u0301ne\u0301ral \u1EA0\u0300 Zu\u0308rich").repeated(6);
}

void TestMainWindow::longTextsKeepTheLayout()
{
    QFETCH(QString, text);
    MainWindow window;
    window.show();
    // The size is taken after show(), so the comparison is against the laid-out window. Every
    // field then gets the same text, the event name through the store.
    const QSize before = window.size();
    store().setValue(PrefKey::userEnteredEventName, text);
    window.setFileName(text);
    window.setSourcePaths(text + QLatin1Char('/'), text);
    window.setCallbackStatus(text, true);
    window.setUploadStatus(text);
    settle();
    // The size must not change and the minimum size hint must stay within the original width, so
    // no text forces the window wider.
    QCOMPARE(window.size(), before);
    QVERIFY2(window.minimumSizeHint().width() <= before.width(), qPrintable(QString::number(window.minimumSizeHint().width())));
    QCOMPARE(window.fileName(), text);
    QCOMPARE(window.eventName(), text);
    QCOMPARE(window.callbackStatus(), text);
    store().removeValue(PrefKey::userEnteredEventName);
}

ARDO_TEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
