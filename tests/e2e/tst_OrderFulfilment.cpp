// Orders against the stand-in services: a hi-res order's file arrives byte
// for byte and the order leaves the list, while orders naming /etc/passwd, a
// folder, a device or a path with ".." send nothing; a digital download's
// copies reach the source folder, the cycle uploads them and exactly one
// confirmation goes out; a partial delivery is not confirmed and is served
// again; a bad reply ends the check, which is scheduled again; the upload
// cycle is never held up by an order check; and the orders command.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/PictureFixtures.h"
#include "support/ProgramRun.h"
#include "support/RecordingOrderProgress.h"
#include "support/StandInService.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "log/ZALogFileManager.h"
#include "orders/OrderChecks.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {
// Drives order fulfilment end to end against a StandInService that serves a JSON order book and
// journals each request it receives under a variant name. Each test builds its book with
// orderBook, starts a fresh service through useService and writes preferences. It then runs checks
// in one of three ways: directly on an OrderChecks, through an AppController launched by
// CycleHarness, or as the program's orders command through ProgramRun. CheckWatcher collects the
// report emitted when each kind of check ends, and entriesOf reads the service journal to count
// what reached the service. init discards the previous service and every user preference, while
// the pictures drawn in initTestCase are shared by all tests.
QByteArray orderBook(const QJsonArray &hires, const QJsonArray &downloads = {})
{
    // Both arrays are always written, empty when not given, so the service gets the same document
    // shape for hi-res only, download only and mixed books.
    return QJsonDocument(QJsonObject{{QStringLiteral("hiresOrders"), hires}, {QStringLiteral("digitalDownloads"), downloads}})
        .toJson();
}

QList<QJsonObject> entriesOf(const StandInService &service, const QString &variant)
{
    // Keeps the journal's order, so index 0 is the earliest matching request; the hi-res test
    // relies on this to tell the JPEG upload from the PNG one.
    QList<QJsonObject> found;
    for (const QJsonObject &entry : service.journal())
        if (entry.value(QStringLiteral("variant")).toString() == variant)
            found << entry;
    return found;
}

QString percentEncoded(const QString &path)
{
    // toPercentEncoding escapes the slash too, so a path becomes one token with %2F separators;
    // its output is plain ASCII, so Latin-1 decoding loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file yields an empty array, so a log that was never written makes
    // the later contains() checks fail rather than abort the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs checks of one kind and keeps their reports.
struct CheckWatcher {
    // Connect before any check starts so no report is missed; reports are appended in the order
    // the signals arrive.
    explicit CheckWatcher(OrderChecks &checks)
    {
        QObject::connect(&checks, &OrderChecks::hiResCheckFinished, &context,
                         [this](const OrderCheckReport &r) { hiRes << r; });
        QObject::connect(&checks, &OrderChecks::digitalDownloadCheckFinished, &context,
                         [this](const OrderCheckReport &r) { downloads << r; });
    }
    // Receiver for both connections: when the watcher is destroyed Qt drops them, so a check
    // ending after its test returns cannot append to the lists.
    QObject context;
    QList<OrderCheckReport> hiRes;
    QList<OrderCheckReport> downloads;
};
} // namespace

class TestOrderFulfilment : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void hiResOrdersEndToEnd();
    void badQueryRepliesEndTheCheckAndItRunsAgain_data();
    void badQueryRepliesEndTheCheckAndItRunsAgain();
    void theCycleIsNeverHeldUpByAnOrderCheck();
    void digitalDownloadEndToEnd();
    void partialDeliveryIsNotConfirmed();
    void digitalDownloadsNeedALoginAndAFolder();
    void ordersCommand();

private:
    void useService(const QByteArray &orders, const QByteArray &rules = "[]");
    QVariantMap hiResPreferences() const;
    QVariantMap downloadPreferences(const EventFolder &event) const;
    QString hiResFolder() const { return fDir.filePath(QStringLiteral("HiRes")); }

    QTemporaryDir fDir;
    // Replaced by each useService call and reset in init, so only the current test's journal is
    // inspected.
    std::unique_ptr<StandInService> fService;
    int fServices = 0;
};

