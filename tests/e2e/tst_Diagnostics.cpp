// The station's diagnostics as an operator meets them, running the built
// program: the log goes into the day's file while the console keeps its
// status lines; a log folder that cannot take the log leaves the station
// uploading; the report still adds up after the program was killed in the
// middle of an upload (and a ledger line was torn); empty source folders go
// at quit and on demand, the client folders staying.

#include "support/EventFolder.h"
#include "support/ProgramRun.h"
#include "support/StationRuns.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "log/ZALogFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>

namespace {
// Builds the log folder path inside the run's own home folder, so each run's logs stay apart;
// dayLog and the broken-log setups both start from this path.
QString logFolder(const ProgramRun &run)
{
    return run.home() + QStringLiteral("/Library/Logs/Ardo");
}

// Asks ZALogFileManager for the file name from the current time at the moment of the call, so the
// test names the same file the program uses on that day.
QString dayLog(const ProgramRun &run)
{
    return logFolder(run) + QLatin1Char('/')
         + ZALogFileManager::logFileName(QStringLiteral("ardo-veridevuzare"), QDateTime::currentDateTime());
}

// Counts lines that contain the needle, not occurrences. For example, "a x\nb\nx x" with needle
// "x" gives 2, because the third line counts once although it holds two matches.
int countLines(const QString &text, const QString &needle)
{
    int count = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        count += line.contains(needle) ? 1 : 0;
    return count;
}

// The early --since date keeps every ledger entry in range. A nonzero exit is only logged here.
// Output that does not parse gives an empty object whose values read as 0, so the caller's
// QCOMPAREs report the failure.
QJsonObject reportJson(const ProgramRun &run)
{
    const ProgramRun::Result result = run.command({QStringLiteral("report"), QStringLiteral("--json"),
                                                   QStringLiteral("--since"), QStringLiteral("2000-01-01")});
    if (result.exitCode != 0)
        qWarning().noquote() << "report failed:" << result.err;
    return QJsonDocument::fromJson(result.out.toUtf8()).object();
}
} // namespace

// All slots share one StationRuns fixture, started once. Because cleanup resets the service rules
// after every slot, a delay rule set in one slot never reaches the next.
class TestDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void consoleKeepsStatusLinesWhileTheLogGoesToItsFile();
    void brokenLogLeavesTheStationUploading_data();
    void brokenLogLeavesTheStationUploading();
    void reportAddsUpAfterAKillMidExchange();
    void emptySourceFoldersGoAtQuitAndOnDemand();

private:
    std::unique_ptr<EventFolder> makeEvent(const QStringList &pictures) { return fRuns.makeEvent(pictures); }
    std::unique_ptr<ProgramRun> prepareRun(const EventFolder &event, const QVariantMap &preferences = {});

    // Holds the service and the station folder for the whole test case; each slot makes its own
    // event and run from it.
    StationRuns fRuns;
};

void TestDiagnostics::initTestCase()
{
    QString error;
    // A failure here stops QtTest from running any slot, since nothing can run without the
    // service.
    QVERIFY2(fRuns.start(&error), qPrintable(error));
}

void TestDiagnostics::cleanup()
{
    // QtTest calls cleanup even after a failed slot, so an empty rule list is restored whichever
    // way the slot ended.
    QVERIFY(fRuns.service().setRules("[]"));
}

