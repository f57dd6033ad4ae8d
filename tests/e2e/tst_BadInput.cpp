// What operators get wrong and what the disk does under the cycle, end to
// end against the stand-in services: missing folders, a picture that
// vanishes while it uploads, a mirror folder that cannot take the picture.
// Nothing may be lost, nothing may crash, and the cycle goes on.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include "app/AppController.h"
#include "engine/CycleFlags.h"
#include "engine/UploadCycle.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class TestBadInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void startRefusedForBadFolders_data();
    void startRefusedForBadFolders();
    void pictureDeletedWhileUploading();
    void mirrorSubfolderBlockedByAFile();

private:
    std::unique_ptr<EventFolder> makeEvent(const QStringList &pictures);

    QTemporaryDir fDir;
    std::unique_ptr<StandInService> fService;
    CycleHarness fHarness;
    int fEvents = 0;
    int fPictureIndex = 0;
};

void TestBadInput::initTestCase()
{
    fService = std::make_unique<StandInService>(fDir.filePath(QStringLiteral("standin")));
    QVERIFY2(fService->start(), qPrintable(fService->error()));
    QString error;
    QVERIFY2(StandInService::useBundleFor(fService->port(), fDir.filePath(QStringLiteral("Test.bundle")), &error),
             qPrintable(error));
}

void TestBadInput::cleanup()
{
    fHarness.quit();
    if (QTest::currentTestFailed())
        qInfo().noquote() << "status lines:\n" << fHarness.transcript() << "\nstand-in:\n" << fService->log().right(3000);
    QVERIFY(fService->setRules("[]"));
}

std::unique_ptr<EventFolder> TestBadInput::makeEvent(const QStringList &pictures)
{
    auto event = std::make_unique<EventFolder>(fDir.filePath(QStringLiteral("event%1").arg(++fEvents)));
    if (event->create() && event->addPictures(pictures, fPictureIndex))
        return event;
    qWarning().noquote() << event->error();
    return nullptr;
}

void TestBadInput::startRefusedForBadFolders_data()
{
    QTest::addColumn<QString>("sourceFolder"); // relative to the event root; empty: none chosen
    QTest::addColumn<QString>("mirrorFolder");
    QTest::addColumn<QString>("reason");       // <root>: the event root
    QTest::newRow("source folder missing")
        << "Nowhere" << "Uploaded" << "Local Source Upload Folder is NOT a Valid FOLDER: [<root>/Nowhere]";
    QTest::newRow("source folder is a file")
        << "notes.txt" << "Uploaded" << "Local Source Upload Folder is NOT a Valid FOLDER: [<root>/notes.txt]";
    QTest::newRow("no source folder chosen")
        << "" << "Uploaded" << "Local Source Upload Folder Has NOT Been Selected Yet...";
    QTest::newRow("mirror folder missing")
        << "Upload" << "Gone" << "Local Master Mirror Folder is NOT a Valid FOLDER: [<root>/Gone]";
    QTest::newRow("no mirror folder chosen")
        << "Upload" << "" << "Local Master Mirror Folder Has NOT Been Selected Yet...";
}

void TestBadInput::startRefusedForBadFolders()
{
    QFETCH(QString, sourceFolder);
    QFETCH(QString, mirrorFolder);
    QFETCH(QString, reason);
    const QString picture = QStringLiteral("Smith/KEPT_%1.jpg").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const auto event = makeEvent({picture});
    QVERIFY(event);
    QVERIFY(event->writeFile(event->root() + QStringLiteral("/notes.txt"), "not a folder"));

    QVariantMap prefs = CycleHarness::eventPreferences(*event);
    const auto chosen = [&event](const QString &folder) {
        return folder.isEmpty() ? QString() : event->root() + QLatin1Char('/') + folder;
    };
    prefs.insert(QStringLiteral("prefLocalSourceUploadFolder"), chosen(sourceFolder));
    prefs.insert(QStringLiteral("prefLocalMasterMirrorSiteFolder"), chosen(mirrorFolder));
    CycleHarness::usePreferences(prefs);
    fHarness.launch()->startNow();

    const RecordingStatusView::Line line = fHarness.view().callbackStatus();
    QVERIFY2(line.text.contains(QString(reason).replace(QStringLiteral("<root>"), event->root())), qPrintable(line.text));
    QVERIFY(line.isError);
    QCOMPARE(fHarness.view().beeps(), 1);
    QVERIFY(!CycleFlags::shared().startedUploadProcess());

    // Give a wrongly started pass every chance to show itself.
    QTest::qWait(500);
    QCOMPARE(fHarness.idleEndings() + fHarness.outcomes(), 0);
    // The station goes on by itself once the folder is back: the start is
    // tried again after the scan interval, with the reason on screen.
    QVERIFY(fHarness.cycle()->isRetriggerTimerArmed());
    QVERIFY2(fHarness.view().callbackStatus().text.contains(QStringLiteral("Will Try Again in")),
             qPrintable(fHarness.view().callbackStatus().text));
    QCOMPARE(fService->timesReceived(picture.section(QLatin1Char('/'), -1)), 0);
    QCOMPARE(EventFolder::filesUnder(event->source()), QStringList{picture});
    QCOMPARE(EventFolder::filesUnder(event->mirror()), QStringList());
    QVERIFY(!QFileInfo::exists(event->root() + QStringLiteral("/Gone")));
}