void TestOrderFulfilment::initTestCase()
{
    // The work folders go to the temporary folder: this program's own (and
    // that of the programs it starts).
    QVERIFY(QDir().mkpath(fDir.filePath(QStringLiteral("tmp"))));
    // Set before any harness or program exists so the programs started later inherit it;
    // partialDeliveryIsNotConfirmed reads work folders back from this tmp folder.
    qputenv("TMPDIR", fDir.filePath(QStringLiteral("tmp")).toUtf8());
    CycleHarness harness; // registers the settings layers once
    PictureFixtures pictures(hiResFolder());
    // The IMG pictures serve hi-res orders 77 and 82, while the two 12345_ pictures in Day2 and
    // Day3 are the two files a download order for client 12345 is expected to collect.
    QVERIFY2(pictures.draw(QStringLiteral("Day1/IMG_0077.jpg"), QSize(64, 48), true), qPrintable(pictures.error()));
    QVERIFY(pictures.draw(QStringLiteral("Day2/IMG_0082.png"), QSize(40, 30), true));
    QVERIFY(pictures.draw(QStringLiteral("Day2/12345_0001.jpg"), QSize(48, 36)));
    QVERIFY(pictures.draw(QStringLiteral("Day3/12345_0002.png"), QSize(36, 48)));
    // A directory bearing a picture name, so order 80 points at a path that exists but is a
    // folder; the hi-res test expects that order to be refused.
    QVERIFY(QDir().mkpath(pictures.path(QStringLiteral("Day1/FOLDER_80.jpg"))));
}

void TestOrderFulfilment::init()
{
    // The old service goes first, before the thread registry is reopened and the preferences
    // emptied, so nothing from the previous test carries over.
    fService.reset();
    ThreadRegistry::shared().reopen();
    PreferenceStore &store = PreferenceStore::standard();
    // keys() returns a copy, so removing values while the loop runs does not disturb the
    // iteration.
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
}

void TestOrderFulfilment::useService(const QByteArray &orders, const QByteArray &rules)
{
    // Pre-increment makes the first service's folder standin1.
    fService = std::make_unique<StandInService>(fDir.filePath(QStringLiteral("standin%1").arg(++fServices)));
    // Orders are set before start so the very first request already sees them; the rules go to
    // start and shape replies per request variant.
    QVERIFY(fService->setOrders(orders));
    QVERIFY2(fService->start(rules), qPrintable(fService->error()));
    QString error;
    // Every test shares one Test.bundle path, rewritten here with the new port; QVERIFY2 in a
    // helper only returns from the helper, so the calling test carries on after a failure here.
    QVERIFY2(StandInService::useBundleFor(fService->port(), fDir.filePath(QStringLiteral("Test.bundle")), &error), qPrintable(error));
}

QVariantMap TestOrderFulfilment::hiResPreferences() const
{
    // The login pair here is what the hi-res query sends; the 60-minute interval far exceeds any
    // wait in these tests, so only explicit calls run checks unless a test lowers it.
    return {{QStringLiteral("userLoginName"), QStringLiteral("ardotst")},
            {QStringLiteral("userLoginPassword"), QStringLiteral("tst4321")},
            {QStringLiteral("prefDoCheckOrders"), true},
            {QStringLiteral("prefMinutesForCheckOrders"), 60.0},
            {QStringLiteral("prefSearchPathMethodTag"), 3},
            {QStringLiteral("prefNoxHiResAlternatePath1"), hiResFolder()},
            {QStringLiteral("prefURLRequestTimeout"), 3.0}};
}

