// The upload ledger as the running cycle writes it: one line per ended
// exchange, with the digest of the bytes the service really received, the
// variant and address, the answer, and where the picture went (mirror,
// problem folder, another try, or uploaded but stuck in the source folder);
// and the event report made from it adds up.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "engine/UploadReport.h"
#include "log/UploadLedger.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {
// Keeps, in ledger order, the lines whose item equals the given path; returns an empty list if
// there are none.
QList<QJsonObject> linesFor(const QList<QJsonObject> &lines, const QString &item)
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : lines)
        if (line.value(QStringLiteral("item")).toString() == item)
            found << line;
    return found;
}
} // namespace

class TestLedgerRecording : public QObject
{
    Q_OBJECT
private slots:
    void everyExchangeLeavesOneTrueLine();
    void noLedgerWhenTurnedOff();

private:
    QTemporaryDir fDir;
};

void TestLedgerRecording::everyExchangeLeavesOneTrueLine()
{
    StandInService service(fDir.filePath(QStringLiteral("standin")));
    const QByteArray rules = R"([
        {"file": "REFUSED_*", "http": 403, "status": "FAIL", "message": "Invalid code"},
        {"file": "BUSY_*", "http": 503, "times": 1}
    ])";
    QVERIFY2(service.start(rules), qPrintable(service.error()));
    QString error;
    QVERIFY2(StandInService::useBundleFor(service.port(), fDir.filePath(QStringLiteral("Test.bundle")), &error), qPrintable(error));
    EventFolder event(fDir.filePath(QStringLiteral("event")));
    QVERIFY(event.create());
    int index = 0;
    const QStringList pictures{QStringLiteral("Smith/OK_1.jpg"), QStringLiteral("Smith/REFUSED_2.jpg"),
                               QStringLiteral("Smith/BUSY_3.jpg"), QStringLiteral("Jones/CLIP_4.mov.jpg"),
                               QStringLiteral("Jones/STUCK_5.jpg")};
    QVERIFY2(event.addPictures(pictures, index), qPrintable(event.error()));
    // The companion movie of CLIP_4.mov.jpg, 200 KiB of filler, which makes that picture go out as
    // the two-file video variant.
    QVERIFY(event.writeFile(event.sourcePath(QStringLiteral("Jones/CLIP_4.mov")), QByteArray(200 * 1024, 'm')));
    // A name the services refuse never reaches them, yet the ledger says where it went.
    QVERIFY(event.addPictures({QStringLiteral("Smith/BAD+6.jpg")}, index));
    // A folder stands where the mirror copy of STUCK_5.jpg would go.
    QVERIFY(QDir().mkpath(event.mirrorPath(QStringLiteral("Jones/STUCK_5.jpg"))));
    QHash<QString, QByteArray> sha;
    QHash<QString, qint64> sizes;
    // Digests and sizes are keyed the way the ledger names items, with a leading slash; BAD+6 is
    // not in the list because it is never sent.
    for (const QString &picture : pictures) {
        sha.insert(QLatin1Char('/') + picture, EventFolder::sha256Hex(event.sourcePath(picture)));
        sizes.insert(QLatin1Char('/') + picture, QFileInfo(event.sourcePath(picture)).size());
    }

    // One second back, so that lines written in the same second still count as written since this
    // time.
    const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
    CycleHarness harness;
    CycleHarness::usePreferences(CycleHarness::eventPreferences(event));
    harness.launch()->startNow();
    // Six exchanges are expected: OK, REFUSED, two for BUSY, CLIP and STUCK; the bad name leaves a
    // ledger line but is not an outcome.
    QTRY_VERIFY2_WITH_TIMEOUT(harness.idleEndings() >= 1 && harness.outcomes() >= 6,
                              qPrintable(harness.transcript().right(2000)), 60000);
    harness.quit();

    UploadLedger::Reading reading = UploadLedger::standard().read(since);
    QCOMPARE(reading.skipped, 0);
    const QList<QJsonObject> badName = linesFor(reading.entries, QStringLiteral("/Smith/BAD+6.jpg"));
    QCOMPARE(badName.size(), 1);
    QCOMPARE(badName.first().value(QStringLiteral("outcome")).toString(), QStringLiteral("problem-folder"));
    QCOMPARE(badName.first().value(QStringLiteral("note")).toString(), QStringLiteral("the services refuse its name: not sent"));
    QVERIFY(QFileInfo::exists(badName.first().value(QStringLiteral("destination")).toString()));
    // A copy with all seven lines is kept for the report; the checks that follow use only the six
    // exchange lines.
    const UploadLedger::Reading all = reading;
    reading.entries.removeOne(badName.first());
    QCOMPARE(reading.entries.size(), harness.outcomes());
    // There is one ledger line for each request the service logged.
    QCOMPARE(reading.entries.size(), service.journal().size());

    // What the ledger says was sent is what the service received.
    QHash<QString, QJsonObject> received;
    // Maps each imgfile part's name to its request; the second BUSY_3 request replaces the first,
    // so both BUSY lines are compared with the later one.
    for (const QJsonObject &request : service.journal())
        for (const QJsonValue &part : request.value(QStringLiteral("files")).toArray())
            if (part.toObject().value(QStringLiteral("field")).toString() == QLatin1String("imgfile"))
                received.insert(part.toObject().value(QStringLiteral("name")).toString(), request);
    for (const QJsonObject &line : reading.entries) {
        const QString item = line.value(QStringLiteral("item")).toString();
        // The digest and size must match the source picture, measured before the cycle moved it.
        QCOMPARE(line.value(QStringLiteral("sha256")).toString().toLatin1(), sha.value(item));
        QCOMPARE(line.value(QStringLiteral("size")).toInteger(), sizes.value(item));
        const QJsonObject request = received.value(QFileInfo(item).fileName());
        QCOMPARE(line.value(QStringLiteral("bodyBytes")).toInteger(), request.value(QStringLiteral("body_bytes")).toInteger());
        QCOMPARE(line.value(QStringLiteral("variant")).toString(), request.value(QStringLiteral("variant")).toString());
        QVERIFY(line.value(QStringLiteral("address")).toString().startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(service.port())));
        // No line keeps the form fields, and the text gala123 appears nowhere in a line.
        QVERIFY(!line.contains(QStringLiteral("fields")) && !QJsonDocument(line).toJson().contains("gala123"));
    }

    const QList<QJsonObject> ok = linesFor(reading.entries, QStringLiteral("/Smith/OK_1.jpg"));
    QCOMPARE(ok.size(), 1);
    QCOMPARE(ok.first().value(QStringLiteral("outcome")).toString(), QStringLiteral("mirror"));
    QCOMPARE(ok.first().value(QStringLiteral("destination")).toString(), event.mirrorPath(QStringLiteral("Smith/OK_1.jpg")));
    // The mirror copy holds the same bytes as the source picture did.
    QCOMPARE(EventFolder::sha256Hex(event.mirrorPath(QStringLiteral("Smith/OK_1.jpg"))), sha.value(QStringLiteral("/Smith/OK_1.jpg")));
    QCOMPARE(ok.first().value(QStringLiteral("http")).toInt(), 200);

    const QList<QJsonObject> refused = linesFor(reading.entries, QStringLiteral("/Smith/REFUSED_2.jpg"));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().value(QStringLiteral("outcome")).toString(), QStringLiteral("problem-folder"));
    QCOMPARE(refused.first().value(QStringLiteral("http")).toInt(), 403);
    QCOMPARE(refused.first().value(QStringLiteral("message")).toString(), QStringLiteral("Invalid code"));
    QVERIFY(QFileInfo::exists(refused.first().value(QStringLiteral("destination")).toString()));

    const QList<QJsonObject> busy = linesFor(reading.entries, QStringLiteral("/Smith/BUSY_3.jpg"));
    // The 503 leaves a retry line, and the second try ends in the mirror.
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy.at(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("retry"));
    QCOMPARE(busy.at(0).value(QStringLiteral("http")).toInt(), 503);
    QCOMPARE(busy.at(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("mirror"));

    const QList<QJsonObject> clip = linesFor(reading.entries, QStringLiteral("/Jones/CLIP_4.mov.jpg"));
    QCOMPARE(clip.first().value(QStringLiteral("variant")).toString(), QStringLiteral("fq5-video"));
    // The video variant's exchange lists two files.
    QCOMPARE(clip.first().value(QStringLiteral("files")).toArray().size(), 2);

    const QList<QJsonObject> stuck = linesFor(reading.entries, QStringLiteral("/Jones/STUCK_5.jpg"));
    QCOMPARE(stuck.size(), 1);
    // The service took STUCK_5, but the folder at its mirror path blocks the move, so the line
    // points back to the source path.
    QCOMPARE(stuck.first().value(QStringLiteral("outcome")).toString(), QStringLiteral("uploaded-not-moved"));
    QCOMPARE(stuck.first().value(QStringLiteral("destination")).toString(), event.sourcePath(QStringLiteral("Jones/STUCK_5.jpg")));

    // Over the six pictures, uploaded counts OK, BUSY, CLIP and STUCK; refused counts the 403 and
    // the bad name; inSource is the stuck picture still in the source folder.
    const UploadReport::Summary report = UploadReport::make(all, event.source(), since, QDateTime::currentDateTime());
    QCOMPARE(report.total, 6);
    QCOMPARE(report.uploaded, 4);
    QCOMPARE(report.uploadedNotMoved, 1);
    QCOMPARE(report.refused, 2);
    // A service refusal reason joins the HTTP code, status and message; the bad name's reason is
    // its ledger note.
    QCOMPARE(report.refusalReasons.value(QStringLiteral("HTTP 403 FAIL Invalid code")), 1);
    QCOMPARE(report.refusalReasons.value(QStringLiteral("the services refuse its name: not sent")), 1);
    QCOMPARE(report.retries, 1);
    QCOMPARE(report.inSource, 1);
    QCOMPARE(report.waiting + report.neverSent + report.gone, 0);
    // The 403 exchange and the first BUSY exchange also carried bodies without ending in an
    // upload, and more bytes count as sent than as uploaded.
    QVERIFY(report.bytesSent > report.bytesUploaded);
}

