// An upload that takes too long with "prefDoRelaunchAppOnNoResponseTimeOut"
// YES ends in a relaunch: the bundle's helper is started with the bundle,
// this process and the program with its arguments, the station quits in
// order, no outcome is posted and the picture stays for the next process.
// When no helper can be started the station must not wait for ever: the
// time-out is reported like a failed upload and the station runs on.
// (tst_Lifecycle shows the helper really starting the program again.)

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TrickleServer.h"

#include "app/AppController.h"
#include "platform/Bundle.h"
#include "platform/FrontProgram.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QFile>

namespace {
QString helper()
{
    return Bundle::mainBundle().resourcesPath() + QStringLiteral("/relaunch");
}

QString helperCalls()
{
    return helper() + QStringLiteral(".calls");
}
} // namespace

class TestRelaunch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadTimeOutRelaunches_data();
    void uploadTimeOutRelaunches();

private:
    TrickleServer fServer;
    QTemporaryDir fDir;
};

void TestRelaunch::initTestCase()
{
    QString error;
    QVERIFY2(StandInService::useBundleFor(fServer.serverPort(), fDir.filePath(QStringLiteral("Test.bundle")), &error),
             qPrintable(error));
}

void TestRelaunch::uploadTimeOutRelaunches_data()
{
    QTest::addColumn<bool>("helperThere");
    QTest::newRow("the relaunch helper is there") << true;
    QTest::newRow("no relaunch helper") << false;
}

void TestRelaunch::uploadTimeOutRelaunches()
{
    QFETCH(bool, helperThere);
    QFile::remove(helper());
    QFile::remove(helperCalls());
    if (helperThere) // records how it was started, and starts nothing
        TestFiles::write(helper(), "printf '%s\\n' \"$@\" > \"$0.calls\"\n");
    EventFolder event(fDir.filePath(QStringLiteral("event-%1").arg(helperThere)));
    int index = 0;
    QVERIFY2(event.create() && event.addPictures({QStringLiteral("Smith/SLOW_0001.jpg")}, index), qPrintable(event.error()));
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    prefs.insert(QStringLiteral("prefUploadTimeOut"), 0.3);
    prefs.insert(QStringLiteral("prefURLRequestTimeout"), 1.0); // the trickle never falls silent
    prefs.insert(QStringLiteral("prefDoRelaunchAppOnNoResponseTimeOut"), true);
    prefs.insert(QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 600.0);

    CycleHarness harness;
    CycleHarness::usePreferences(prefs);
    harness.launch()->startNow();
    QVERIFY2(QTest::qWaitFor([&] { return harness.hasQuit() || harness.outcomes() > 0; }, 15000),
             qPrintable(harness.transcript()));
    QTest::qWait(200);
    QVERIFY(QFile::exists(event.sourcePath(QStringLiteral("Smith/SLOW_0001.jpg"))));
    if (helperThere) {
        QVERIFY(harness.hasQuit());
        QVERIFY(harness.controller()->isRelaunching());
        QCOMPARE(harness.outcomes(), 0);
        QVERIFY(QTest::qWaitFor([] { return QFile::exists(helperCalls()); }, 5000));
        const QStringList calls = QString::fromUtf8(EventFolder::read(helperCalls())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls.at(0), Bundle::mainBundle().path());
        QCOMPARE(calls.at(1).toLongLong(), QCoreApplication::applicationPid());
        QVERIFY2(calls.at(2) == QLatin1String("1") || calls.at(2) == QString::number(0x100300), qPrintable(calls.at(2)));
        QCOMPARE(calls.at(3), FrontProgram::filePath());
    } else {
        QVERIFY(!harness.hasQuit());
        QCOMPARE(harness.outcomes(), 1);
        QVERIFY(harness.callbackLine(QStringLiteral("Connection Timed Out at: ")));
    }
    harness.quit();
    CycleHarness::usePreferences({});
}

ARDO_TEST_MAIN(TestRelaunch)
#include "tst_Relaunch.moc"