void TestBadInput::pictureDeletedWhileUploading()
{
    QVERIFY(fService->setRules(R"([{"file": "GONE_*", "delay": 1.5}])"));
    const auto event = makeEvent({QStringLiteral("Smith/GONE_0001.jpg"), QStringLiteral("Jones/KEEP_0001.jpg")});
    QVERIFY(event);
    CycleHarness::usePreferences(CycleHarness::eventPreferences(*event));
    fHarness.launch()->startNow();

    QTRY_COMPARE_WITH_TIMEOUT(fHarness.view().fileName(), QStringLiteral("/Smith/GONE_0001.jpg"), 10000);
    QTest::qWait(300); // the body is on its way; the service holds its answer
    QVERIFY(QFile::remove(event->sourcePath(QStringLiteral("Smith/GONE_0001.jpg"))));

    QTRY_COMPARE_WITH_TIMEOUT(fHarness.outcomes(), 1, 10000);
    // The cycle goes on with the next picture.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(event->mirrorPath(QStringLiteral("Jones/KEEP_0001.jpg"))), 10000);
    QCOMPARE(fService->timesReceived(QStringLiteral("KEEP_0001.jpg")), 1);
    QCOMPARE(fService->timesReceived(QStringLiteral("GONE_0001.jpg")), 1);
    QCOMPARE(EventFolder::filesUnder(event->mirror()), QStringList{QStringLiteral("Jones/KEEP_0001.jpg")});
    QCOMPARE(EventFolder::filesUnder(event->problem()), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(fHarness.idleEndings() >= 1, 10000);
}

void TestBadInput::mirrorSubfolderBlockedByAFile()
{
    // Permissions do not stop root: a file where the mirror's subfolder must
    // be made blocks the move for anyone.
    const auto event = makeEvent({QStringLiteral("Jones/FIRST_0001.jpg"), QStringLiteral("Smith/BLOCKED_0001.jpg")});
    QVERIFY(event);
    QVERIFY(event->writeFile(event->mirrorPath(QStringLiteral("Smith")), "in the way"));
    const QByteArray blockedHash = EventFolder::sha256Hex(event->sourcePath(QStringLiteral("Smith/BLOCKED_0001.jpg")));
    CycleHarness::usePreferences(CycleHarness::eventPreferences(*event));
    fHarness.launch()->startNow();

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(event->mirrorPath(QStringLiteral("Jones/FIRST_0001.jpg"))), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(fService->timesReceived(QStringLiteral("BLOCKED_0001.jpg")) >= 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(fHarness.outcomes() >= 2, 10000);

    // The picture stays where it was, whole; what blocked the move is untouched.
    QCOMPARE(EventFolder::sha256Hex(event->sourcePath(QStringLiteral("Smith/BLOCKED_0001.jpg"))), blockedHash);
    QCOMPARE(EventFolder::read(event->mirrorPath(QStringLiteral("Smith"))), QByteArray("in the way"));
    QCOMPARE(EventFolder::filesUnder(event->mirror()), (QStringList{QStringLiteral("Jones/FIRST_0001.jpg"), QStringLiteral("Smith")}));
    QCOMPARE(EventFolder::filesUnder(event->problem()), QStringList());
    // And the cycle goes on: the next pass is scheduled.
    QTRY_VERIFY(fHarness.cycle()->isRetriggerTimerArmed());
}

ARDO_TEST_MAIN(TestBadInput)
#include "tst_BadInput.moc"
