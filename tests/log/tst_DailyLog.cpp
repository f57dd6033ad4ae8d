// The daily log: the file a launch writes is named for the day that began at
// 03:00, the banner tells the machine, the system and the version, and a log
// folder or file that cannot take lines leaves every line on the error
// output, with one line saying so.

#include "support/ErrorOutputCapture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "log/ZALogFileManager.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Builds a local-time QDateTime, since the day boundary is a local hour. Seconds default to 0.
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QString readAll(const QString &path)
{
    QFile file(path);
    // Returns an empty string when the file cannot be opened, so a missing log shows as no lines.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A log line's text after its time, name and thread prefix.
QStringList lineTexts(const QString &log)
{
    // Each line is cut after its first "] ", e.g. "12:00:01 app [main] hello" gives "hello". A
    // line with no "] " is kept whole, and empty lines are dropped.
    QStringList texts;
    for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype end = line.indexOf(QLatin1String("] "));
        texts << (end < 0 ? line : line.mid(end + 2));
    }
    return texts;
}

// 59 equals signs, the line the banner opens and closes with.
const QString kRule = QString(59, QLatin1Char('='));
} // namespace

class TestDailyLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dayBoundary_data();
    void dayBoundary();
    void launchWritesBannerIntoTheDaysFile();
    void bannerLines_data();
    void bannerLines();
    void osReleaseLine_data();
    void osReleaseLine();
    void brokenLogStaysOnTheErrorOutput_data();
    void brokenLogStaysOnTheErrorOutput();

private:
    QString logFolder() const { return ZALogFileManager::logFolderPath(); }
};

void TestDailyLog::init()
{
    // Removes the Library folder under the home path, which holds the log folder, so no file or
    // folder made by an earlier test blocks or feeds the next setup.
    QDir(QDir::homePath() + QStringLiteral("/Library")).removeRecursively();
}

void TestDailyLog::cleanup()
{
    // Closes any log a test opened, so the next test's setupLogFile and Log calls start with no
    // redirect.
    ZALogFileManager::closeLogFile();
}

void TestDailyLog::dayBoundary_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("fileName");
    // The log day starts at 03:00, so 02:59:59 on the 6th still writes to the file of the 5th.
    QTest::newRow("02:59 belongs to the day before") << local(2026, 12, 6, 2, 59, 59) << "ardo-veridevuzare_2026_12_05.log";
    QTest::newRow("03:00 begins the day") << local(2026, 12, 6, 3, 0) << "ardo-veridevuzare_2026_12_06.log";
    QTest::newRow("midnight is still the evening's") << local(2026, 12, 6, 0, 0) << "ardo-veridevuzare_2026_12_05.log";
    QTest::newRow("late evening") << local(2026, 12, 6, 23, 59, 59) << "ardo-veridevuzare_2026_12_06.log";
    // 01:30 on the 1st of January falls before 03:00, so the day goes back across both month and
    // year, to 2026_12_31.
    QTest::newRow("New Year's night") << local(2027, 1, 1, 1, 30) << "ardo-veridevuzare_2026_12_31.log";
}

void TestDailyLog::dayBoundary()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, fileName);
    // applicationName() supplies the prefix. Only the date part follows from now.
    QCOMPARE(ZALogFileManager::logFileName(ZALogFileManager::applicationName(), now), fileName);
}