void TestLedgerRecording::noLedgerWhenTurnedOff()
{
    StandInService service(fDir.filePath(QStringLiteral("standin2")));
    QVERIFY2(service.start(), qPrintable(service.error()));
    QString error;
    QVERIFY2(StandInService::useBundleFor(service.port(), fDir.filePath(QStringLiteral("Test2.bundle")), &error), qPrintable(error));
    EventFolder event(fDir.filePath(QStringLiteral("event2")));
    QVERIFY(event.create());
    int index = 10;
    QVERIFY(event.addPictures({QStringLiteral("Smith/QUIET_1.jpg")}, index));
    // Taken after the first test's cycle, so that test's ledger lines fall before this time and
    // are not read here.
    const QDateTime since = QDateTime::currentDateTime();
    CycleHarness harness;
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    // Only the ledger is turned off; the picture must still reach the mirror.
    prefs.insert(QStringLiteral("prefKeepUploadLedger"), false);
    CycleHarness::usePreferences(prefs);
    harness.launch()->startNow();
    QTRY_VERIFY_WITH_TIMEOUT(harness.outcomes() >= 1, 30000);
    harness.quit();
    QVERIFY(QFileInfo::exists(event.mirrorPath(QStringLiteral("Smith/QUIET_1.jpg"))));
    QCOMPARE(UploadLedger::standard().read(since).entries.size(), 0);
}

ARDO_TEST_MAIN(TestLedgerRecording)
#include "tst_LedgerRecording.moc"
