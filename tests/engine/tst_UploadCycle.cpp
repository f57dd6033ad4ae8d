/*
 * Drives UploadCycle directly and through NotificationCenter posts, then checks what it leaves
 * behind: the status lines the RecordingStatusView records, the shared CycleFlags, the retrigger
 * timer's state and interval, and the scan-folder and status-info notifications it posts. Before
 * each test, init clears the flags and every stored preference, creates source and mirror folders,
 * points the preferences at them, builds a fresh cycle and registers the recording observers.
 * Afterwards, cleanup removes the observers and deletes the cycle. The cases cover retry text
 * formatting, the wait chosen after each upload outcome, the start guards, folder validation,
 * pause and resume, and dropping a second item while one is uploading.
 */
#include "support/RecordingStatusView.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/UploadCycle.h"
#include "net/ArdoError.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <mutex>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

class TestUploadCycle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void retryTextFormats_data();
    void retryTextFormats();
    void waitBeforeNextJob_data();
    void waitBeforeNextJob();
    void startOperationGuards();
    void invalidFoldersRefuseWithReason();
    void refusedTimerStartIsTriedAgain();
    void failedMirrorMoveGoesOnInRed();
    void watcherWaitsOutAFailure();
    void pauseWhenIdleAndResume();
    void pauseDuringUploadCompletesOnDone();
    void timerFiringRespectsAutoSynchronize();
    void prepareDropsSecondItemWhileUploading();

private:
    PreferenceStore &store() { return PreferenceStore::standard(); }

    // Holds the source and mirror folders for every test; it lives as long as the test object, so
    // each init recreates the subfolders under the same path.
    QTemporaryDir fDir;
    // Records every status line, beep and button state the cycle sends; it is cleared in init so
    // each test sees only its own calls.
    RecordingStatusView fView;
    UploadCycle *fCycle = nullptr;
    // The observers run on the posting thread, often one of the cycle's
    // own: what they record is read through the lock.
    QStringList statusInfo() const { std::lock_guard locker(fRecordMutex); return fStatusInfo; }
    QList<QVariantMap> scanRequests() const { std::lock_guard locker(fRecordMutex); return fScanRequests; }

    // Guards fStatusInfo and fScanRequests; it is mutable so the const accessors can lock it.
    mutable std::mutex fRecordMutex;
    QStringList fStatusInfo;
    // Holds each scan-folder notification's userInfo in posting order; its size counts how many
    // passes the cycle started.
    QList<QVariantMap> fScanRequests;
};

void TestUploadCycle::init()
{
    // CycleFlags is shared by the whole process, so without this reset a flag set by an earlier
    // test, such as startedUploadProcess, would carry over.
    CycleFlags::shared().reset();
    // Removes every user-set preference so that values set by one data row, such as the 5xx wait,
    // do not leak into the next.
    for (const QString &key : store().userValues().keys())
        store().removeValue(key);
    QDir(fDir.path()).mkpath(QStringLiteral("source"));
    QDir(fDir.path()).mkpath(QStringLiteral("mirror"));
    // Both folders exist, so validation passes by default; tests make it fail by pointing a
    // preference at a missing path.
    store().setValue(QStringLiteral("prefLocalSourceUploadFolder"), fDir.path() + QStringLiteral("/source"));
    store().setValue(QStringLiteral("prefLocalMasterMirrorSiteFolder"), fDir.path() + QStringLiteral("/mirror"));
    store().setValue(QStringLiteral("userEnteredEventName"), QStringLiteral("Gala"));
    fView.clear();
    fStatusInfo.clear();
    fScanRequests.clear();
    // The cycle is built before the observers are added, so nothing it posts while being
    // constructed is recorded.
    fCycle = new UploadCycle(&fView);
    // Keeps only the status string of each status-info post, under the lock, since the post may
    // come from one of the cycle's threads.
    NotificationCenter::defaultCenter().addObserver(this, kStatusInfo, [this](const Notification &n) {
        std::lock_guard locker(fRecordMutex);
        fStatusInfo << n.userInfo.value(kStatusKey).toString();
    });
    NotificationCenter::defaultCenter().addObserver(this, kScanFolder, [this](const Notification &n) {
        std::lock_guard locker(fRecordMutex);
        fScanRequests << n.userInfo;
    });
}

void TestUploadCycle::cleanup()
{
    // Removes every observer this object registered, including the one
    // prepareDropsSecondItemWhileUploading adds with a reference to its local counter.
    NotificationCenter::defaultCenter().removeObserver(this);
    delete fCycle;
    fCycle = nullptr;
}

