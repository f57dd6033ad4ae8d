// The cycle as the operator drives it, end to end against the stand-in
// services: a stopping ERROR reply, pause and resume around an upload in
// flight, starts that come together, and an idle cycle that notices a new
// picture (by its timer, or by the folder watcher alone).

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/UploadCycle.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace CycleNotifications;

class TestCycleControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs after every test: it quits the harness so no cycle carries into the next test, dumps
    // the status lines and the last 3000 characters of the service log on failure, and sets the
    // service rules back to none.
    void cleanup();
    void errorReplyStopsTheCycle();
    void pauseDuringUploadThenResume();
    void startsInQuickSuccessionMakeOnePass();
    void idleCycleNoticesNewPicture_data();
    void idleCycleNoticesNewPicture();

private:
    // A fresh event folder with these pictures (relative paths), oldest first.
    std::unique_ptr<EventFolder> makeEvent(const QStringList &pictures);
    // True only when the picture was moved, meaning it is present in the mirror and gone from the
    // source.
    bool inMirror(const EventFolder &event, const QString &relPath) const;
    // The reverse check: the picture is still in the source and never reached the mirror.
    bool inSource(const EventFolder &event, const QString &relPath) const;

    QTemporaryDir fDir;
    std::unique_ptr<StandInService> fService;
    CycleHarness fHarness;
    // Numbers the event folders event1, event2 and so on, so no test reuses another's folder.
    int fEvents = 0;
    // Handed to addPictures for every event in the run.
    int fPictureIndex = 0;
};

void TestCycleControl::initTestCase()
{
    fService = std::make_unique<StandInService>(fDir.filePath(QStringLiteral("standin")));
    QVERIFY2(fService->start(), qPrintable(fService->error()));
    QString error;
    QVERIFY2(StandInService::useBundleFor(fService->port(), fDir.filePath(QStringLiteral("Test.bundle")), &error),
             qPrintable(error));
}

void TestCycleControl::cleanup()
{
    fHarness.quit();
    if (QTest::currentTestFailed())
        qInfo().noquote() << "status lines:\n" << fHarness.transcript() << "\nstand-in:\n" << fService->log().right(3000);
    QVERIFY(fService->setRules("[]"));
}

std::unique_ptr<EventFolder> TestCycleControl::makeEvent(const QStringList &pictures)
{
    // The prefix increment makes the first folder event1.
    auto event = std::make_unique<EventFolder>(fDir.filePath(QStringLiteral("event%1").arg(++fEvents)));
    if (event->create() && event->addPictures(pictures, fPictureIndex))
        return event;
    // On failure the reason is logged and a null pointer is returned, and every caller checks that
    // pointer with QVERIFY.
    qWarning().noquote() << event->error();
    return nullptr;
}

bool TestCycleControl::inMirror(const EventFolder &event, const QString &relPath) const
{
    return QFileInfo::exists(event.mirrorPath(relPath)) && !QFileInfo::exists(event.sourcePath(relPath));
}

bool TestCycleControl::inSource(const EventFolder &event, const QString &relPath) const
{
    return QFileInfo::exists(event.sourcePath(relPath)) && !QFileInfo::exists(event.mirrorPath(relPath));
}