void TestDailyLog::launchWritesBannerIntoTheDaysFile()
{
    ErrorOutputCapture console;
    // 02:30 on the 6th is before 03:00, so the expected file is the one for the 5th.
    const ZALogFileManager::Setup setup = ZALogFileManager::setupLogFile(local(2026, 12, 6, 2, 30));
    QVERIFY2(setup.redirected, qPrintable(setup.problem));
    QCOMPARE(setup.path, QDir(logFolder()).filePath(QStringLiteral("ardo-veridevuzare_2026_12_05.log")));
    QVERIFY(ZALogFileManager::isSetUp());
    Log::line(QStringLiteral("a line after the banner"));
    // Log::console goes both to the file and to the error output, while Log::line goes only to the
    // open file.
    Log::console(QStringLiteral("a line the operator must see"));
    ZALogFileManager::closeLogFile();
    // This line is written after the close, so it must reach the error output and not the file.
    Log::line(QStringLiteral("a line after the log was closed"));

    const QStringList logged = lineTexts(readAll(setup.path));
    const qsizetype banner = logged.indexOf(kRule);
    // The rule must be there, with four lines after it: model, system, version and the closing
    // rule.
    QVERIFY2(banner >= 0 && banner + 4 < logged.size(), qPrintable(logged.join(QLatin1Char('\n'))));
    // A default SystemInfo reads the real machine, as the launch did.
    QCOMPARE(logged.at(banner + 1), ZALogFileManager::hostModelAndArch(SystemInfo()));
    // The running system, as its own os-release names it.
    const SystemInfo system;
    // On a host whose os-release gives no version, the system line is not checked.
    if (!system.systemVersion().isEmpty())
        QCOMPARE(logged.at(banner + 2), QStringLiteral("%1: v%2").arg(system.systemName(), system.systemVersion()));
    QCOMPARE(logged.at(banner + 3), QStringLiteral("ardo-veridevuzare => 1.0.0"));
    QCOMPARE(logged.at(banner + 4), kRule);
    QVERIFY(logged.contains(QStringLiteral("a line after the banner")));
    QVERIFY(logged.contains(QStringLiteral("a line the operator must see")));
    QVERIFY(!logged.contains(QStringLiteral("a line after the log was closed")));

    // The terminal kept what it must show, and nothing of the rest.
    QCOMPARE(console.countLines(QStringLiteral("a line the operator must see")), 1);
    QCOMPARE(console.countLines(QStringLiteral("a line after the banner")), 0);
    // Once the log is closed, Log::line falls back to the error output.
    QCOMPARE(console.countLines(QStringLiteral("a line after the log was closed")), 1);
}

void TestDailyLog::bannerLines_data()
{
    // A null string means the file is not written at all. An empty or blank string is written, so
    // the two cases differ.
    QTest::addColumn<QString>("productName"); // null: no DMI file
    QTest::addColumn<QString>("etcOsRelease"); // null: no file
    QTest::addColumn<QString>("libOsRelease");
    QTest::addColumn<QString>("modelLine");
    QTest::addColumn<QString>("systemLine");

    // machineArchitecture() comes from the running host, so each expected model line ends with it
    // in parentheses.
    const QString arch = QStringLiteral(" (%1)").arg(SystemInfo::machineArchitecture());
    const QString debian = QStringLiteral("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                          "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n");
    // The trailing newline of the DMI name is dropped from the model line.
    QTest::newRow("workstation") << "ThinkStation P360\n" << debian << QString()
                                 << "ThinkStation P360" + arch << "Debian GNU/Linux: v12 (bookworm)";
    QTest::newRow("no DMI") << QString() << debian << QString() << "unknown" + arch << "Debian GNU/Linux: v12 (bookworm)";
    // A name made only of blanks counts as no name and gives "unknown", as a missing file does.
    QTest::newRow("blank product name") << "  \n" << debian << QString() << "unknown" + arch
                                        << "Debian GNU/Linux: v12 (bookworm)";
    // With no /etc/os-release, the file under /usr/lib is read, and unquoted values work too.
    QTest::newRow("only /usr/lib/os-release") << "Box" << QString() << "NAME=Fedora Linux\nVERSION_ID=40\n"
                                              << "Box" + arch << "Fedora Linux: v40";
    // With neither file present, the system line is the fixed failure message.
    QTest::newRow("no os-release") << "Box" << QString() << QString() << "Box" + arch
                                   << "failed to get the system version from /etc/os-release??";
}

void TestDailyLog::bannerLines()
{
    QFETCH(QString, productName);
    QFETCH(QString, etcOsRelease);
    QFETCH(QString, libOsRelease);
    QFETCH(QString, modelLine);
    QFETCH(QString, systemLine);
    // Each row gets its own root, so the files of one row never show in another.
    QTemporaryDir root;
    if (!productName.isNull())
        TestFiles::write(root.filePath(QStringLiteral("sys/devices/virtual/dmi/id/product_name")), productName.toUtf8());
    if (!etcOsRelease.isNull())
        TestFiles::write(root.filePath(QStringLiteral("etc/os-release")), etcOsRelease.toUtf8());
    if (!libOsRelease.isNull())
        TestFiles::write(root.filePath(QStringLiteral("usr/lib/os-release")), libOsRelease.toUtf8());

    // A SystemInfo rooted at the temporary folder reads the DMI and os-release files from there.
    // The name and version are passed in rather than taken from the application.
    const QStringList lines = ZALogFileManager::bannerLines(SystemInfo(root.path()), QStringLiteral("ardo-veridevuzare"),
                                                            QStringLiteral("2.3.4"));
    QCOMPARE(lines, (QStringList{kRule, modelLine, systemLine, QStringLiteral("ardo-veridevuzare => 2.3.4"), kRule}));
}

void TestDailyLog::osReleaseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "ID=debian" << true << "ID" << "debian";
    QTest::newRow("double quotes") << "NAME=\"Debian GNU/Linux\"" << true << "NAME" << "Debian GNU/Linux";
    QTest::newRow("single quotes") << "VERSION='12 (bookworm)'" << true << "VERSION" << "12 (bookworm)";
    // The backslash-escaped quotes inside the double quotes come out as plain quotes in the value.
    QTest::newRow("escaped quote") << "NAME=\"Say \\\"hi\\\"\"" << true << "NAME" << "Say \"hi\"";
    // An empty value still parses, and gives an empty value.
    QTest::newRow("empty value") << "VARIANT=" << true << "VARIANT" << "";
    // A line starting with # gives no pair, even though it holds an equals sign.
    QTest::newRow("comment") << "# NAME=x" << false << "" << "";
    QTest::newRow("no equals sign") << "garbage" << false << "" << "";
    QTest::newRow("no key") << "=value" << false << "" << "";
}

