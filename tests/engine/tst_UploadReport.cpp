// The event report: what each picture counts as, from its ledger lines and
// from whether it lies in the source folder now; the throughput; and the
// period the report covers.

#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPictures.h"

#include "app/ReportCommand.h"
#include "engine/UploadReport.h"

#include <QDir>
#include <QTemporaryDir>

namespace {
// Builds one ledger entry as a JSON object. Size is fixed at 1000 and bodyBytes at 1200, so
// callers vary only the time, item, outcome, duration and HTTP code.
QJsonObject line(const QString &root, const QString &item, const QString &outcome, const QDateTime &when,
                 qint64 durationMs = 1000, int http = 200)
{
    return QJsonObject{{QStringLiteral("time"), UploadLedger::timeText(when)},
                       {QStringLiteral("item"), item},
                       {QStringLiteral("root"), root},
                       {QStringLiteral("outcome"), outcome},
                       {QStringLiteral("http"), http},
                       {QStringLiteral("size"), 1000},
                       {QStringLiteral("bodyBytes"), 1200},
                       {QStringLiteral("durationMs"), durationMs}};
}
} // namespace

class TestUploadReport : public QObject
{
    Q_OBJECT
private slots:
    void pictureState_data();
    void pictureState();
    void throughputOverTheActivePeriod();
    void period_data();
    void period();
};

// Each row gives a picture's outcomes and whether its file lies in the source folder now. The
// file's presence can overrule the ledger: a "mirror" line with the file still present counts as
// waiting, and a "retry" with the file gone counts as gone.
void TestUploadReport::pictureState_data()
{
    QTest::addColumn<QStringList>("outcomes"); // the picture's ledger lines, oldest first
    QTest::addColumn<bool>("inSource");
    QTest::addColumn<QString>("state");
    QTest::newRow("never sent") << QStringList() << true << "never-sent";
    QTest::newRow("uploaded") << QStringList{"mirror"} << false << "uploaded";
    QTest::newRow("uploaded after a retry") << QStringList{"retry", "mirror"} << false << "uploaded";
    QTest::newRow("uploaded, stuck in the source") << QStringList{"uploaded-not-moved"} << true << "uploaded-not-moved";
    QTest::newRow("uploaded, moved later by a pass") << QStringList{"uploaded-not-moved"} << false << "uploaded";
    QTest::newRow("refused") << QStringList{"problem-folder"} << false << "refused";
    QTest::newRow("refused, stuck in the source") << QStringList{"refused-not-moved"} << true << "refused-not-moved";
    QTest::newRow("waiting for another try") << QStringList{"retry", "retry"} << true << "waiting";
    QTest::newRow("the ledger says mirror, yet it lies in the source") << QStringList{"mirror"} << true << "waiting";
    QTest::newRow("failed, then taken away by hand") << QStringList{"retry"} << false << "gone";
}

void TestUploadReport::pictureState()
{
    QFETCH(QStringList, outcomes);
    QFETCH(bool, inSource);
    QFETCH(QString, state);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Upload"));
    QVERIFY(QDir().mkpath(source));
    // The picture is written under the source only for rows that need it; the ledger's item path
    // is relative to that root.
    if (inSource)
        TestFiles::write(source + QStringLiteral("/Smith/a.jpg"), TestPictures::plainJpeg());
    UploadLedger::Reading reading;
    // Entries start ten minutes back and step 60 s apart through the assignment inside the call,
    // so they stay oldest first and earlier than now.
    QDateTime when = QDateTime::currentDateTime().addSecs(-600);
    for (const QString &outcome : outcomes)
        reading.entries << line(source, QStringLiteral("/Smith/a.jpg"), outcome, when = when.addSecs(60));

    const UploadReport::Summary summary = UploadReport::make(reading, source, QDateTime(), QDateTime::currentDateTime());

    QCOMPARE(summary.items.size(), 1);
    QCOMPARE(UploadReport::stateName(summary.items.first().state), state);
    // attempts counts every ledger line for the picture, retries included.
    QCOMPARE(summary.items.first().attempts, int(outcomes.size()));
    QCOMPARE(summary.total, 1);
    QCOMPARE(summary.inSource, inSource ? 1 : 0);
    QCOMPARE(summary.retries, int(outcomes.count(QStringLiteral("retry"))));
    // Every picture is counted once: gone up, refused, gone, or in the source.
    QCOMPARE(summary.uploaded - summary.uploadedNotMoved + summary.refused - summary.refusedNotMoved
                 + summary.gone + summary.inSource,
             summary.total);
}