std::unique_ptr<ProgramRun> TestDiagnostics::prepareRun(const EventFolder &event, const QVariantMap &preferences)
{
    // Both retry waits are set to one second, so a failed upload or a 5xx answer is retried well
    // inside the 45 s waits. The caller's preferences are inserted afterwards and replace these
    // values on equal keys.
    QVariantMap prefs{{QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 1.0},
                      {QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs"), 1.0}};
    prefs.insert(preferences);
    return fRuns.prepareRun(event, prefs);
}

void TestDiagnostics::consoleKeepsStatusLinesWhileTheLogGoesToItsFile()
{
    const auto event = makeEvent({QStringLiteral("Smith/LOG_0001.jpg")});
    QVERIFY(event);
    const auto run = prepareRun(*event);
    QVERIFY(run);
    // With --until-idle the program quits by itself once there is nothing left to upload;
    // waitForEnd then allows it 45 s.
    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    QVERIFY2(run->waitForEnd(45000), qPrintable(run->output()));
    QCOMPARE(run->process().exitCode(), 0);

    const QString console = run->output();
    // The console must name exactly the path that dayLog computes, so the test and the program
    // agree on the daily file name.
    QVERIFY2(console.contains(QStringLiteral("log: ") + dayLog(*run)), qPrintable(console));
    QVERIFY2(console.contains(QStringLiteral("quitting: nothing left in the source folder")), qPrintable(console));
    const QString daily = QString::fromUtf8(EventFolder::read(dayLog(*run)));
    QVERIFY(daily.contains(QString(59, QLatin1Char('=')) + QLatin1Char('\n')));
    QVERIFY(daily.contains(QStringLiteral("ardo-veridevuzare => 1.0.0")));
    QVERIFY(daily.contains(QStringLiteral("applicationWillTerminate - DONE!")));
    // With a working log, the terminate line goes only to the file. On failure, just the last 2000
    // characters of the standard error are printed.
    QVERIFY2(!run->errorOutput().contains(QStringLiteral("applicationWillTerminate")), qPrintable(run->errorOutput().right(2000)));

    // The message log lives in the station folder, not the log folder. Each entry is matched with
    // its newline, so only complete lines pass.
    const QString messageLog = QString::fromUtf8(EventFolder::read(QDir(fRuns.folder()).filePath(QStringLiteral("Ardo-VeriDevuzareLog.txt"))));
    for (const char *entry : {"] ==> applicationWillFinishLaunching\n", "] ==> applicationDidFinishLaunching\n",
                              "] ==> applicationWillTerminate - DONE!\n"})
        QVERIFY2(messageLog.contains(QLatin1String(entry)), qPrintable(messageLog));
}

void TestDiagnostics::brokenLogLeavesTheStationUploading_data()
{
    // breakage picks how the log is broken; notice is the line the standard error must carry
    // exactly once.
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("notice");
    QTest::newRow("log folder cannot be made") << "folder" << "log lines stay on the standard error";
    QTest::newRow("full disk") << "full" << "log lines go to the standard error from now on";
}

void TestDiagnostics::brokenLogLeavesTheStationUploading()
{
    QFETCH(QString, breakage);
    QFETCH(QString, notice);
    const QStringList pictures{QStringLiteral("Smith/BRK_0001.jpg"), QStringLiteral("Jones/BRK_0002.jpg")};
    const auto event = makeEvent(pictures);
    QVERIFY(event);
    const auto run = prepareRun(*event);
    QVERIFY(run);
    if (breakage == QLatin1String("folder")) {
        // A plain file at the folder's path makes creating the log folder fail.
        TestFiles::write(logFolder(*run), "a file where the log folder should be");
    } else {
        // Writes to /dev/full always fail as if the disk were full. The day's log name is linked
        // to it, so opening the log succeeds but writing does not; where the device is absent, the
        // row is skipped.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full to stand for a full disk");
        QVERIFY(QDir().mkpath(logFolder(*run)));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), dayLog(*run)));
    }
    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    QVERIFY2(run->waitForEnd(45000), qPrintable(run->output()));

    // Even with the log broken, the run must exit with 0 and mirror both pictures.
    QVERIFY2(run->process().exitCode() == 0, qPrintable(run->output()));
    for (const QString &picture : pictures)
        QVERIFY(QFileInfo::exists(event->mirrorPath(picture)));
    QVERIFY2(run->output().contains(QStringLiteral("the daily log is not used")), qPrintable(run->output()));
    const QString errors = run->errorOutput();
    // Counting by lines catches a notice that repeats once per log line rather than appearing
    // once.
    QCOMPARE(countLines(errors, notice), 1);
    // The terminate line reaching the standard error shows that log lines went there until the
    // end.
    QVERIFY(errors.contains(QStringLiteral("applicationWillTerminate - DONE!")));
}

