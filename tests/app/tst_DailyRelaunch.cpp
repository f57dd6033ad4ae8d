// The daily relaunch falls on the next 06:27 of the local calendar: today's
// while it is ahead, else tomorrow's, also across a daylight-saving change
// (where a day has 23 or 25 hours), and it runs when its time comes.

#include "support/TestMain.h"

#include "app/DailyRelaunch.h"

#include <QTimeZone>

class TestDailyRelaunch : public QObject
{
    Q_OBJECT
private slots:
    void nextRelaunchDate_data();
    void nextRelaunchDate();
    void relaunchRunsWhenItsTimeComes();
};

// Each row gives the current time, the expected relaunch and the real seconds between them; on the
// changeover nights those seconds differ from the wall-clock difference.
void TestDailyRelaunch::nextRelaunchDate_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("now");       // local time of the zone
    QTest::addColumn<QDateTime>("expected");  // local time of the zone
    QTest::addColumn<qint64>("secondsAhead"); // as the clock runs
    // Every time is built in the Berlin zone, so secsTo counts elapsed seconds and takes the hour
    // gained or lost into account.
    const auto at = [](int y, int mo, int d, int h, int mi, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Europe/Berlin"));
    };
    QTest::newRow("06:00: today's") << "Europe/Berlin" << at(2024, 6, 10, 6, 0) << at(2024, 6, 10, 6, 27) << qint64(27 * 60);
    QTest::newRow("06:30: tomorrow's") << "Europe/Berlin" << at(2024, 6, 10, 6, 30) << at(2024, 6, 11, 6, 27)
                                       << qint64(23 * 3600 + 57 * 60);
    // At exactly 06:27 today's time is no longer ahead, so tomorrow's is chosen, a full 24 hours
    // later.
    QTest::newRow("06:27 sharp: tomorrow's") << "Europe/Berlin" << at(2024, 6, 10, 6, 27) << at(2024, 6, 11, 6, 27)
                                             << qint64(24 * 3600);
    QTest::newRow("end of a month") << "Europe/Berlin" << at(2024, 6, 30, 23, 0) << at(2024, 7, 1, 6, 27)
                                    << qint64(7 * 3600 + 27 * 60);
    // 23:00 to 06:27 is 7 h 27 min on the wall clock; the hour skipped going forward leaves 6 h 27
    // min, and the hour repeated going back gives 8 h 27 min.
    QTest::newRow("the night the clocks go forward") << "Europe/Berlin" << at(2024, 3, 30, 23, 0)
                                                     << at(2024, 3, 31, 6, 27) << qint64(6 * 3600 + 27 * 60);
    QTest::newRow("the night the clocks go back") << "Europe/Berlin" << at(2024, 10, 26, 23, 0)
                                                  << at(2024, 10, 27, 6, 27) << qint64(8 * 3600 + 27 * 60);
    // 07:00 to 06:27 the next day is 23 h 27 min on the wall clock, less the skipped hour: 22 h 27
    // min.
    QTest::newRow("a day of 23 hours, after 06:27") << "Europe/Berlin" << at(2024, 3, 30, 7, 0)
                                                     << at(2024, 3, 31, 6, 27) << qint64(22 * 3600 + 27 * 60);
}

void TestDailyRelaunch::nextRelaunchDate()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    QFETCH(qint64, secondsAhead);
    const QDateTime next = DailyRelaunch::nextRelaunchDate(now);
    QCOMPARE(next, expected);
    QCOMPARE(next.time(), QTime(6, 27));
    // This compares instants rather than wall-clock readings, so it is the check that catches a
    // result off by an hour on a changeover night.
    QCOMPARE(now.secsTo(next), secondsAhead);
}

void TestDailyRelaunch::relaunchRunsWhenItsTimeComes()
{
    // The override holds only a time of day, so a due time past midnight would fall on the next
    // day, outside the wait; the test is skipped then.
    const QDateTime due = QDateTime::currentDateTime().addSecs(2);
    if (due.date() != QDate::currentDate())
        QSKIP("the time would fall on the next day");
    qputenv(DailyRelaunch::kTimeVariable, due.toString(QStringLiteral("HH:mm:ss")).toUtf8());
    DailyRelaunch relaunch;
    int runs = 0;
    relaunch.performDailyAutoRelaunch([&runs] { ++runs; });
    // Compared to the second: the variable carries no milliseconds, so the due time goes through
    // the same HH:mm:ss round trip.
    QCOMPARE(relaunch.scheduledFor().time(), QTime::fromString(due.toString(QStringLiteral("HH:mm:ss"))));
    // Waits up to 10 s for the callback, then checks that it did not run before its scheduled
    // time.
    QVERIFY(QTest::qWaitFor([&runs] { return runs > 0; }, 10000));
    QVERIFY(QDateTime::currentDateTime() >= relaunch.scheduledFor());
    // Another 300 ms shows that no second run follows the first.
    QTest::qWait(300);
    QCOMPARE(runs, 1); // one relaunch a launch

    // An unreadable value falls back to 06:27; the variable is then unset so later tests see the
    // default.
    qputenv(DailyRelaunch::kTimeVariable, "half past six");
    QCOMPARE(DailyRelaunch::relaunchTime(), QTime(6, 27));
    qunsetenv(DailyRelaunch::kTimeVariable);
}

ARDO_TEST_MAIN(TestDailyRelaunch)
#include "tst_DailyRelaunch.moc"