void TestOrderFulfilment::hiResOrdersEndToEnd()
{
    const QString png = hiResFolder() + QStringLiteral("/Day2/IMG_0082.png");
    // Builds an order holding only an image id and a location; only the first order also gets
    // orderid and pictureid.
    auto order = [](const QString &imageId, const QString &location) {
        return QJsonObject{{QStringLiteral("imageid"), imageId}, {QStringLiteral("localfilelocation"), location}};
    };
    QJsonObject first = order(QStringLiteral("77"), percentEncoded(QStringLiteral("/Volumes/CARD1/DCIM/100EOS/IMG_0077.jpg")));
    first.insert(QStringLiteral("orderid"), QStringLiteral("9001"));
    first.insert(QStringLiteral("pictureid"), QStringLiteral("5"));
    // Seven orders: 77 and 82 resolve to HiRes pictures, 78 and 81 name system files, 79 climbs
    // out with "..", 80 names the folder made in initTestCase and 83 names a file found nowhere.
    // Order 81 is unencoded and 82 is a raw bracketed path, so plain locations are exercised next
    // to encoded ones.
    const QJsonArray orders{first,
                            order(QStringLiteral("78"), percentEncoded(QStringLiteral("/etc/passwd"))),
                            order(QStringLiteral("79"), percentEncoded(QStringLiteral("/Volumes/CARD1/../../../../etc/passwd"))),
                            order(QStringLiteral("80"), percentEncoded(hiResFolder() + QStringLiteral("/Day1/FOLDER_80.jpg"))),
                            order(QStringLiteral("81"), QStringLiteral("/dev/zero")),
                            order(QStringLiteral("82"), QStringLiteral("[%1]").arg(png)),
                            order(QStringLiteral("83"), percentEncoded(QStringLiteral("/Volumes/X/NOT_THERE.jpg")))};
    useService(orderBook(orders));
    PreferenceStore::standard().setValues(hiResPreferences());

    RecordingOrderProgress window;
    OrderChecks checks(&window, nullptr);
    CheckWatcher watcher(checks);
    // The second call arrives while the first check is still running; the single hires-query
    // journal entry below proves it sent nothing.
    checks.doQueryAndUploadHiResProcessNew();
    checks.doQueryAndUploadHiResProcessNew(); // refused: one check at a time
    QVERIFY(checks.isHiResCheckRunning());
    // A 30-second bound, far above the 3-second request timeout.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.hiRes.size(), 1, 30000);
    QVERIFY(!checks.isHiResCheckRunning());
    QCOMPARE(entriesOf(*fService, QStringLiteral("hires-query")).size(), 1);
    const OrderCheckReport report = watcher.hiRes.first();
    QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
    QCOMPARE(report.orders.size(), 7);
    // Two of seven: orders 77 and 82.
    QCOMPARE(report.deliveredCount(), 2);

    // The two pictures arrived byte for byte, with the order's identifiers;
    // nothing else left the station.
    const QList<QJsonObject> uploads = entriesOf(*fService, QStringLiteral("hires-upload"));
    QCOMPARE(uploads.size(), 2);
    // Entry 0 is order 77's upload because uploads follow list order and the journal keeps arrival
    // order.
    const QJsonObject jpeg = uploads.at(0).value(QStringLiteral("files")).toArray().at(0).toObject();
    QCOMPARE(jpeg.value(QStringLiteral("name")).toString(), QStringLiteral("IMG_0077.jpg"));
    QCOMPARE(jpeg.value(QStringLiteral("sha256")).toString().toLatin1(),
             EventFolder::sha256Hex(hiResFolder() + QStringLiteral("/Day1/IMG_0077.jpg")));
    const QJsonObject fields = uploads.at(0).value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.value(QStringLiteral("orderid")).toString(), QStringLiteral("9001"));
    // The upload action name differs from the check action, which the saved request body below
    // shows as orders.v4check.
    QCOMPARE(fields.value(QStringLiteral("fuseaction")).toString(), QStringLiteral("orders.v4upload"));
    QVERIFY(!fields.contains(QStringLiteral("pictureid"))); // not sent in the v4 form
    const QJsonObject pngPart = uploads.at(1).value(QStringLiteral("files")).toArray().at(0).toObject();
    QCOMPARE(pngPart.value(QStringLiteral("content_type")).toString(), QStringLiteral("image/png"));
    QCOMPARE(pngPart.value(QStringLiteral("sha256")).toString().toLatin1(), EventFolder::sha256Hex(png));

    // The window said what it did; the refused ones say why.
    const QString lines = window.lines().join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("open: ArdoMaintenanceHiResOrderWindow | Checking Orders for Hi Res Photos New Method")), qPrintable(lines));
    QVERIFY(lines.contains(QStringLiteral("line2: Found 7 Orders...")));
    QVERIFY(lines.contains(QStringLiteral("line2: Uploading Hi Res Item: [%1]").arg(png)));
    QVERIFY(lines.contains(QStringLiteral("close: 7 order(s): 2 delivered, 5 not delivered")));
    // Orders 79 and 83 are also undelivered but not marked refused, so the refused list is exactly
    // 78, 80 and 81.
    QStringList refused;
    for (const OrderCheckReport::Order &o : report.orders)
        if (o.found.startsWith(QStringLiteral("refused")))
            refused << o.label;
    QCOMPARE(refused, (QStringList{QStringLiteral("imageid 78"), QStringLiteral("imageid 80"), QStringLiteral("imageid 81")}));

    // The copies of the traffic, the password masked.
    const QByteArray body = readFile(ZALogFileManager::logFolderPath() + QStringLiteral("/hiresPostBody.txt"));
    // The saved request body must show the check action with the password replaced by asterisks
    // and the real password absent.
    QVERIFY(body.contains("orders.v4check") && body.contains("********") && !body.contains("tst4321"));
    // The saved reply still lists order 83, which was never served.
    QVERIFY(readFile(ZALogFileManager::logFolderPath() + QStringLiteral("/hiresOrderResponse.txt")).contains("<imageid>83</imageid>"));

    // The served orders left the list; the next check uploads nothing again.
    checks.doQueryAndUploadHiResProcessNew();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.hiRes.size(), 2, 30000);
    // Two orders were served, so 7 − 2 = 5 remain; the upload count staying at 2 shows none of the
    // five is sent on a second try.
    QCOMPARE(watcher.hiRes.last().orders.size(), 5);
    QCOMPARE(entriesOf(*fService, QStringLiteral("hires-upload")).size(), 2);
}