void TestDailyLog::osReleaseLine()
{
    QFETCH(QString, line);
    QFETCH(bool, parsed);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QString gotKey, gotValue;
    QCOMPARE(SystemInfo::parseOsReleaseLine(line, &gotKey, &gotValue), parsed);
    // Key and value are compared only when a pair was found.
    if (parsed) {
        QCOMPARE(gotKey, key);
        QCOMPARE(gotValue, value);
    }
}

void TestDailyLog::brokenLogStaysOnTheErrorOutput_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("notice");
    // Both failures at open time give the same notice.
    QTest::newRow("log folder cannot be created") << "folder is a file" << "log lines stay on the standard error";
    QTest::newRow("day's file cannot be opened") << "file is a folder" << "log lines stay on the standard error";
    // /dev/full opens, but every write to it fails, so the failure shows at the first write and
    // the notice says lines go to the error output from then on.
    QTest::newRow("full disk") << "file is /dev/full" << "log lines go to the standard error from now on";
}

void TestDailyLog::brokenLogStaysOnTheErrorOutput()
{
    QFETCH(QString, breakage);
    QFETCH(QString, notice);
    const QDateTime now = local(2026, 12, 6, 12, 0);
    // The same name that setup will pick at noon on the 6th.
    const QString dayFile = QDir(logFolder()).filePath(ZALogFileManager::logFileName(ZALogFileManager::applicationName(), now));
    if (breakage == QLatin1String("folder is a file")) {
        // A plain file at the log folder's path, so the folder cannot be made.
        TestFiles::write(logFolder(), "not a folder");
    } else if (breakage == QLatin1String("file is a folder")) {
        // A folder under the day file's name, so the log folder exists but the file cannot be
        // opened as a file.
        QVERIFY(QDir().mkpath(dayFile));
    } else {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full to stand for a full disk");
        QVERIFY(QDir().mkpath(logFolder()));
        // The day file is a symlink to /dev/full, so opening it reaches the device.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), dayFile));
    }
    // Capture starts after the breakage is made, so only the output of the setup and of the logged
    // line is counted.
    ErrorOutputCapture console;
    const ZALogFileManager::Setup setup = ZALogFileManager::setupLogFile(now);
    Log::line(QStringLiteral("the station goes on"));

    QVERIFY(!setup.redirected);
    QVERIFY(!setup.problem.isEmpty());
    // A failed setup leaves no redirect path behind.
    QVERIFY(Log::redirectedPath().isEmpty());
    // The notice appears exactly once, not once per line.
    QCOMPARE(console.countLines(notice), 1);
    QCOMPARE(console.countLines(QStringLiteral("the station goes on")), 1);
}

ARDO_TEST_MAIN(TestDailyLog)
#include "tst_DailyLog.moc"