void TestDiagnostics::reportAddsUpAfterAKillMidExchange()
{
    const QStringList pictures{QStringLiteral("Smith/KILL_0001.jpg"), QStringLiteral("Smith/KILL_0002.jpg"),
                               QStringLiteral("Jones/SLOW_0003.jpg"), QStringLiteral("Jones/KILL_0004.jpg")};
    const auto event = makeEvent(pictures);
    QVERIFY(event);
    QHash<QString, QString> sha;
    // Keys are "/" plus the relative path, the same form as the report's item paths compared
    // below.
    for (const QString &picture : pictures)
        sha.insert(QLatin1Char('/') + picture, QString::fromLatin1(EventFolder::sha256Hex(event->sourcePath(picture))));
    const auto run = prepareRun(*event);
    QVERIFY(run);
    // Only the third picture matches SLOW_*, so only its answer is held back.
    QVERIFY(fRuns.service().setRules(R"([{"file": "SLOW_*", "delay": 30}])"));

    // Killed while the third picture's upload waits for its answer.
    run->start({QStringLiteral("--start-now")});
    // Waits until the second picture is mirrored, then 1.5 s more, so the delayed third upload is
    // under way when the kill lands.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(event->mirrorPath(pictures.at(1))), 30000);
    QTest::qWait(1500);
    ::kill(pid_t(run->process().processId()), SIGKILL);
    QVERIFY(run->waitForEnd(10000));
    // What a kill in the middle of writing a ledger line leaves behind.
    const QStringList ledgers = QDir(logFolder(*run)).entryList({QStringLiteral("*_ledger_*.jsonl")}, QDir::Files);
    QCOMPARE(ledgers.size(), 1);
    QFile ledger(logFolder(*run) + QLatin1Char('/') + ledgers.first());
    QVERIFY(ledger.open(QIODevice::Append));
    // Appends an unterminated JSON fragment without a newline, which the report must skip as one
    // unreadable line.
    ledger.write("{\"time\": \"2026-12-0");
    ledger.close();

    QJsonObject report = reportJson(*run);
    // Two pictures went before the kill. The interrupted third and the untouched fourth stay in
    // the source folder and count as never sent.
    QCOMPARE(report.value(QStringLiteral("total")).toInt(), 4);
    QCOMPARE(report.value(QStringLiteral("uploaded")).toInt(), 2);
    QCOMPARE(report.value(QStringLiteral("inSource")).toInt(), 2);
    QCOMPARE(report.value(QStringLiteral("neverSent")).toInt(), 2);
    QCOMPARE(report.value(QStringLiteral("refused")).toInt(), 0);
    QCOMPARE(report.value(QStringLiteral("ledger")).toObject().value(QStringLiteral("skipped")).toInt(), 1);

    // Started again, the station finishes the event.
    QVERIFY(fRuns.service().setRules("[]"));
    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    QVERIFY2(run->waitForEnd(45000), qPrintable(run->output()));
    QCOMPARE(run->process().exitCode(), 0);

    report = reportJson(*run);
    QCOMPARE(report.value(QStringLiteral("total")).toInt(), 4);
    QCOMPARE(report.value(QStringLiteral("uploaded")).toInt(), 4);
    QCOMPARE(report.value(QStringLiteral("inSource")).toInt(), 0);
    const QJsonObject ledgerInfo = report.value(QStringLiteral("ledger")).toObject();
    // The torn fragment still counts as one skipped line after the second run, next to four
    // readable lines.
    QCOMPARE(ledgerInfo.value(QStringLiteral("skipped")).toInt(), 1);
    QCOMPARE(ledgerInfo.value(QStringLiteral("lines")).toInt(), 4);
    // The digests the ledger kept are those of the pictures the service got.
    QHash<QString, QString> received;
    // Keyed by file name alone, which works because the four names differ. A picture received
    // twice would keep its last digest.
    for (const QJsonObject &request : fRuns.service().journal())
        for (const QJsonValue &part : request.value(QStringLiteral("files")).toArray())
            received.insert(part.toObject().value(QStringLiteral("name")).toString(), part.toObject().value(QStringLiteral("sha256")).toString());
    for (const QJsonValue &value : report.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString path = item.value(QStringLiteral("item")).toString();
        const QString recorded = item.value(QStringLiteral("last")).toObject().value(QStringLiteral("sha256")).toString();
        // The digest the ledger last recorded must match both the source file's digest taken
        // before upload and the digest the service received.
        QCOMPARE(recorded, sha.value(path));
        QCOMPARE(recorded, received.value(QFileInfo(path).fileName()));
    }

    const ProgramRun::Result text = run->command({QStringLiteral("report"), QStringLiteral("--since"), QStringLiteral("2000-01-01")});
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains(QRegularExpression(QStringLiteral("Pictures uploaded +4\\n"))), qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("1 unreadable line(s) skipped")), qPrintable(text.out));
    const ProgramRun::Result csv = run->command({QStringLiteral("report"), QStringLiteral("--csv"), QStringLiteral("--since"), QStringLiteral("2000-01-01")});
    // Five newlines are one header and four item rows.
    QCOMPARE(csv.out.count(QLatin1Char('\n')), 5);
    QVERIFY(csv.out.startsWith(QStringLiteral("path,state,attempts,")));
}

void TestDiagnostics::emptySourceFoldersGoAtQuitAndOnDemand()
{
    const auto event = makeEvent({QStringLiteral("Smith/DIR_0001.jpg")});
    QVERIFY(event);
    // The empty folders sit one and two levels below the client folders Jones and Brown.
    for (const char *folder : {"Jones/Cam1/", "Brown/"})
        QVERIFY(QDir().mkpath(event->sourcePath(QLatin1String(folder))));
    const auto run = prepareRun(*event, {{QStringLiteral("prefDeleteEmptyFtpFolders"), true}});
    QVERIFY(run);
    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    QVERIFY2(run->waitForEnd(45000), qPrintable(run->output()));
    // The tree lists folders with a trailing slash. Jones/Cam1 went at quit, and the three client
    // folders stayed although all are now empty.
    QCOMPARE(TestFiles::tree(event->source()), (QStringList{"Brown/", "Jones/", "Smith/"}));
    QVERIFY2(run->output().contains(QStringLiteral("Deleting Empty Folders in the Source Upload Folder:")), qPrintable(run->output()));

    // The cleanup command removes Card1 but leaves Smith/Cam9, as the expected tree shows.
    QVERIFY(QDir().mkpath(event->sourcePath(QStringLiteral("Smith/Cam9/Card1"))));
    const ProgramRun::Result cleanup = run->command({QStringLiteral("cleanup")});
    QCOMPARE(cleanup.exitCode, 0);
    QCOMPARE(TestFiles::tree(event->source()), (QStringList{"Brown/", "Jones/", "Smith/", "Smith/Cam9/"}));
}

ARDO_TEST_MAIN(TestDiagnostics)
#include "tst_Diagnostics.moc"