void TestOrderFulfilment::badQueryRepliesEndTheCheckAndItRunsAgain_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("unreachable");
    // 5 × 1024 × 1024 = 5,242,880 bytes of message, above the 4 MiB the row name cites, in one
    // text-reply rule for the query.
    const QByteArray huge = QByteArray("[{\"variant\": \"hires-query\", \"reply\": \"text\", \"message\": \"")
                            + QByteArray(5 * 1024 * 1024, 'x') + "\"}]";
    // An HTML page under HTTP status 502 instead of the expected reply.
    QTest::newRow("html") << QByteArray(R"([{"variant": "hires-query", "reply": "html", "http": 502}])") << false;
    QTest::newRow("truncated") << QByteArray(R"([{"variant": "hires-query", "reply": "garbage"}])") << false;
    QTest::newRow("over 4 MiB") << huge << false;
    QTest::newRow("connection dropped") << QByteArray(R"([{"variant": "hires-query", "drop": true}])") << false;
    // A 6-second delay against the 1-second timeout the test function sets.
    QTest::newRow("time-out") << QByteArray(R"([{"variant": "hires-query", "delay": 6}])") << false;
    // No rule; the service is stopped after starting so its port has nothing listening.
    QTest::newRow("unreachable") << QByteArray("[]") << true;
}

void TestOrderFulfilment::badQueryRepliesEndTheCheckAndItRunsAgain()
{
    QFETCH(QByteArray, rules);
    QFETCH(bool, unreachable);
    useService(orderBook({QJsonObject{{QStringLiteral("imageid"), QStringLiteral("77")},
                                      {QStringLiteral("localfilelocation"), QStringLiteral("/Volumes/X/IMG_0077.jpg")}}}),
               rules);
    if (unreachable) {
        const quint16 port = fService->port();
        fService->stop();
        QString error;
        // The bundle is written again with the stopped port, so requests keep going to a port
        // where nothing answers.
        QVERIFY(StandInService::useBundleFor(port, fDir.filePath(QStringLiteral("Test.bundle")), &error));
    }
    QVariantMap prefs = hiResPreferences();
    prefs.insert(QStringLiteral("prefMinutesForCheckOrders"), 0.02); // about a second between checks
    // A 1-second timeout, so the delayed row fails long before its 6-second reply.
    prefs.insert(QStringLiteral("prefURLRequestTimeout"), 1.0);
    PreferenceStore::standard().setValues(prefs);
    RecordingOrderProgress window;
    OrderChecks checks(&window, nullptr);
    CheckWatcher watcher(checks);
    checks.doQueryAndUploadHiResProcessNew();
    // Two reports from a single call show the failed check was scheduled again; 40 seconds leaves
    // room for the timeout rows.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.hiRes.size() >= 2, 40000);
    for (const OrderCheckReport &report : watcher.hiRes)
        QVERIFY2(!report.problem.isEmpty() && report.orders.isEmpty(), qPrintable(report.summary()));
    QVERIFY(window.lines().filter(QStringLiteral("error: ")).size() >= 2);
    if (!unreachable)
        QCOMPARE(entriesOf(*fService, QStringLiteral("hires-upload")).size(), 0);
}

void TestOrderFulfilment::theCycleIsNeverHeldUpByAnOrderCheck()
{
    // The query is held 8 seconds; with the request timeout raised to 20 below, it stays pending
    // for the whole upload cycle.
    useService(orderBook({}), R"([{"variant": "hires-query", "delay": 8}])");
    EventFolder event(fDir.filePath(QStringLiteral("event-busy")));
    QVERIFY(event.create());
    int index = 0;
    QVERIFY2(event.addPictures({QStringLiteral("Smith/A_1.jpg"), QStringLiteral("Smith/A_2.jpg"), QStringLiteral("Jones/B_1.jpg")}, index),
             qPrintable(event.error()));
    CycleHarness harness;
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(hiResPreferences());
    prefs.insert(QStringLiteral("prefURLRequestTimeout"), 20.0);
    CycleHarness::usePreferences(prefs);
    AppController *controller = harness.launch();
    controller->startOrderChecks();
    // The check is confirmed running before the cycle starts, so the cycle truly runs while the
    // query is open.
    QVERIFY(controller->orderChecks()->isHiResCheckRunning());
    controller->startNow();
    // Waits for the cycle to go idle at least once; on failure it prints the last 2000 characters
    // of the transcript.
    QTRY_VERIFY2_WITH_TIMEOUT(harness.idleEndings() >= 1, qPrintable(harness.transcript().right(2000)), 30000);
    // Three outcomes, one per picture added to the event.
    QCOMPARE(harness.outcomes(), 3);
    QCOMPARE(EventFolder::filesUnder(event.source()), QStringList());
    // All of it happened while the order query was still waiting for its answer.
    QVERIFY(controller->orderChecks()->isHiResCheckRunning());
    harness.quit();
}