void TestUploadCycle::retryTextFormats_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("duration");
    QTest::newRow("one second") << 1.0 << QStringLiteral(" 1.00 second");
    QTest::newRow("half second") << 0.5 << QStringLiteral(" 0.50 second");
    QTest::newRow("sixty seconds") << 60.0 << QStringLiteral("60.00 second(s)");
    QTest::newRow("ninety seconds") << 90.0 << QStringLiteral(" 1.50 minute(s)");
    QTest::newRow("two minutes") << 120.0 << QStringLiteral(" 2.00 minute(s)");
    QTest::newRow("a day") << 86400.0 << QStringLiteral("1440.00 minute(s)");
}

void TestUploadCycle::retryTextFormats()
{
    QFETCH(double, seconds);
    QFETCH(QString, duration);
    // A fixed clock just before midnight makes the longer waits roll over into the next day, so
    // the date part of the text is checked too.
    const QDateTime now(QDate(2026, 12, 31), QTime(23, 59, 30));
    // The expected retry moment is now plus the wait; for example, 90 s after 23:59:30 gives
    // 00:01:00 on the following day.
    const QString when = now.addMSecs(qint64(seconds * 1000)).toString(QStringLiteral("HH:mm:ss yyyy-MM-dd"));
    QCOMPARE(UploadCycle::retryText(seconds, now),
             QStringLiteral("\nWill Try Again in %1 (%2)").arg(duration, when));
}