void TestCycleControl::errorReplyStopsTheCycle()
{
    // The service answers any file matching STOP_* with an ERROR status and this message.
    QVERIFY(fService->setRules(R"([{"file": "STOP_*", "status": "ERROR", "message": "Account suspended"}])"));
    const auto event = makeEvent({QStringLiteral("Smith/STOP_0001.jpg"), QStringLiteral("Jones/NEXT_0001.jpg")});
    QVERIFY(event);
    QVariantMap prefs = CycleHarness::eventPreferences(*event);
    // Continuing after a failed upload is off and the waits are one second each, so any retry
    // would fall inside the 1.5-second wait below.
    prefs.insert(QStringLiteral("prefDoContinueAfterFailedUpload"), false);
    prefs.insert(QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 1.0);
    prefs.insert(QStringLiteral("prefSecondsBetweenScans"), 1.0);
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    // One outcome means the STOP picture was answered, after which the cycle must clear its
    // started flag.
    QTRY_COMPARE_WITH_TIMEOUT(fHarness.outcomes(), 1, 10000);
    QTRY_VERIFY(!CycleFlags::shared().startedUploadProcess());
    const auto shown = fHarness.callbackLine(QStringLiteral("Account suspended"));
    QVERIFY(shown.has_value());
    QVERIFY(shown->isError);
    QVERIFY(fHarness.view().uploadHistory().contains(QStringLiteral("Account suspended")));

    // Longer than any wait the cycle could have armed: nothing follows.
    QTest::qWait(1500);
    // No armed timer and no "Will Try Again" line show that the cycle stopped instead of
    // scheduling another pass.
    QVERIFY(!fHarness.cycle()->isRetriggerTimerArmed());
    QVERIFY(!fHarness.callbackLine(QStringLiteral("Will Try Again")).has_value());
    // The error message is still the last status line.
    QCOMPARE(fHarness.view().callbackStatus().text, QStringLiteral("Account suspended"));
    QVERIFY(fHarness.view().callbackStatus().isError);
    QCOMPARE(fHarness.outcomes(), 1);
    QCOMPARE(fService->timesReceived(QStringLiteral("STOP_0001.jpg")), 1);
    // The stop came before the next picture was sent, and both pictures stay in the source.
    QCOMPARE(fService->timesReceived(QStringLiteral("NEXT_0001.jpg")), 0);
    QVERIFY(inSource(*event, QStringLiteral("Smith/STOP_0001.jpg")));
    QVERIFY(inSource(*event, QStringLiteral("Jones/NEXT_0001.jpg")));

    // Started again once the account is fine, the cycle carries on.
    QVERIFY(fService->setRules("[]"));
    // A manual start after the rules are cleared sends both pictures and moves them to the mirror.
    fHarness.controller()->startNow();
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("Smith/STOP_0001.jpg")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("Jones/NEXT_0001.jpg")), 10000);
}

void TestCycleControl::pauseDuringUploadThenResume()
{
    // A two-second delay on SLOW_* keeps the upload in flight long enough to press pause during
    // it.
    QVERIFY(fService->setRules(R"([{"file": "SLOW_*", "delay": 2}])"));
    const auto event = makeEvent({QStringLiteral("Smith/SLOW_0001.jpg"), QStringLiteral("Jones/NEXT_0002.jpg")});
    QVERIFY(event);
    CycleHarness::usePreferences(CycleHarness::eventPreferences(*event));
    fHarness.launch()->startNow();

    RecordingStatusView &view = fHarness.view();
    QTRY_COMPARE_WITH_TIMEOUT(view.fileName(), QStringLiteral("/Smith/SLOW_0001.jpg"), 10000);
    QCOMPARE(view.uploadStatus(), QStringLiteral("Uploading..."));
    QVERIFY(CycleFlags::shared().startedUploadProcess());

    // Pausing mid-upload only asks for a pause: the button is disabled and nothing is counted
    // until the current picture finishes.
    fHarness.cycle()->ibClickedOnHalt();
    QCOMPARE(view.callbackStatus().text, QStringLiteral("Pausing... Waiting for Current Item to Finish..."));
    QVERIFY(!view.pauseEnabled());
    QCOMPARE(fHarness.outcomes(), 0); // still in flight
    QVERIFY(fHarness.statusInfo().contains(kStatusWaitingToPause));

    // The in-flight upload completes first and only then does the pause take effect: the button
    // becomes Resume, the started flag clears and the picture is moved.
    QTRY_COMPARE_WITH_TIMEOUT(fHarness.outcomes(), 1, 10000);
    QTRY_COMPARE(view.pauseTitle(), QStringLiteral("Resume"));
    QVERIFY(view.pauseEnabled());
    QTRY_COMPARE(view.callbackStatus().text, QStringLiteral("Process Paused..."));
    QTRY_COMPARE(fHarness.statusInfo().last(), kStatusPaused);
    QTRY_VERIFY(!CycleFlags::shared().startedUploadProcess());
    QVERIFY(inMirror(*event, QStringLiteral("Smith/SLOW_0001.jpg")));

    // Longer than the one-second wait after a success: no pass follows.
    QTest::qWait(1500);
    // While the cycle is paused, nothing is scheduled and the second picture is not sent.
    QVERIFY(!fHarness.cycle()->isRetriggerTimerArmed());
    QCOMPARE(fService->timesReceived(QStringLiteral("NEXT_0002.jpg")), 0);
    QCOMPARE(view.callbackStatus().text, QStringLiteral("Process Paused..."));

    // Resume starts a fresh pass at once (no timer is armed to do it).
    fHarness.cycle()->ibClickedOnHalt();
    // The second click resumes: the title is back to Pause, the button is enabled, and the second
    // picture goes through.
    QCOMPARE(view.pauseTitle(), QStringLiteral("Pause"));
    QVERIFY(view.pauseEnabled());
    QVERIFY(fHarness.statusInfo().contains(kStatusResumed));
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, QStringLiteral("Jones/NEXT_0002.jpg")), 10000);
    QCOMPARE(fService->timesReceived(QStringLiteral("NEXT_0002.jpg")), 1);
    // Each picture was sent exactly once across the pause.
    QCOMPARE(fService->timesReceived(QStringLiteral("SLOW_0001.jpg")), 1);
}