QVariantMap TestOrderFulfilment::downloadPreferences(const EventFolder &event) const
{
    // Starts from the event preferences, which carry the login set the download check reports as
    // missing once its password is removed. It points the download search at the shared HiRes
    // folder; callers then swap the folder or remove single keys.
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefDoCheckOrdersDD"), true);
    prefs.insert(QStringLiteral("prefMinutesForCheckOrdersDD"), 0.02); // a second between checks
    prefs.insert(QStringLiteral("prefSearchPathMethodTagDD"), 1);
    prefs.insert(QStringLiteral("prefNoxHiResAlternatePath0DD"), hiResFolder());
    return prefs;
}

void TestOrderFulfilment::digitalDownloadEndToEnd()
{
    const QJsonObject order{{QStringLiteral("id"), QStringLiteral("D1")}, {QStringLiteral("client"), QStringLiteral("12345")},
                            {QStringLiteral("event"), QStringLiteral("spring gala")},
                            {QStringLiteral("email"), QStringLiteral("buyer@example.com")}, {QStringLiteral("package"), QStringLiteral("all")}};
    const QJsonObject otherEvent{{QStringLiteral("id"), QStringLiteral("D9")}, {QStringLiteral("client"), QStringLiteral("12345")},
                                 {QStringLiteral("event"), QStringLiteral("winter ball")}};
    // The other event's order comes first, so the report's first entry is the skip and the second
    // the delivery.
    useService(orderBook({}, {otherEvent, order}));
    EventFolder event(fDir.filePath(QStringLiteral("event-dd")));
    QVERIFY(event.create());
    CycleHarness harness;
    QVariantMap prefs = downloadPreferences(event);
    // With event matching on, D9's event is skipped while D1's "spring gala" is expected to match
    // "Spring+Gala" despite the case and the plus sign.
    prefs.insert(QStringLiteral("prefSearchOnlyIfEventIdMatchesDD"), true);
    prefs.insert(QStringLiteral("userEnteredEventName"), QStringLiteral("Spring+Gala"));
    CycleHarness::usePreferences(prefs);
    AppController *controller = harness.launch();
    RecordingOrderProgress window;
    // The second slot is the download window, as in OrderChecks(nullptr, &window) in the other
    // download tests.
    controller->setOrderProgress(nullptr, &window);
    controller->orderChecks()->setPauseBetweenOrdersMs(200);
    CheckWatcher watcher(*controller->orderChecks());
    controller->startOrderChecks();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.downloads.size(), 1, 30000);
    const OrderCheckReport first = watcher.downloads.first();
    QVERIFY2(first.problem.isEmpty(), qPrintable(first.problem));
    QCOMPARE(first.orders.size(), 2);
    QVERIFY(first.orders.at(0).found.startsWith(QStringLiteral("skipped")));
    QVERIFY2(first.orders.at(1).confirmed, qPrintable(first.orders.at(1).outcome));

    // The copies lie in the source folder, whole, under their own names.
    const QStringList dropped = EventFolder::filesUnder(event.source());
    // Two copies, client 12345's pictures from Day2 and Day3, in a drop folder whose name starts
    // with the order id; the checks assume 0001 comes first.
    QCOMPARE(dropped.size(), 2);
    QVERIFY2(dropped.at(0).startsWith(QStringLiteral("DD_Order_D1_")) && dropped.at(0).endsWith(QStringLiteral("/12345_0001.jpg"))
                 && dropped.at(1).endsWith(QStringLiteral("/12345_0002.jpg")),
             qPrintable(dropped.join(QLatin1Char(','))));

    // The cycle sends them like any picture, with the order in their metadata.
    controller->startNow();
    // Two outcomes for the two copies, then the source folder must empty as the cycle moves them
    // on.
    QTRY_COMPARE_WITH_TIMEOUT(harness.outcomes(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(EventFolder::filesUnder(event.source()), QStringList(), 10000);
    QStringList received = fService->receivedPictures();
    received.sort();
    QCOMPARE(received, (QStringList{QStringLiteral("12345_0001.jpg"), QStringLiteral("12345_0002.jpg")}));
    const QList<QJsonObject> uploads = entriesOf(*fService, QStringLiteral("fq5-xml"));
    // Each copy went up as its own fq5-xml request, and the first one got HTTP 200.
    QCOMPARE(uploads.size(), 2);
    QCOMPARE(uploads.first().value(QStringLiteral("http")).toInt(), 200);

    // A later check finds the order gone: one confirmation in all.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.downloads.size() >= 2, 30000);
    const QList<QJsonObject> confirmations = entriesOf(*fService, QStringLiteral("dd-confirm"));
    QCOMPARE(confirmations.size(), 1);
    const QJsonObject document = confirmations.first().value(QStringLiteral("document")).toObject();
    QCOMPARE(document.value(QStringLiteral("ddid")).toString(), QStringLiteral("D1"));
    QCOMPARE(document.value(QStringLiteral("status")).toString(), QStringLiteral("OK"));
    QCOMPARE(document.value(QStringLiteral("msg")).toString(), QStringLiteral("DONE"));
    QCOMPARE(document.value(QStringLiteral("package")).toString(), QStringLiteral("all"));
    // The buyer's email in the order is not echoed back in the confirmation.
    QVERIFY(!document.contains(QStringLiteral("email")));
    // The skip message quotes the order's event and the configured event name verbatim.
    QVERIFY(window.lines().contains(QStringLiteral("line2: Found an order[winter ball] that does NOT belong to this location/event[Spring+Gala]")));
    QVERIFY(readFile(ZALogFileManager::logFolderPath() + QStringLiteral("/postBodyForConfirmDD.txt")).contains("<ddid>D1</ddid>"));
    harness.quit();
}

void TestOrderFulfilment::partialDeliveryIsNotConfirmed()
{
    const QString folder = fDir.filePath(QStringLiteral("HiResPartial"));
    PictureFixtures pictures(folder);
    QVERIFY(pictures.draw(QStringLiteral("777_1.jpg")));
    // 777_1 is a real picture and 777_2 is plain text under a .jpg name, so the order can only
    // ever be half delivered.
    TestFiles::write(folder + QStringLiteral("/777_2.jpg"), "half a picture"); // cannot be re-encoded
    useService(orderBook({}, {QJsonObject{{QStringLiteral("id"), QStringLiteral("D7")}, {QStringLiteral("client"), QStringLiteral("777")}}}));
    EventFolder event(fDir.filePath(QStringLiteral("event-partial")));
    QVERIFY(event.create());
    QVariantMap prefs = downloadPreferences(event);
    // Replaces the shared HiRes folder, so only these two files can match client 777.
    prefs.insert(QStringLiteral("prefNoxHiResAlternatePath0DD"), folder);
    CycleHarness::usePreferences(prefs);
    RecordingOrderProgress window;
    OrderChecks checks(nullptr, &window);
    CheckWatcher watcher(checks);
    checks.doQueryAndUploadDigitalDownloadProcessNEW();
    // At least two reports: the unconfirmed order is served again on the next scheduled check.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.downloads.size() >= 2, 40000);
    for (const OrderCheckReport &report : watcher.downloads) {
        QCOMPARE(report.orders.size(), 1);
        QVERIFY2(!report.orders.first().delivered && !report.orders.first().confirmed, qPrintable(report.orders.first().outcome));
    }
    QCOMPARE(entriesOf(*fService, QStringLiteral("dd-confirm")).size(), 0);
    // Each check delivered the good picture again, into a drop folder of its own.
    const QStringList dropped = EventFolder::filesUnder(event.source());
    // Every dropped file is 777_1, and there is at least one per check.
    QVERIFY2(dropped.size() >= 2 && dropped.filter(QStringLiteral("/777_1.jpg")).size() == dropped.size(), qPrintable(dropped.join(',')));
    // One directory per dropped file: each check's copy goes into a new folder rather than over
    // the previous one.
    QCOMPARE(QDir(event.source()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), dropped.size());
    // The work folders keep the order record only, not the picture that failed.
    const QStringList work = TestFiles::tree(fDir.filePath(QStringLiteral("tmp"))).filter(QStringLiteral("Order_D7_"));
    // A non-empty list shows the work folders were made under the TMPDIR set in initTestCase, and
    // none of their paths ends in a picture.
    QVERIFY2(!work.isEmpty() && work.filter(QStringLiteral(".jpg")).isEmpty(), qPrintable(work.join(',')));
    // The record is named by client, then order id.
    QVERIFY(!work.filter(QStringLiteral("/dd_order_777_D7.plist")).isEmpty());
}

void TestOrderFulfilment::digitalDownloadsNeedALoginAndAFolder()
{
    useService(orderBook({}, {QJsonObject{{QStringLiteral("id"), QStringLiteral("D8")}, {QStringLiteral("client"), QStringLiteral("12345")}}}));
    EventFolder event(fDir.filePath(QStringLiteral("event-settings")));
    QVERIFY(event.create());
    QVariantMap prefs = downloadPreferences(event);
    // Removes login set 1's password, which the check reports before sending any request.
    prefs.remove(QStringLiteral("userLoginPassword1"));
    CycleHarness::usePreferences(prefs);
    RecordingOrderProgress window;
    OrderChecks checks(nullptr, &window);
    CheckWatcher watcher(checks);
    checks.doQueryAndUploadDigitalDownloadProcessNEW();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.downloads.size(), 1, 10000);
    QVERIFY(watcher.downloads.first().problem.startsWith(QStringLiteral("login set 1 is not set")));
    // The failed check is no longer marked running, so the rescheduled one can start.
    QVERIFY(!checks.isDigitalDownloadCheckRunning());

    prefs = downloadPreferences(event);
    prefs.insert(QStringLiteral("prefNoxHiResAlternatePath0DD"), fDir.filePath(QStringLiteral("no-such-folder")));
    CycleHarness::usePreferences(prefs);
    // No new call: the second report comes from the check rescheduling itself after about a second
    // and reading the updated preferences.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.downloads.size() >= 2, 20000);
    QCOMPARE(watcher.downloads.at(1).problem,
             QStringLiteral("Please Set a Valid Path to Search for Photos for Digital Download Orders..."));
    QVERIFY(window.lines().contains(QStringLiteral("alert: ERROR: Please Set a Valid Path to Search for Photos for Digital Download Orders...")));
    // Neither bad setting let the check get as far as a dd-search request.
    QCOMPARE(entriesOf(*fService, QStringLiteral("dd-search")).size(), 0);
}