// Each row pairs preferences with an upload result record and gives the start of the expected
// retry message, whether it is red, and the retrigger interval the cycle must arm.
void TestUploadCycle::waitBeforeNextJob_data()
{
    QTest::addColumn<QVariantMap>("prefs");
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("messageStart"); // empty: no retry message
    QTest::addColumn<bool>("isError");
    QTest::addColumn<int>("intervalMs");

    // Sets a 5 s failure wait and a 30 s scan interval; the 5xx wait is left unset in the rows
    // that use this map.
    const QVariantMap failSecs{{QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 5.0},
                               {QStringLiteral("prefSecondsBetweenScans"), 30.0}};
    // A success waits one second whatever the scan interval is, and the server's custom message
    // leads the status line.
    QTest::newRow("200 OK waits one second, black")
        << failSecs
        << QVariantMap{{Keys::kHttpStatusCode, 200}, {Keys::kHttpOurCustomStatus, QStringLiteral("ok")},
                       {Keys::kHttpOurCustomMessage, QStringLiteral("Stored")}}
        << QStringLiteral("Stored\nWill Try Again in  1.00 second (") << false << 1000;
    // A 503 with no 5xx preference falls back to 120 s rather than the 5 s failure wait, and the
    // line stays black.
    QTest::newRow("503 without preference waits 120 s, black")
        << failSecs << QVariantMap{{Keys::kHttpStatusCode, 503}}
        << QStringLiteral("Upload Failed...\nWill Try Again in  2.00 minute(s) (") << false << 120000;
    QTest::newRow("503 with preference")
        << QVariantMap{{QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs"), 2.0}}
        << QVariantMap{{Keys::kHttpStatusCode, 503}, {Keys::kHttpOurCustomMessage, QStringLiteral("busy")}}
        << QStringLiteral("busy\nWill Try Again in  2.00 second(s) (") << false << 2000;
    // A 404 uses prefDoContinueAfterFailedUploadSecs and turns the line red; "Upload Failed..."
    // appears where no custom message was given.
    QTest::newRow("404 uses the failure wait, red")
        << failSecs << QVariantMap{{Keys::kHttpStatusCode, 404}}
        << QStringLiteral("Upload Failed...\nWill Try Again in  5.00 second(s) (") << true << 5000;
    // The transport error's description takes the message's place; only the prefix is checked
    // because the rest depends on the clock.
    QTest::newRow("transport error shows its description")
        << failSecs << QVariantMap{{Keys::kHttpError, ArdoError(QStringLiteral("QNetworkReplyErrorDomain"), 1, QStringLiteral("Connection refused")).toVariant()}}
        << QStringLiteral("Connection refused\nWill Try Again in") << true << 5000;
    // With no failure wait and a zero scan interval, the interval still floors at one second and
    // no retry text is shown.
    QTest::newRow("no waits at all: still one second")
        << QVariantMap{{QStringLiteral("prefSecondsBetweenScans"), 0.0}} << QVariantMap{{Keys::kHttpStatusCode, 404}}
        << QString() << true << 1000;
    // With no failure wait, the cycle re-arms at the scan interval, 30 s = 30000 ms, and shows no
    // retry message.
    QTest::newRow("no failure wait: no message, scan interval")
        << QVariantMap{{QStringLiteral("prefSecondsBetweenScans"), 30.0}} << QVariantMap{{Keys::kHttpStatusCode, 404}}
        << QString() << true << 30000;
}

void TestUploadCycle::waitBeforeNextJob()
{
    QFETCH(QVariantMap, prefs);
    QFETCH(QVariantMap, record);
    QFETCH(QString, messageStart);
    QFETCH(bool, isError);
    QFETCH(int, intervalMs);
    store().setValues(prefs);
    // Marks an upload as running, so the check that follows proves the wait clears the flag.
    CycleFlags::shared().setStartedUploadProcess(true);

    fCycle->doWaitBeforeNextJobInThread(record);
    QVERIFY(!CycleFlags::shared().startedUploadProcess());
    // This is polled because the timer may be armed after the call returns; only then is its
    // interval read.
    QTRY_VERIFY(fCycle->isRetriggerTimerArmed());
    QCOMPARE(fCycle->retriggerIntervalMs(), intervalMs);
    // With no expected message, every recorded line is scanned, not just the last, so a retry text
    // anywhere fails the row.
    if (messageStart.isEmpty()) {
        for (const auto &line : fView.callbackHistory())
            QVERIFY2(!line.text.contains(QStringLiteral("Will Try Again")), qPrintable(line.text));
        return;
    }
    const auto line = fView.callbackStatus();
    QVERIFY2(line.text.startsWith(messageStart), qPrintable(line.text));
    QCOMPARE(line.isError, isError);
}

// Walks through applicationOpenFile's guards in turn. A true result means the request was taken or
// ignored, and false means it was refused. Only the final call posts a scan request.
void TestUploadCycle::startOperationGuards()
{
    const QString source = store().stringValue(QStringLiteral("prefLocalSourceUploadFolder"));

    CycleFlags::shared().setInsideOpenFile(true);
    QVERIFY(fCycle->applicationOpenFile(source)); // another start is being processed: ignored
    CycleFlags::shared().setInsideOpenFile(false);
    QVERIFY(scanRequests().isEmpty());

    QVERIFY(fCycle->applicationOpenFile(fDir.path() + QStringLiteral("/missing"))); // ignored
    QVERIFY(scanRequests().isEmpty());

    QVERIFY(!fCycle->applicationOpenFile(UploadCycle::crashAgentPlistPath()));

    // While an upload is running, the start is refused, and insideOpenFile is left clear
    // afterwards.
    CycleFlags::shared().setStartedUploadProcess(true);
    QVERIFY(!fCycle->applicationOpenFile(source)); // refused during an upload
    QVERIFY(!CycleFlags::shared().insideOpenFile());
    CycleFlags::shared().setStartedUploadProcess(false);
    QVERIFY(scanRequests().isEmpty());

    // Padding around the event name checks that an accepted start trims it, both in the scan
    // request and in the stored preference.
    store().setValue(QStringLiteral("userEnteredEventName"), QStringLiteral("  Gala  "));
    QVERIFY(fCycle->applicationOpenFile(source));
    QCOMPARE(scanRequests().size(), 1);
    const QVariantMap request = scanRequests().first();
    QCOMPARE(request.value(Keys::kLocalRootFolder).toString(), source);
    QCOMPARE(request.value(Keys::kLocalMirrorFolder).toString(), fDir.path() + QStringLiteral("/mirror"));
    QCOMPARE(request.value(Keys::kUserEnteredEventName).toString(), QStringLiteral("Gala"));
    QCOMPARE(store().stringValue(QStringLiteral("userEnteredEventName")), QStringLiteral("Gala"));
    QVERIFY(!CycleFlags::shared().insideOpenFile());
}

// A missing mirror folder stops a manual synchronize with one beep and a red reason. After the
// source preference is also removed, validation fails and the text names the unset source folder.
void TestUploadCycle::invalidFoldersRefuseWithReason()
{
    store().setValue(QStringLiteral("prefLocalMasterMirrorSiteFolder"), fDir.path() + QStringLiteral("/nowhere"));
    fCycle->ibUserClickedOnSynchronize();
    QVERIFY(scanRequests().isEmpty());
    QCOMPARE(fView.beeps(), 1);
    QVERIFY(fView.callbackStatus().isError);
    QVERIFY(fView.callbackStatus().text.contains(QStringLiteral("Local Master Mirror Folder is NOT a Valid FOLDER")));
    store().removeValue(QStringLiteral("prefLocalSourceUploadFolder"));
    QVERIFY(!fCycle->validateUserInfoBeforeUploading());
    QVERIFY(fView.callbackStatus().text.contains(QStringLiteral("Local Source Upload Folder Has NOT Been Selected Yet...")));
}

// A timer-driven start that fails validation re-arms the timer at the scan interval, 7 s = 7000
// ms, and the red reason carries the retry text, so the retry comes around by itself.
void TestUploadCycle::refusedTimerStartIsTriedAgain()
{
    store().setValue(QStringLiteral("prefSecondsBetweenScans"), 7.0);
    store().setValue(QStringLiteral("prefLocalMasterMirrorSiteFolder"), fDir.path() + QStringLiteral("/unplugged"));
    fCycle->doAutoResynchronize({{kAutoSynchronize, true}});
    QVERIFY(scanRequests().isEmpty());
    QTRY_VERIFY(fCycle->isRetriggerTimerArmed());
    QCOMPARE(fCycle->retriggerIntervalMs(), 7000);
    QVERIFY(fView.callbackStatus().isError);
    QVERIFY2(fView.callbackStatus().text.contains(QStringLiteral("Local Master Mirror Folder is NOT a Valid FOLDER")),
             qPrintable(fView.callbackStatus().text));
    QVERIFY(fView.callbackStatus().text.contains(QStringLiteral("Will Try Again in  7.00 second(s)")));

    // Once the folder is back, the retry starts a pass.
    QDir(fDir.path()).mkpath(QStringLiteral("unplugged"));
    fCycle->doAutoResynchronize({{kAutoSynchronize, true}});
    QCOMPARE(scanRequests().size(), 1);
}

void TestUploadCycle::failedMirrorMoveGoesOnInRed()
{
    // The picture is remembered and not sent again, so the pictures behind
    // it go on at a success's pace; the line stays red.
    store().setValue(QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 9.0);
    // kItemNotMoved marks a 200 whose picture stayed in the source; the interval is still the
    // one-second success wait despite the 9 s failure preference.
    fCycle->doWaitBeforeNextJobInThread({{Keys::kHttpStatusCode, 200},
                                         {Keys::kHttpOurCustomStatus, QStringLiteral("OK")},
                                         {Keys::kHttpOurCustomMessage, QStringLiteral("Stored")},
                                         {kItemNotMoved, true}});
    QTRY_VERIFY(fCycle->isRetriggerTimerArmed());
    QCOMPARE(fCycle->retriggerIntervalMs(), 1000);
    QVERIFY(fView.callbackStatus().isError);
    QVERIFY2(fView.callbackStatus().text.startsWith(QStringLiteral("Stored\nUploaded, but could NOT move it out of the "
                                                                   "source folder; it is NOT uploaded again")),
             qPrintable(fView.callbackStatus().text));
}

void TestUploadCycle::watcherWaitsOutAFailure()
{
    // After a 503 the next try waits; a new picture seen meanwhile must not
    // send the failing picture at the head of the queue again at once.
    store().setValue(QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs"), 30.0);
    fCycle->doWaitBeforeNextJobInThread({{Keys::kHttpStatusCode, 503}});
    QTRY_VERIFY(fCycle->isRetriggerTimerArmed());
    // This watcher post arrives while the 30 s retry is armed; waiting 800 ms shows that it starts
    // no pass.
    NotificationCenter::defaultCenter().post(kWatcherItemChanged, {});
    QTest::qWait(800);
    QVERIFY(scanRequests().isEmpty());

    // After a success the watcher starts the next pass at once.
    fCycle->doWaitBeforeNextJobInThread({{Keys::kHttpStatusCode, 200}, {Keys::kHttpOurCustomStatus, QStringLiteral("OK")}});
    NotificationCenter::defaultCenter().post(kWatcherItemChanged, {});
    QTRY_COMPARE(scanRequests().size(), 1);
}

// With no upload running, halt pauses at once: the flag is set, the button reads Resume, and
// exactly one paused status is posted.
void TestUploadCycle::pauseWhenIdleAndResume()
{
    fCycle->ibClickedOnHalt();
    QVERIFY(CycleFlags::shared().didHaltProcess());
    QCOMPARE(fView.pauseTitle(), QStringLiteral("Resume"));
    QCOMPARE(fView.callbackStatus().text, QStringLiteral("Process Paused..."));
    QCOMPARE(statusInfo(), QStringList{kStatusPaused});

    fCycle->ibClickedOnHalt(); // resume starts a fresh pass at once
    QVERIFY(!CycleFlags::shared().didHaltProcess());
    QVERIFY(!CycleFlags::shared().wantsToHaltProcess());
    QCOMPARE(fView.pauseTitle(), QStringLiteral("Pause"));
    QCOMPARE(scanRequests().size(), 1);
    QCOMPARE(statusInfo().last(), kStatusResumed);
}

// With an upload running, halt only asks to pause: the button is disabled, and the pause completes
// when the done notification arrives.
void TestUploadCycle::pauseDuringUploadCompletesOnDone()
{
    CycleFlags::shared().setStartedUploadProcess(true);
    fCycle->ibClickedOnHalt();
    QCOMPARE(fView.callbackStatus().text, QStringLiteral("Pausing... Waiting for Current Item to Finish..."));
    QVERIFY(!fView.pauseEnabled());
    QVERIFY(!CycleFlags::shared().didHaltProcess());
    QCOMPARE(statusInfo(), QStringList{kStatusWaitingToPause});

    NotificationCenter::defaultCenter().post(kUploadDone, {{Keys::kLocalItem, QStringLiteral("/a.jpg")}});
    // This is checked without polling, so the done handler must set the flag before the post
    // returns.
    QVERIFY(CycleFlags::shared().didHaltProcess());
    QTRY_COMPARE(fView.pauseTitle(), QStringLiteral("Resume"));
    QVERIFY(fView.pauseEnabled());
    QTRY_COMPARE(statusInfo().last(), kStatusPaused);

    // A wait after the pause keeps the paused line, clears startedUploadProcess and arms no timer;
    // the 50 ms wait gives a late arm time to show up.
    fCycle->doWaitBeforeNextJobInThread({{Keys::kHttpStatusCode, 200}, {Keys::kHttpOurCustomStatus, QStringLiteral("OK")}});
    QCOMPARE(fView.callbackStatus().text, QStringLiteral("Process Paused..."));
    QTest::qWait(50);
    QVERIFY(!fCycle->isRetriggerTimerArmed());
    QVERIFY(!CycleFlags::shared().startedUploadProcess());
}

// An empty userInfo stands for the idle timer, which prefAutoSynchronize governs. A userInfo with
// kAutoSynchronize true forces a pass, except while an upload is running.
void TestUploadCycle::timerFiringRespectsAutoSynchronize()
{
    store().setValue(QStringLiteral("prefAutoSynchronize"), false);
    fCycle->doAutoResynchronize({}); // idle timer: the preference decides
    QVERIFY(scanRequests().isEmpty());
    fCycle->doAutoResynchronize({{kAutoSynchronize, true}}); // a retry always runs
    QCOMPARE(scanRequests().size(), 1);
    CycleFlags::shared().setStartedUploadProcess(true);
    fCycle->doAutoResynchronize({{kAutoSynchronize, true}});
    QCOMPARE(scanRequests().size(), 1);
}

// A second prepare-start while the first upload's flag is set is dropped: there is still one
// upload-start post, and the view keeps showing the first item.
void TestUploadCycle::prepareDropsSecondItemWhileUploading()
{
    int starts = 0;
    // Counts upload-start posts; the count is read without polling right after each prepare post.
    NotificationCenter::defaultCenter().addObserver(this, kUploadStart, [&starts](const Notification &) { ++starts; });
    const QVariantMap item{{Keys::kLocalItem, QStringLiteral("/Day1/a.jpg")}};
    NotificationCenter::defaultCenter().post(kPrepareUploadStart, item);
    QCOMPARE(starts, 1);
    QVERIFY(CycleFlags::shared().startedUploadProcess());
    QCOMPARE(fView.fileName(), QStringLiteral("/Day1/a.jpg"));
    QCOMPARE(fView.uploadStatus(), QStringLiteral("Uploading..."));
    NotificationCenter::defaultCenter().post(kPrepareUploadStart, item);
    QCOMPARE(starts, 1);
    QTRY_COMPARE(statusInfo(), QStringList{kStatusUploading});
}

ARDO_TEST_MAIN(TestUploadCycle)
#include "tst_UploadCycle.moc"
