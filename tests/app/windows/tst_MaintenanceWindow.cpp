// The maintenance window of the order checks and cleanup passes: updates
// from worker threads arrive without the worker waiting (a burst is folded
// into the latest line), the window remembers its place by frame name, and
// the order and cleanup progress drive it as the console's lines would.

#include "support/TestMain.h"

#include "app/windows/MaintenanceWindow.h"
#include "app/windows/WindowCleanupProgress.h"
#include "app/windows/WindowOrderProgress.h"
#include "config/PreferenceRegistration.h"
#include "platform/PreferenceStore.h"


#include <thread>

class TestMaintenanceWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void workerThreadsNeverWaitForTheWindow();
    void orderProgressOpensUpdatesAndCloses();
    void cleanupProgressShowsItsPass();
    void placeIsRememberedByFrameName();
};

void TestMaintenanceWindow::initTestCase()
{
    PreferenceRegistration::setupFactoryDefaults();
}

void TestMaintenanceWindow::workerThreadsNeverWaitForTheWindow()
{
    MaintenanceWindow window;
    window.open(QStringLiteral("TestFrame"), QStringLiteral("Title"), QStringLiteral("Line one"), QString());
    // The main thread is busy (it does not run its event loop) while the
    // worker reports 20,000 files: the worker must finish on its own.
    std::thread worker([&window] {
        for (int i = 0; i < 20000; ++i)
            window.setLine2(QStringLiteral("Deleting: /mirror/Smith/IMG_%1.jpg").arg(i));
        window.setLine2(QStringLiteral("Deleting: the last one"), true);
    });
    worker.join();
    QCoreApplication::processEvents();
    QCOMPARE(window.line2(), QStringLiteral("Deleting: the last one"));
    QVERIFY(window.isLine2Error());
    QCOMPARE(window.line1(), QStringLiteral("Line one"));
}

void TestMaintenanceWindow::orderProgressOpensUpdatesAndCloses()
{
    MaintenanceWindow window;
    WindowOrderProgress progress(&window);
    std::thread([&progress] {
        progress.open(QStringLiteral("ArdoMaintenanceHiResOrderWindow"), QStringLiteral("Checking Orders for Hi Res Photos New Method"),
                      QStringLiteral("Checking For Orders Requiring Hi Res Photos..."), QStringLiteral("Sending Query...."));
        progress.setLine2(QStringLiteral("Found 3 Orders..."), false);
    }).join();
    QTRY_VERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Checking Orders for Hi Res Photos New Method"));
    QCOMPARE(window.line1(), QStringLiteral("Checking For Orders Requiring Hi Res Photos..."));
    QTRY_COMPARE(window.line2(), QStringLiteral("Found 3 Orders..."));
    QVERIFY(window.isAnimating());
    QCOMPARE(window.frameName(), QStringLiteral("ArdoMaintenanceHiResOrderWindow"));
    std::thread([&progress] { progress.close(QStringLiteral("3 orders served")); }).join();
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!window.isAnimating());
}

void TestMaintenanceWindow::cleanupProgressShowsItsPass()
{
    MaintenanceWindow window;
    WindowCleanupProgress progress(&window);
    std::thread([&progress] {
        progress.open(QStringLiteral("Deleting the OLD Photos (older than 3 days)..."));
        progress.setLine2(QStringLiteral("Deleting: /mirror/a.jpg"));
    }).join();
    QTRY_VERIFY(window.isVisible());
    QCOMPARE(window.line1(), QStringLiteral("Deleting the OLD Photos (older than 3 days)..."));
    QTRY_COMPARE(window.line2(), QStringLiteral("Deleting: /mirror/a.jpg"));
    QVERIFY(!window.isLine2Error());
    progress.close(QStringLiteral("1 deleted"));
    QVERIFY(!window.isVisible());
}

void TestMaintenanceWindow::placeIsRememberedByFrameName()
{
    PreferenceStore::standard().removeValue(MaintenanceWindow::frameKey(QStringLiteral("Remembered")));
    {
        MaintenanceWindow window;
        window.open(QStringLiteral("Remembered"), QStringLiteral("T"), QStringLiteral("L"), QString());
        window.setGeometry(QRect(40, 50, 500, 170));
        window.closeWindow();
    }
    QVERIFY(PreferenceStore::standard().hasUserValue(MaintenanceWindow::frameKey(QStringLiteral("Remembered"))));
    MaintenanceWindow again;
    again.open(QStringLiteral("Remembered"), QStringLiteral("T"), QStringLiteral("L"), QString());
    QCOMPARE(again.geometry().size(), QSize(500, 170));
    // Another frame name starts at its own place.
    MaintenanceWindow other;
    other.open(QStringLiteral("Elsewhere"), QStringLiteral("T"), QStringLiteral("L"), QString());
    QCOMPARE(other.size(), QSize(480, 150));
}

ARDO_TEST_MAIN(TestMaintenanceWindow)
#include "tst_MaintenanceWindow.moc"