void TestOrderFulfilment::ordersCommand()
{
    // Two hi-res orders and one download order for client 12345; 77 lies in HiRes/Day1 and 90 one
    // level deeper, under 2019/Day1.
    useService(orderBook({QJsonObject{{QStringLiteral("imageid"), QStringLiteral("77")},
                                      {QStringLiteral("localfilelocation"), percentEncoded(QStringLiteral("/Volumes/C/IMG_0077.jpg"))}},
                          QJsonObject{{QStringLiteral("imageid"), QStringLiteral("90")},
                                      {QStringLiteral("localfilelocation"), percentEncoded(QStringLiteral("/Volumes/C/DEEP_0090.jpg"))}}},
                         {QJsonObject{{QStringLiteral("id"), QStringLiteral("D1")}, {QStringLiteral("client"), QStringLiteral("12345")}}}));
    PictureFixtures deep(hiResFolder() + QStringLiteral("/2019/Day1"));
    // Drawn here, not in initTestCase, so only this test has a picture below a year folder.
    QVERIFY(deep.draw(QStringLiteral("DEEP_0090.jpg")));
    const QString bundle = fDir.filePath(QStringLiteral("Test.bundle"));

    // A fresh home: nothing set but what the bundle brings.
    ProgramRun fresh(fDir.filePath(QStringLiteral("home-fresh")), bundle);
    const ProgramRun::Result blank = fresh.command({QStringLiteral("orders"), QStringLiteral("--dry-run")});
    // Exit code 1 with nothing set: the dry run still queries, relays the service's missing-fields
    // error and says why the download order was not served.
    QCOMPARE(blank.exitCode, 1);
    QVERIFY2(blank.out.contains(QStringLiteral("prefDoCheckOrders is NO")), qPrintable(blank.out));
    QVERIFY(blank.out.contains(QStringLiteral("reply: status ERROR, message \"Missing required fields: username, password\"")));
    QVERIFY(blank.out.contains(QStringLiteral("  not served: login set 1 is not set")));

    // The order query carries the password: sent over plain HTTP to another
    // machine, the operator is told (the address does not resolve here).
    ProgramRun plain(fDir.filePath(QStringLiteral("home-plain")), bundle);
    QVariantMap plainPrefs = hiResPreferences();
    plainPrefs.insert(QStringLiteral("prefNoxURL"), QStringLiteral("http://orders.invalid/index.cfm"));
    QString plainError;
    QVERIFY2(plain.writeDefaults(plainPrefs, &plainError), qPrintable(plainError));
    const ProgramRun::Result cleartext = plain.command({QStringLiteral("orders"), QStringLiteral("--dry-run"), QStringLiteral("--hires")}, 60000);
    // The warning may go to either stream, so both are searched.
    QVERIFY2((cleartext.out + cleartext.err).contains(QStringLiteral("the login password goes to orders.invalid over plain HTTP")),
             qPrintable(cleartext.out + cleartext.err));
    // The fresh run kept the bundle's service address and printed no such warning.
    QVERIFY(!blank.out.contains(QStringLiteral("over plain HTTP")));

    ProgramRun run(fDir.filePath(QStringLiteral("home-set")), bundle);
    QString error;
    EventFolder event(fDir.filePath(QStringLiteral("event-command")));
    QVERIFY(event.create());
    QVariantMap prefs = downloadPreferences(event);
    prefs.insert(hiResPreferences());
    // With search method 2, order 77 in Day1 is expected to be found, while order 90 below
    // 2019/Day1 is not found, though its file name is located and shown as a hint.
    prefs.insert(QStringLiteral("prefSearchPathMethodTag"), 2);
    prefs.remove(QStringLiteral("prefMinutesForCheckOrdersDD"));
    prefs.remove(QStringLiteral("prefMinutesForCheckOrders"));
    QVERIFY2(run.writeDefaults(prefs, &error), qPrintable(error));
    const ProgramRun::Result dry = run.command({QStringLiteral("orders"), QStringLiteral("--dry-run")}, 60000);
    QVERIFY2(dry.exitCode == 0, qPrintable(dry.out + dry.err));
    QVERIFY2(dry.out.contains(QStringLiteral("imageid 77: found [%1/Day1/IMG_0077.jpg]").arg(hiResFolder())), qPrintable(dry.out));
    QVERIFY(dry.out.contains(QStringLiteral("-> would upload")));
    QVERIFY(dry.out.contains(QStringLiteral("imageid 90: not found")));
    QVERIFY(dry.out.contains(QStringLiteral("a picture of that name lies at [%1/2019/Day1/DEEP_0090.jpg]")
                                 .arg(QFileInfo(hiResFolder()).canonicalFilePath())));
    QVERIFY(dry.out.contains(QStringLiteral("order D1 (client 12345): 2 picture(s) in [%1]").arg(hiResFolder())));
    QVERIFY(dry.out.contains(QStringLiteral("-> would deliver 2 picture(s) and confirm")));
    // A dry run sends no upload or confirmation and drops no file.
    QCOMPARE(entriesOf(*fService, QStringLiteral("hires-upload")).size(), 0);
    QCOMPARE(entriesOf(*fService, QStringLiteral("dd-confirm")).size(), 0);
    QCOMPARE(EventFolder::filesUnder(event.source()), QStringList());

    // A real run refuses while the station runs...
    {
        // A station of the same user that does not check orders by itself.
        for (const char *key : {"prefDoCheckOrders", "prefDoCheckOrdersDD", "prefAutoStartUploadAtStartup"})
            QCOMPARE(run.command({QStringLiteral("defaults"), QStringLiteral("write"), QLatin1String(key),
                                  QStringLiteral("-bool"), QStringLiteral("NO")}).exitCode, 0);
        ProgramRun station(run.home(), bundle, QStringLiteral("station"));
        // The station shares run's home and environment, so the orders command sees it as the same
        // user's running station.
        station.environment() = run.environment();
        station.start({});
        // "headless:" in its output marks the station as up; wait up to 15 seconds.
        QVERIFY2(QTest::qWaitFor([&] { return station.output().contains(QStringLiteral("headless:")); }, 15000),
                 qPrintable(station.errorOutput()));
        const ProgramRun::Result refused = run.command({QStringLiteral("orders"), QStringLiteral("--hires")});
        // The station is ended before the results are compared, so a failing comparison never
        // leaves it running.
        station.process().terminate();
        QVERIFY(station.waitForEnd(20000));
        // Exit code 3, with a pointer to --dry-run on the error stream.
        QCOMPARE(refused.exitCode, 3);
        QVERIFY(refused.err.contains(QStringLiteral("use --dry-run")));
    }
    // ... and serves the orders when it does not.
    const ProgramRun::Result real = run.command({QStringLiteral("orders"), QStringLiteral("--hires")}, 60000);
    QVERIFY2(real.exitCode == 0, qPrintable(real.out + real.err));
    // With the station gone, the real run delivers only order 77; order 90 stays unfound, as the
    // dry run showed.
    QVERIFY(real.out.contains(QStringLiteral("1 delivered")));
    QCOMPARE(fService->timesReceived(QStringLiteral("IMG_0077.jpg")), 1);
    QCOMPARE(fService->timesReceived(QStringLiteral("DEEP_0090.jpg")), 0);
    // Asking for both kinds in one run ends with exit code 2.
    QCOMPARE(run.command({QStringLiteral("orders"), QStringLiteral("--hires"), QStringLiteral("--downloads")}).exitCode, 2);
}

ARDO_TEST_MAIN(TestOrderFulfilment)
#include "tst_OrderFulfilment.moc"
