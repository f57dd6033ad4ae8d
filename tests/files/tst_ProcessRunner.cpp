// The tools the station runs: an argument list that no shell reads, output
// of any length read to its end, a tool that does not end is killed, and a
// failing tool's output is still its answer.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "files/ProcessRunner.h"
#include "platform/ThreadRegistry.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

class TestProcessRunner : public QObject
{
    Q_OBJECT
private slots:
    void argumentsReachTheToolAsGiven();
    void longOutputIsReadToItsEnd();
    void aFailingToolStillAnswersItsOutput();
    void noExecutableAnswersNothing();
    void aToolThatDoesNotEndIsKilled();
    void outputPastTheCapIsDropped();
    void bundleScriptsAnswerNotConnected();

private:
    QTemporaryDir fDir;
};

void TestProcessRunner::argumentsReachTheToolAsGiven()
{
    // This file exists only if a shell ran one of the substitutions in the argument.
    const QString marker = fDir.filePath(QStringLiteral("pwned"));
    const QString hostile = QStringLiteral("$(touch %1); `touch %1` | rm -rf / ; \"'*").arg(marker);
    // printf gets the format and both arguments as separate arguments. It repeats "[%s]\n" for
    // each one, giving two bracketed lines.
    const auto output = ProcessRunner::runShellScript2(QStringLiteral("/usr/bin/printf"),
                                                       QStringList{QStringLiteral("[%s]\\n"), hostile, QStringLiteral("two words")});
    // The argument comes back byte for byte, substitutions, quotes and "*" included.
    QCOMPARE(output.value_or(QString()), QStringLiteral("[%1]\n[two words]\n").arg(hostile));
    QVERIFY(!QFileInfo::exists(marker));
}

void TestProcessRunner::longOutputIsReadToItsEnd()
{
    // Far more than a pipe holds: a runner that waits before reading hangs.
    const ProcessRunner::Run run = ProcessRunner::run(
        QStringLiteral("/bin/dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("bs=1048576"), QStringLiteral("count=20"),
                                    QStringLiteral("status=none")},
        ProcessRunner::Limits());
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    // 20 blocks of 1,048,576 bytes come to 20,971,520 bytes, all of which must arrive.
    QCOMPARE(run.output.size(), 20 * 1048576);
}

void TestProcessRunner::aFailingToolStillAnswersItsOutput()
{
    const QString script = TestFiles::write(fDir.filePath(QStringLiteral("fails.sh")), "echo partial answer\nexit 1\n");
    const auto output = ProcessRunner::runShellScript2(QStringLiteral("/bin/sh"), QStringList{script});
    // The script exits with 1, but its output is still returned. The "none" fallback tells a
    // missing answer apart from an empty one.
    QCOMPARE(output.value_or(QStringLiteral("none")), QStringLiteral("partial answer\n"));
    QCOMPARE(ProcessRunner::runThisShellScript(QStringLiteral("/bin/sh"), QStringList{script}).value_or(QString()),
             QStringLiteral("partial answer\n"));
}

void TestProcessRunner::noExecutableAnswersNothing()
{
    // An empty program name and a missing executable both answer nothing.
    QVERIFY(!ProcessRunner::runShellScript2(QString(), QStringList{}));
    QVERIFY(!ProcessRunner::runShellScript2(fDir.filePath(QStringLiteral("missing-tool")), std::nullopt));
    // Without arguments the tool still runs.
    QCOMPARE(ProcessRunner::runShellScript2(QStringLiteral("/bin/pwd"), std::nullopt).has_value(), true);
}

void TestProcessRunner::aToolThatDoesNotEndIsKilled()
{
    ProcessRunner::Limits limits;
    // The tool is given 300 ms against the 30 s of sleep.
    limits.timeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const ProcessRunner::Run run = ProcessRunner::run(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, limits);
    // The tool started but never ended on its own.
    QVERIFY(run.started);
    QVERIFY(!run.ended);
    // The 10 s bound is far below the 30 s of sleep, so the tool must have been stopped.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // A tool killed at the timeout gives no answer, unlike one that merely fails.
    QVERIFY(!ProcessRunner::runShellScript2(QStringLiteral("/bin/sleep"), QStringList{QStringLiteral("30")}, limits));
}

void TestProcessRunner::outputPastTheCapIsDropped()
{
    ProcessRunner::Limits limits;
    // The cap is 1,000 bytes against 64 × 65,536 = 4,194,304 bytes written.
    limits.maxOutputBytes = 1000;
    const ProcessRunner::Run run = ProcessRunner::run(
        QStringLiteral("/bin/dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("bs=65536"), QStringLiteral("count=64"),
                                    QStringLiteral("status=none")},
        limits);
    // The run still ends with exit code 0, and only the first 1,000 bytes are kept.
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output.size(), 1000);
}

void TestProcessRunner::bundleScriptsAnswerNotConnected()
{
    // findfiles.sh is the bundle's own script; it prints its usage and fails
    // without arguments, which is no "not connected".
    QVERIFY(!ProcessRunner::pathForBundleScript(QStringLiteral("findfiles.sh")).isEmpty());
    // A name that climbs out with ".." finds no script.
    QVERIFY(ProcessRunner::pathForBundleScript(QStringLiteral("../findfiles.sh")).isEmpty());
    // An unknown script answers nothing.
    QVERIFY(!ProcessRunner::runShellScript(QStringLiteral("no-such-script.sh"), std::nullopt));
    // An ordinary folder with these arguments gives an answer.
    QVERIFY(ProcessRunner::runShellScript(QStringLiteral("findfiles.sh"), QStringList{fDir.path(), QStringLiteral("1"), QStringLiteral("X")}));
    const QString folder = fDir.filePath(QStringLiteral("NOT CONNECTED"));
    TestFiles::write(folder + QStringLiteral("/X_1.jpg"), "x");
    // With the folder named NOT CONNECTED and a matching X_1.jpg inside it, the same call answers
    // none.
    QVERIFY(!ProcessRunner::runShellScript(QStringLiteral("findfiles.sh"), QStringList{folder, QStringLiteral("1"), QStringLiteral("X")}));
}

ARDO_TEST_MAIN(TestProcessRunner)
#include "tst_ProcessRunner.moc"