// The active period runs from the first exchange's start to the last line. The first line sits at
// 10 s with a 10000 ms duration, so it began at 0 s, and the last is at 3600 s, so hours is 1.0.
// Two pictures uploaded give 2 per hour. Two mirror lines of size 1000 give 2000 bytes per hour.
// bytesSent sums bodyBytes over all three lines: 3 × 1200 = 3600.
void TestUploadReport::throughputOverTheActivePeriod()
{
    QTemporaryDir dir;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-7200);
    UploadLedger::Reading reading;
    // The first exchange began 10 s before its line; the last ended an hour later.
    reading.entries << line(dir.path(), QStringLiteral("/a.jpg"), QStringLiteral("mirror"), start.addSecs(10), 10000)
                    << line(dir.path(), QStringLiteral("/b.jpg"), QStringLiteral("retry"), start.addSecs(1800), 1000, 503)
                    << line(dir.path(), QStringLiteral("/b.jpg"), QStringLiteral("mirror"), start.addSecs(3600));
    const UploadReport::Summary summary = UploadReport::make(reading, dir.path(), QDateTime(), QDateTime::currentDateTime());
    QCOMPARE(summary.hours, 1.0);
    QCOMPARE(summary.picturesPerHour, 2.0);
    QCOMPARE(summary.bytesPerHour, 2000.0);
    QCOMPARE(summary.bytesSent, qint64(3600));
    QCOMPARE(summary.uploaded, 2);
    QCOMPARE(summary.retries, 1);
}

// The default period starts at 03:00: at 02:59 it is the previous day's 03:00, and at 03:00 it is
// that same day's. A bare date begins at its midnight. Text that is not a date, or a day that does
// not exist, is refused.
void TestUploadReport::period_data()
{
    QTest::addColumn<QString>("since"); // empty: the default at `now`
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected"); // invalid: refused
    const QDateTime now(QDate(2026, 12, 6), QTime(2, 59));
    QTest::newRow("default at 02:59: the day before's 03:00") << "" << now << QDateTime(QDate(2026, 12, 5), QTime(3, 0));
    QTest::newRow("default at 03:00: today's 03:00") << "" << QDateTime(QDate(2026, 12, 6), QTime(3, 0))
                                                     << QDateTime(QDate(2026, 12, 6), QTime(3, 0));
    QTest::newRow("a date: from its midnight") << "2026-12-01" << now << QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    QTest::newRow("date and time") << "2026-12-01 14:30" << now << QDateTime(QDate(2026, 12, 1), QTime(14, 30));
    QTest::newRow("ISO form with seconds") << "2026-12-01T14:30:15" << now << QDateTime(QDate(2026, 12, 1), QTime(14, 30, 15));
    QTest::newRow("no date") << "yesterday" << now << QDateTime();
    QTest::newRow("no such day") << "2026-02-30" << now << QDateTime();
}

void TestUploadReport::period()
{
    QFETCH(QString, since);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    // An empty since value exercises startOfLogDay instead of parseSince.
    if (since.isEmpty()) {
        QCOMPARE(ReportCommand::startOfLogDay(now), expected);
        return;
    }
    const std::optional<QDateTime> parsed = ReportCommand::parseSince(since);
    // An invalid expected value means parseSince must return no value.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

ARDO_TEST_MAIN(TestUploadReport)
#include "tst_UploadReport.moc"
