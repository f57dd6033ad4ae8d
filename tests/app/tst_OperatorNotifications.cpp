// The operator's banners with a notification centre that records what it is
// handed and a clock the test steps: the idle warning after a full period
// without a successful upload (never sooner than 5 seconds), the failure
// texts, one banner at a time with only one left on screen, the switch
// "prefEnableTimer3", and a desktop without a notification server.

#include "support/TestMain.h"

#include "app/ArdoNSUserNotificationManager.h"
#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "net/ArdoError.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/UserNotificationCentre.h"

namespace {
// Takes every note; answers when the test says so.
class RecordingCentre : public UserNotificationCentre
{
public:
    void deliver(const Note &note) override
    {
        handed << note;
        if (autoDeliver)
            answer(true);
    }
    int deliveredCount() const override { return shown; }
    void removeOldestDelivered() override
    {
        ++removed;
        --shown;
    }
    void removeAll() override { shown = 0; }

    void answer(bool ok, bool noServer = false)
    {
        if (ok) {
            ++shown;
            emit delivered(handed.last().transactionId);
        } else {
            emit failed(handed.last().transactionId, QStringLiteral("no"), noServer);
        }
    }

    QList<Note> handed;
    bool autoDeliver = false;
    int shown = 0;
    int removed = 0;
};
} // namespace

class TestOperatorNotifications : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void idleWarningAfterAFullPeriod_data();
    void idleWarningAfterAFullPeriod();
    void failureTexts_data();
    void failureTexts();
    void oneAtATimeAndOneOnScreen();
    void switchedOff();
    void withoutANotificationServer();

private:
    std::unique_ptr<ArdoNSUserNotificationManager> make(RecordingCentre &centre);
    QDateTime fNow;
};

void TestOperatorNotifications::init()
{
    PreferenceStore &store = PreferenceStore::standard();
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
    store.setValue(PrefKey::prefEnableTimer3, true);
    fNow = QDateTime(QDate(2026, 12, 12), QTime(10, 0));
}

std::unique_ptr<ArdoNSUserNotificationManager> TestOperatorNotifications::make(RecordingCentre &centre)
{
    return std::make_unique<ArdoNSUserNotificationManager>(&centre, PreferenceStore::standard(), [this] { return fNow; });
}

void TestOperatorNotifications::idleWarningAfterAFullPeriod_data()
{
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<int>("period");
    QTest::newRow("600 seconds") << QVariant(600) << 600;
    QTest::newRow("2 seconds count as 5") << QVariant(2) << 5;
    QTest::newRow("no setting counts as 5") << QVariant() << 5;
}

void TestOperatorNotifications::idleWarningAfterAFullPeriod()
{
    QFETCH(QVariant, interval);
    QFETCH(int, period);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefTimer3RepeatIntervalSecs, interval);
    RecordingCentre centre;
    centre.autoDeliver = true;
    auto manager = make(centre);
    auto idleWarnings = [&] {
        int n = 0;
        for (const auto &note : centre.handed)
            n += note.text.startsWith(QLatin1String("App has been idle for a while...\nPlease Check it out"));
        return n;
    };
    auto stepTo = [&](int seconds, QDateTime from) {
        fNow = from.addSecs(seconds);
        manager->timer1Fired();
    };
    const QDateTime start = fNow;
    stepTo(period - 1, start);
    QCOMPARE(idleWarnings(), 0);
    stepTo(period, start);
    QCOMPARE(idleWarnings(), 1);
    QVERIFY(centre.handed.last().sound);
    // Once a period while the idleness lasts.
    stepTo(2 * period - 1, start);
    QCOMPARE(idleWarnings(), 1);
    stepTo(2 * period, start);
    QCOMPARE(idleWarnings(), 2);
    // A successful upload starts the period again.
    const QDateTime uploaded = fNow.addSecs(period / 2);
    fNow = uploaded;
    NotificationCenter::defaultCenter().post(CycleNotifications::kUploadSuccess, {{QStringLiteral("localItem"), QStringLiteral("a.jpg")}});
    QTRY_VERIFY(store.value(PrefKey::prefDateOfLastSuccessUpload).toDateTime() == uploaded);
    QTRY_COMPARE(manager->idleWarningDue(), uploaded.addSecs(period));
    stepTo(period - 1, uploaded);
    QCOMPARE(idleWarnings(), 2);
    stepTo(period, uploaded);
    QCOMPARE(idleWarnings(), 3);
}

