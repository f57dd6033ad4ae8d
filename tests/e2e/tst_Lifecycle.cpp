// The life of the station as processes: one station per user (a second
// launch hands over and ends with status 3, a killed station's lock does not
// block the next), the relaunch (daily, on demand) that really starts the
// program again with its arguments, and
// the crash agent's standby that brings a killed station back. (The relaunch
// after an upload time-out is in tst_Relaunch: the stand-in never answers
// slowly enough to outlast the request's own idle time-out.)

#include "support/EventFolder.h"
#include "support/ProgramRun.h"
#include "support/StationRuns.h"
#include "support/TestMain.h"

#include "log/ZALogFileManager.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace {
constexpr int kWaitMs = 30000;

QString lockFile(const ProgramRun &run)
{
    return run.home() + QStringLiteral("/Library/Caches/com.zanthera.Ardo-VeriDevuzare/instance.lock");
}

// The process that holds the station's lock (0: none).
qint64 lockHolder(const ProgramRun &run)
{
    QFile file(lockFile(run));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
}

// Running, and not a zombie waiting for a parent that is not us.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.size() > end + 2 && text.at(end + 2) != 'Z' && text.at(end + 2) != 'X';
}

QStringList commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments = QString::fromUtf8(file.readAll()).split(QLatin1Char('\0'));
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

// A new station (not `previous`) holds the lock and runs.
qint64 waitForNewStation(const ProgramRun &run, qint64 previous)
{
    qint64 pid = 0;
    const bool found = QTest::qWaitFor([&] {
        pid = lockHolder(run);
        return pid != previous && isRunning(pid);
    }, kWaitMs);
    return found ? pid : 0;
}

bool stop(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    return QTest::qWaitFor([pid] { return !isRunning(pid); }, kWaitMs);
}

QString dayLog(const ProgramRun &run)
{
    return QString::fromUtf8(EventFolder::read(run.home() + QStringLiteral("/Library/Logs/Ardo/")
                                               + ZALogFileManager::logFileName(QStringLiteral("ardo-veridevuzare"),
                                                                               QDateTime::currentDateTime())));
}
} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void secondLaunchHandsOverAndEnds();
    void killedStationsLockDoesNotBlock();
    void relaunchStartsTheProgramAgain();
    void crashAgentStandbyBringsAKilledStationBack();

private:
    std::unique_ptr<ProgramRun> prepare();

    StationRuns fRuns;
    QList<qint64> fStations; // started by the program itself: stopped after each test
};

void TestLifecycle::initTestCase()
{
    QString error;
    QVERIFY2(fRuns.start(&error), qPrintable(error));
}

void TestLifecycle::cleanup()
{
    for (qint64 pid : std::as_const(fStations))
        stop(pid);
    fStations.clear();
}

std::unique_ptr<ProgramRun> TestLifecycle::prepare()
{
    const auto event = fRuns.makeEvent({});
    return event ? fRuns.prepareRun(*event, {{QStringLiteral("prefAutoStartUploadAtStartup"), false}}) : nullptr;
}

void TestLifecycle::secondLaunchHandsOverAndEnds()
{
    auto first = prepare();
    QVERIFY(first);
    first->start({});
    QVERIFY(QTest::qWaitFor([&] { return first->output().contains(QStringLiteral("headless: source")); }, kWaitMs));
    const qint64 firstPid = first->process().processId();

    const ProgramRun::Result second = first->command({QStringLiteral("--headless"), QStringLiteral("--start-now")});
    QCOMPARE(second.exitCode, 3);
    QVERIFY2(second.err.contains(QStringLiteral("another instance is already running (pid %1); it was asked to come forward").arg(firstPid)),
             qPrintable(second.err));
    QVERIFY(QTest::qWaitFor([&] { return first->output().contains(QStringLiteral("another launch asked for this station")); }, kWaitMs));
    // The second launch took nothing over.
    QCOMPARE(lockHolder(*first), firstPid);

    first->process().terminate();
    QVERIFY(first->waitForEnd(kWaitMs));
    QCOMPARE(first->process().exitCode(), 128 + SIGTERM);
}

void TestLifecycle::killedStationsLockDoesNotBlock()
{
    auto run = prepare();
    QVERIFY(run);
    run->start({});
    QVERIFY(QTest::qWaitFor([&] { return run->output().contains(QStringLiteral("headless: source")); }, kWaitMs));
    run->process().kill(); // no quit: the lock and the socket stay behind
    QVERIFY(run->waitForEnd(kWaitMs));
    QVERIFY(QFile::exists(lockFile(*run)));

    run->start({});
    QVERIFY2(QTest::qWaitFor([&] { return run->output().contains(QStringLiteral("headless: source")); }, kWaitMs),
             qPrintable(run->errorOutput()));
    QCOMPARE(lockHolder(*run), run->process().processId());
    // And it is reachable again: a further launch hands over to it.
    QCOMPARE(run->command({QStringLiteral("--headless")}).exitCode, 3);
    run->process().terminate();
    QVERIFY(run->waitForEnd(kWaitMs));
}

