// The launch's log retention: files of the log folder named for the
// application, at any depth, and "myConsole" files at the top of the
// documents folder go once they are older than the days kept (3 to 90, 14
// when unset or 0); nothing else is touched, and the log folder is left
// alone when this process set up no daily log.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "config/Preferences.h"
#include "log/ZALogFileManager.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFileInfo>

class TestLogRetention : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestFiles::ignoreCreationDates(); }
    void cleanupTestCase() { TestFiles::ignoreCreationDates(false); }
    void cleanup() { ZALogFileManager::closeLogFile(); }
    void oldLogsGo_data();
    void oldLogsGo();
};

void TestLogRetention::oldLogsGo_data()
{
    QTest::addColumn<QString>("file");       // relative to the home folder
    QTest::addColumn<double>("ageDays");
    QTest::addColumn<QVariant>("daysSetting"); // invalid: not set
    QTest::addColumn<bool>("logSetUp");
    QTest::addColumn<bool>("deleted");

    const QString log = QStringLiteral("Library/Logs/Ardo/ardo-veridevuzare_2026_11_01.log");
    const QVariant unset;
    QTest::newRow("unset: 15 days go") << log << 15.0 << unset << true << true;
    QTest::newRow("unset: 13 days stay") << log << 13.0 << unset << true << false;
    QTest::newRow("0 means 14: 15 days go") << log << 15.0 << QVariant(0) << true << true;
    QTest::newRow("0 means 14: 13 days stay") << log << 13.0 << QVariant(0) << true << false;
    QTest::newRow("2 means 3: 4 days go") << log << 4.0 << QVariant(2) << true << true;
    QTest::newRow("2 means 3: 2.5 days stay") << log << 2.5 << QVariant(2) << true << false;
    QTest::newRow("200 means 90: 91 days go") << log << 91.0 << QVariant(200) << true << true;
    QTest::newRow("200 means 90: 89 days stay") << log << 89.0 << QVariant(200) << true << false;
    QTest::newRow("45: 46 days go") << log << 46.0 << QVariant(45) << true << true;
    QTest::newRow("45: 44 days stay") << log << 44.0 << QVariant(45) << true << false;
    QTest::newRow("exactly the days kept stays") << log << 14.0 << unset << true << false;
    QTest::newRow("deep in the log folder") << "Library/Logs/Ardo/2026/11/ardo-veridevuzare_old.log" << 30.0 << unset << true << true;
    QTest::newRow("name in other case") << "Library/Logs/Ardo/ARDO-VeriDevuzare_2026_10_01.log" << 30.0 << unset << true << true;
    QTest::newRow("the upload ledger goes with the logs")
        << "Library/Logs/Ardo/ardo-veridevuzare_ledger_2026_10_01.jsonl" << 30.0 << unset << true << true;
    QTest::newRow("another program's log stays") << "Library/Logs/Ardo/system.log" << 300.0 << unset << true << false;
    QTest::newRow("another program's log stays, deep") << "Library/Logs/Ardo/x/capture.log" << 300.0 << unset << true << false;
    QTest::newRow("no daily log set up: the log folder is left alone") << log << 30.0 << unset << false << false;
    QTest::newRow("myConsole at the top of Documents") << "Documents/myConsole.log" << 30.0 << unset << false << true;
    QTest::newRow("myConsole in a subfolder of Documents") << "Documents/old/myConsole.log" << 30.0 << unset << true << false;
    QTest::newRow("another file in Documents") << "Documents/notes.txt" << 300.0 << unset << true << false;
}

void TestLogRetention::oldLogsGo()
{
    QFETCH(QString, file);
    QFETCH(double, ageDays);
    QFETCH(QVariant, daysSetting);
    QFETCH(bool, logSetUp);
    QFETCH(bool, deleted);

    PreferenceStore &store = PreferenceStore::standard();
    if (daysSetting.isValid())
        store.setValue(PrefKey::prefDaysToSaveLogs, daysSetting);
    else
        store.removeValue(PrefKey::prefDaysToSaveLogs);
    if (logSetUp)
        ZALogFileManager::getApplicationName(); // what the daily log's set-up remembers
    const QDateTime now = QDateTime::currentDateTime();
    const QString path = QDir::home().filePath(file);
    TestFiles::write(path, "log lines\n");
    TestFiles::setModified(path, now.addMSecs(qint64(-ageDays * 86400000.0)));
    // A young file of the application's own beside it never goes.
    const QString young = QDir::home().filePath(QStringLiteral("Library/Logs/Ardo/ardo-veridevuzare_today.log"));
    TestFiles::write(young, "today\n");

    AppController::deleteOldLogs(now);

    QCOMPARE(!QFileInfo::exists(path), deleted);
    QVERIFY(QFileInfo::exists(young));
    QFile::remove(path);
}

ARDO_TEST_MAIN(TestLogRetention)
#include "tst_LogRetention.moc"