void TestOperatorNotifications::failureTexts_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString app = ArdoNSUserNotificationManager::getAppName();
    QTest::newRow("no status code") << QVariantMap{{"localItem", "a.jpg"}} << app + " (Code=-9999)" << "";
    QTest::newRow("error") << QVariantMap{{"httpStatusCode", 503}, {"httpError", ArdoError::ardo("Service Unavailable").toVariant()}}
                           << app + " (Code=503)" << "Service Unavailable";
    QTest::newRow("custom status without message") << QVariantMap{{"httpStatusCode", 200}, {"httpOurCustomStatus", "ERR"}}
                                                   << app + " (Code=200)" << "ERR: <??>";
    QTest::newRow("custom status and message") << QVariantMap{{"httpStatusCode", 200}, {"httpOurCustomStatus", "ERR"}, {"httpOurCustomMessage", "no event"}}
                                               << app + " (Code=200)" << "ERR: no event";
    QTest::newRow("custom error: not shown") << QVariantMap{{"httpStatusCode", 200}, {"httpOurCustomError", "bad"}} << "" << "";
}

void TestOperatorNotifications::failureTexts()
{
    QFETCH(QVariantMap, record);
    QFETCH(QString, title);
    QFETCH(QString, text);
    RecordingCentre centre;
    auto manager = make(centre);
    NotificationCenter::defaultCenter().post(CycleNotifications::kUploadFail, record);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(manager->queued(), title.isEmpty() ? 0 : 1);
    manager->timer1Fired();
    if (title.isEmpty()) {
        QVERIFY(centre.handed.isEmpty());
        return;
    }
    QCOMPARE(centre.handed.size(), 1);
    QCOMPARE(centre.handed.first().title, title);
    QCOMPARE(centre.handed.first().text, text);
    QVERIFY(centre.handed.first().sound);
}

void TestOperatorNotifications::oneAtATimeAndOneOnScreen()
{
    RecordingCentre centre;
    auto manager = make(centre);
    manager->sendStartupNSUserNotification();
    QCOMPARE(PreferenceStore::standard().stringValue(PrefKey::prefTestPref), QStringLiteral("dummychange"));
    for (int code : {500, 501, 502})
        manager->handleUploadFail({{QStringLiteral("httpStatusCode"), code}});
    QCOMPARE(manager->queued(), 4);

    manager->timer1Fired();
    QCOMPARE(centre.handed.size(), 1);
    QVERIFY(centre.handed.first().text.startsWith(QLatin1String("App Launched at: ")));
    QVERIFY(!centre.handed.first().sound);
    // No answer yet: nothing more is handed over.
    manager->timer1Fired();
    QCOMPARE(centre.handed.size(), 1);
    centre.answer(true);
    QCOMPARE(manager->queued(), 3);
    // The next one replaces the one on screen; oldest first.
    for (int code : {500, 501, 502}) {
        manager->timer1Fired();
        QVERIFY(centre.handed.last().title.endsWith(QStringLiteral("(Code=%1)").arg(code)));
        centre.answer(true);
        QCOMPARE(centre.shown, 1);
    }
    QCOMPARE(centre.removed, 3);
    QCOMPARE(manager->queued(), 0);
    // A note the server failed to take is tried again, then given up.
    manager->handleUploadFail({{QStringLiteral("httpStatusCode"), 404}});
    for (int attempt = 1; attempt <= ArdoNSUserNotificationManager::kMaxAttempts; ++attempt) {
        manager->timer1Fired();
        QCOMPARE(centre.handed.size(), 4 + attempt);
        centre.answer(false);
    }
    QCOMPARE(manager->queued(), 0);
}

void TestOperatorNotifications::switchedOff()
{
    PreferenceStore::standard().setValue(PrefKey::prefEnableTimer3, false);
    RecordingCentre centre;
    auto manager = make(centre);
    manager->sendStartupNSUserNotification();
    manager->handleUploadFail({{QStringLiteral("httpStatusCode"), 500}});
    fNow = fNow.addSecs(3600);
    manager->timer1Fired();
    QCOMPARE(manager->queued(), 0);
    QVERIFY(centre.handed.isEmpty());
}

void TestOperatorNotifications::withoutANotificationServer()
{
    RecordingCentre centre;
    auto manager = make(centre);
    manager->sendStartupNSUserNotification();
    manager->handleUploadFail({{QStringLiteral("httpStatusCode"), 500}});
    manager->timer1Fired();
    centre.answer(false, true);
    // Dropped, not retried for ever: the next one goes out at the next poll.
    QCOMPARE(manager->queued(), 1);
    manager->timer1Fired();
    centre.answer(false, true);
    QCOMPARE(manager->queued(), 0);
    QCOMPARE(centre.handed.size(), 2);
}

ARDO_TEST_MAIN(TestOperatorNotifications)
#include "tst_OperatorNotifications.moc"