void TestLifecycle::relaunchStartsTheProgramAgain()
{
    const QDateTime due = QDateTime::currentDateTime().addSecs(5);
    if (due.date() != QDate::currentDate())
        QSKIP("the relaunch time would fall on the next day");
    auto run = prepare();
    QVERIFY(run);
    const ProgramRun::Result nobody = run->command({QStringLiteral("relaunch")});
    QCOMPARE(nobody.exitCode, 1);
    QCOMPARE(nobody.err.trimmed(), QStringLiteral("ardo-veridevuzare relaunch: no station runs for this user"));
    run->setEnvironmentVariable(QStringLiteral("ARDO_DAILY_RELAUNCH_AT"), due.toString(QStringLiteral("HH:mm:ss")));
    run->start({QStringLiteral("--start-now")}, true);
    const qint64 first = run->process().processId();

    // The daily relaunch: the orderly quit, then the same program with the
    // same arguments, once the first process is gone.
    QVERIFY2(run->waitForEnd(kWaitMs), qPrintable(run->output()));
    QCOMPARE(run->process().exitCode(), 0);
    const qint64 second = waitForNewStation(*run, first);
    QVERIFY2(second, qPrintable(run->output() + run->errorOutput()));
    fStations << second;
    const QStringList sameCommand{ProgramRun::program(), "--headless", "--start-now"};
    QCOMPARE(commandLine(second), sameCommand);
    QVERIFY(QTest::qWaitFor([&] { return run->output().count(QStringLiteral("headless: source")) == 2; }, kWaitMs));
    QVERIFY(run->output().contains(QStringLiteral("relaunching: the station starts again once this process has ended")));
    QVERIFY(dayLog(*run).contains(QStringLiteral("performDailyAutoRelaunch:")));

    // On demand, from the command line.
    const ProgramRun::Result asked = run->command({QStringLiteral("relaunch")});
    QCOMPARE(asked.exitCode, 0);
    QCOMPARE(asked.out.trimmed(), QStringLiteral("the station (pid %1) quits in order and starts again").arg(second));
    const qint64 third = waitForNewStation(*run, second);
    QVERIFY2(third, qPrintable(run->output()));
    fStations << third;
    QVERIFY(QTest::qWaitFor([&] { return !isRunning(second); }, kWaitMs));
    QCOMPARE(commandLine(third), sameCommand);
}

void TestLifecycle::crashAgentStandbyBringsAKilledStationBack()
{
    auto station = prepare();
    QVERIFY(station);
    station->start({}, true);
    QVERIFY(QTest::qWaitFor([&] { return station->output().contains(QStringLiteral("headless: source")); }, kWaitMs));
    const qint64 first = station->process().processId();

    // What the agent's unit runs while the station is up: it stands by.
    const QString agent = station->home() + QStringLiteral("/Library/LaunchAgents/com.zanthera.ardo-veridevuzare.crashagent.plist");
    ProgramRun standby(station->home(), fRuns.bundle(), QStringLiteral("standby"));
    standby.shareBusWith(*station);
    standby.start({agent, QStringLiteral("-fromcrashagent")});
    QVERIFY(QTest::qWaitFor([&] { return standby.errorOutput().contains(QStringLiteral("standing by while the station (process %1) runs").arg(first)); }, kWaitMs));
    QCOMPARE(lockHolder(*station), first);

    station->process().kill();
    QVERIFY(station->waitForEnd(kWaitMs));
    const qint64 second = waitForNewStation(*station, first);
    QVERIFY2(second, qPrintable(standby.errorOutput()));
    fStations << second;
    QCOMPARE(commandLine(second), QStringList({ProgramRun::program(), "--headless", agent, "-fromcrashagent"}));
    QVERIFY(QTest::qWaitFor([&] { return dayLog(*station).contains(QStringLiteral("need to handle pathtocrashagentplist...")); }, kWaitMs));
    QVERIFY(dayLog(*station).contains(QStringLiteral("GOT RElaunched from crashagent.....")));
    QVERIFY(QTest::qWaitFor([&] { return standby.errorOutput().contains(QStringLiteral("standing by while the station (process %1) runs").arg(second)); }, kWaitMs));

    // Removing the agent ends the standby; the station it started runs on.
    standby.process().terminate();
    QVERIFY(standby.waitForEnd(kWaitMs));
    QCOMPARE(standby.process().exitCode(), 0);
    QVERIFY(isRunning(second));
}

ARDO_TEST_MAIN(TestLifecycle)
#include "tst_Lifecycle.moc"