void TestCycleControl::startsInQuickSuccessionMakeOnePass()
{
    const QStringList pictures{QStringLiteral("Smith/TWICE_0001.jpg"), QStringLiteral("Smith/TWICE_0002.jpg"),
                               QStringLiteral("Jones/TWICE_0003.jpg")};
    const auto event = makeEvent(pictures);
    QVERIFY(event);
    CycleHarness::usePreferences(CycleHarness::eventPreferences(*event));
    // All four starts are issued before the event loop runs again, so the cycle has to merge them
    // into one pass.
    AppController *controller = fHarness.launch();

    // A start from another thread, the start button twice and the
    // scripting's start-again, all at once.
    fHarness.cycle()->openFileOnMainThread();
    controller->startNow();
    controller->startNow();
    fHarness.cycle()->ibClickedOnSynchronizeAgain();

    // Every picture must end up moved, and the longer timeout covers three uploads in one pass.
    for (const QString &picture : pictures)
        QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, picture), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(fHarness.idleEndings() >= 1, 10000);
    // One receipt per picture, one outcome per picture and no refusal line show that the starts
    // collapsed into a single pass.
    for (const QString &picture : pictures)
        QCOMPARE(fService->timesReceived(picture.section(QLatin1Char('/'), -1)), 1);
    QCOMPARE(fHarness.outcomes(), pictures.size());
    QVERIFY(!fHarness.callbackLine(QStringLiteral("Another upload is still in flight")).has_value());
    // The source ends empty.
    QCOMPARE(EventFolder::filesUnder(event->source()), QStringList());
}

void TestCycleControl::idleCycleNoticesNewPicture_data()
{
    QTest::addColumn<bool>("autoSynchronize");
    // The same scenario runs with automatic rescans on and with them off.
    QTest::newRow("automatic rescans on") << true;
    QTest::newRow("automatic rescans off") << false;
}

void TestCycleControl::idleCycleNoticesNewPicture()
{
    QFETCH(bool, autoSynchronize);
    // An empty event plus an empty Smith subfolder give the new picture a place to arrive.
    const auto event = makeEvent({});
    QVERIFY(event);
    QVERIFY(QDir().mkpath(event->sourcePath(QStringLiteral("Smith"))));
    QVariantMap prefs = CycleHarness::eventPreferences(*event);
    prefs.insert(QStringLiteral("prefAutoSynchronize"), autoSynchronize);
    prefs.insert(QStringLiteral("prefSecondsBetweenScans"), 1.0);
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    // The first pass finds nothing and ends idle, and the retrigger interval follows the scan
    // setting: 1.0 second gives 1000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(fHarness.idleEndings() >= 1, 10000);
    QTRY_VERIFY(fHarness.cycle()->isRetriggerTimerArmed());
    QCOMPARE(fHarness.cycle()->retriggerIntervalMs(), 1000);

    // The capture software writes aside and renames into place.
    const QString name = autoSynchronize ? QStringLiteral("DROP_0001.jpg") : QStringLiteral("DROP_0002.jpg");
    // The picture is written outside the watched source folder and moved in by a single rename, so
    // the cycle only ever sees a whole file. Each row uses its own name, so the service's per-name
    // count covers only this row's picture.
    const QString aside = fDir.filePath(QStringLiteral("aside/") + name);
    QVERIFY(event->makeJpeg(aside, EventFolder::metadataFor(name, 50), 50));
    QVERIFY(QFile::rename(aside, event->sourcePath(QStringLiteral("Smith/") + name)));

    // With automatic rescans off only the folder watcher can start the pass.
    const QString relPath = QStringLiteral("Smith/") + name;
    // The picture must be moved within ten seconds and received exactly once.
    QTRY_VERIFY_WITH_TIMEOUT(inMirror(*event, relPath), 10000);
    QCOMPARE(fService->timesReceived(name), 1);
}

ARDO_TEST_MAIN(TestCycleControl)
#include "tst_CycleControl.moc"
