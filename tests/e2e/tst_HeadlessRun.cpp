// The program as an operator's script runs it: ardo-veridevuzare --headless
// against the stand-in services, set up with its own 'defaults write'. The
// exit status says whether pictures were left behind, and a SIGTERM during an
// upload quits in order without losing the picture.

#include "support/CycleHarness.h"
#include "support/EventFolder.h"
#include "support/StandInService.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {
QString program()
{
    // The ARDO_BUILD_DIR environment variable, when set, overrides the build folder compiled in as
    // the macro of the same name, so the tests can be pointed at another build without rebuilding
    // them.
    return qEnvironmentVariable("ARDO_BUILD_DIR", QStringLiteral(ARDO_BUILD_DIR)) + QStringLiteral("/ardo-veridevuzare");
}

// One run of the program with its own home, so its settings, log and
// instance lock are its own.
class Run
{
public:
    // Every run gets a fresh environment copied from the test's own, with only these three entries
    // changed; the copy is kept in fEnvironment so the defaults commands in writeDefaults write
    // into the same home that this run later reads.
    Run(const QString &home, const QString &bundle)
    {
        QDir().mkpath(home);
        fEnvironment = QProcessEnvironment::systemEnvironment();
        fEnvironment.insert(QStringLiteral("HOME"), home);
        // Pointing both HOME and XDG_RUNTIME_DIR at the same per-run folder keeps two runs from
        // sharing either location.
        fEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        fEnvironment.insert(QStringLiteral("ARDO_BUNDLE"), bundle);
        fProcess.setProcessEnvironment(fEnvironment);
        // Standard error goes to a file rather than a pipe, so output() sees only the status lines
        // and the log can still be read from disk after the process has ended.
        fProcess.setStandardErrorFile(home + QStringLiteral("/ardo.log"));
    }

    // Writes every preference with the program's own defaults command.
    bool writeDefaults(const QVariantMap &preferences, QString *error)
    {
        // Each preference starts its own defaults process, one after another; the first failure
        // stops the loop, and an empty map writes nothing and returns true.
        for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) {
            QStringList args{QStringLiteral("defaults"), QStringLiteral("write"), it.key()};
            // The variant's type picks the flag: 1.0 is a Double and goes as "-float 1", true goes
            // as "-bool YES", and any other type (strings and paths included) goes as "-string"
            // with its text.
            switch (it.value().typeId()) {
            case QMetaType::Bool:
                args << QStringLiteral("-bool") << (it.value().toBool() ? QStringLiteral("YES") : QStringLiteral("NO"));
                break;
            case QMetaType::Int:
                args << QStringLiteral("-int") << it.value().toString();
                break;
            case QMetaType::Double:
                args << QStringLiteral("-float") << it.value().toString();
                break;
            default:
                args << QStringLiteral("-string") << it.value().toString();
            }
            // The command runs with this run's environment; otherwise it would write into the
            // tester's real home. `error` must not be null, since it is written on failure.
            QProcess defaults;
            defaults.setProcessEnvironment(fEnvironment);
            defaults.start(program(), args);
            // A hang longer than 10 s counts as a failure, the same as a nonzero exit status.
            if (!defaults.waitForFinished(10000) || defaults.exitCode() != 0) {
                *error = QStringLiteral("defaults write %1 failed: %2").arg(it.key(), QString::fromUtf8(defaults.readAllStandardError()));
                return false;
            }
        }
        return true;
    }

    // The launch does not block and always prepends --headless; callers then poll with output() or
    // waitForEnd().
    void start(const QStringList &args) { fProcess.start(program(), QStringList{QStringLiteral("--headless")} + args); }
    QProcess &process() { return fProcess; }
    // Standard output so far (the status lines).
    QString output()
    {
        // readAllStandardOutput empties Qt's buffer, so each call appends what is new and returns
        // the whole output so far; the qWaitFor loops depend on this to find a line that arrived
        // in an earlier read.
        fOutput += QString::fromUtf8(fProcess.readAllStandardOutput());
        return fOutput;
    }
    bool waitForEnd(int ms)
    {
        // qWaitFor runs the event loop while it polls, which lets QProcess notice the exit; it
        // returns false if the process is still running after `ms`.
        return QTest::qWaitFor([this] { return fProcess.state() == QProcess::NotRunning; }, ms);
    }

private:
    QProcessEnvironment fEnvironment;
    QProcess fProcess;
    // Everything read from standard output so far, kept across calls to output().
    QString fOutput;
};
} // namespace

class TestHeadlessRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void untilIdleSaysWhatWasLeft_data();
    void untilIdleSaysWhatWasLeft();
    void sigtermDuringUploadQuitsInOrder_data();
    void sigtermDuringUploadQuitsInOrder();
    void untilIdleEndsWhenTheStartIsRefused();
    void freshStationUploadsWithoutAnEventName();
    void untilIdleNeverHangs_data();
    void untilIdleNeverHangs();
    void fewDescriptorsAreNoEmptyFolder();
    void watcherOnAWideSourceFolder();

private:
    std::unique_ptr<EventFolder> makeEvent(const QStringList &pictures);
    std::unique_ptr<Run> prepareRun(const EventFolder &event, const QVariantMap &preferences = {});

    // Holds the service folder, the bundle, every event and every home, and is removed when the
    // test object goes.
    QTemporaryDir fDir;
    std::unique_ptr<StandInService> fService;
    QString fBundle;
    // makeEvent increments this counter, and a run's home reuses its current value, so home N
    // belongs to event N.
    int fRuns = 0;
    int fPictureIndex = 0;
};

// If the service cannot start, the whole test case stops here; the bundle then records the
// service's port, and every Run passes it on through ARDO_BUNDLE.
void TestHeadlessRun::initTestCase()
{
    fService = std::make_unique<StandInService>(fDir.filePath(QStringLiteral("standin")));
    QVERIFY2(fService->start(), qPrintable(fService->error()));
    fBundle = fDir.filePath(QStringLiteral("Test.bundle"));
    QString error;
    QVERIFY2(StandInService::makeBundle(fService->port(), fBundle, &error), qPrintable(error));
}

// Runs after each test function and each data row: on failure it prints the tail of the service
// log, then it clears the rules so one row's answers never affect the next.
void TestHeadlessRun::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "stand-in:\n" << fService->log().right(3000);
    QVERIFY(fService->setRules("[]"));
}

std::unique_ptr<EventFolder> TestHeadlessRun::makeEvent(const QStringList &pictures)
{
    // Pre-incrementing makes the first event "event1" and gives each call a new folder.
    auto event = std::make_unique<EventFolder>(fDir.filePath(QStringLiteral("event%1").arg(++fRuns)));
    if (event->create() && event->addPictures(pictures, fPictureIndex))
        return event;
    qWarning().noquote() << event->error();
    // Null tells the caller that creation failed; the reason has already been logged, and callers
    // QVERIFY the result.
    return nullptr;
}

std::unique_ptr<Run> TestHeadlessRun::prepareRun(const EventFolder &event, const QVariantMap &preferences)
{
    // The home takes fRuns without incrementing it, so this must follow the makeEvent that made
    // `event`.
    auto run = std::make_unique<Run>(fDir.filePath(QStringLiteral("home%1").arg(fRuns)), fBundle);
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    // Both waits named after a failed upload and an HTTP 5xx error are cut to one second, so the
    // retry rows end well inside their time limits.
    prefs.insert(QStringLiteral("prefDoContinueAfterFailedUploadSecs"), 1.0);
    prefs.insert(QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs"), 1.0);
    // QMap::insert(map) replaces shared keys, so a row's own preferences, such as
    // prefDoContinueAfterFailedUpload = false, override the defaults set above.
    prefs.insert(preferences);
    QString error;
    if (!run->writeDefaults(prefs, &error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return run;
}

void TestHeadlessRun::untilIdleSaysWhatWasLeft_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QStringList>("pictures");      // oldest first
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QVariantMap>("preferences");
    QTest::addColumn<QStringList>("leftInSource");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    // The files are uploaded oldest first, so in the ERROR row OK_0001 goes before HALT_0001 stops
    // the cycle and LATER_0001 is never tried.
    QTest::newRow("everything uploads")
        << QByteArray("[]") << QStringList{"Smith/ALL_0001.jpg", "Jones/ALL_0002.jpg"} << QStringList{}
        << QVariantMap{} << QStringList{} << 0 << "quitting: nothing left in the source folder";
    QTest::newRow("the service is always busy for one picture")
        << QByteArray(R"([{"file": "DOWN_*", "http": 503}])")
        << QStringList{"Smith/UP_0001.jpg", "Jones/DOWN_0001.jpg"} << QStringList{"--max-failures", "1"}
        << QVariantMap{} << QStringList{"Jones/DOWN_0001.jpg"} << 1
        << "quitting: [/Jones/DOWN_0001.jpg] failed 1 times in a row; it stays in the source folder for a later retry";
    QTest::newRow("an ERROR reply stops the cycle")
        << QByteArray(R"([{"file": "HALT_*", "status": "ERROR", "message": "Account suspended"}])")
        << QStringList{"Smith/OK_0001.jpg", "Jones/HALT_0001.jpg", "Jones/LATER_0001.jpg"} << QStringList{}
        << QVariantMap{{"prefDoContinueAfterFailedUpload", false}}
        << QStringList{"Jones/HALT_0001.jpg", "Jones/LATER_0001.jpg"} << 1
        << "quitting: the service answered ERROR and continuing after it is off: the cycle stopped";
}

void TestHeadlessRun::untilIdleSaysWhatWasLeft()
{
    QFETCH(QByteArray, rules);
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, extraArgs);
    QFETCH(QVariantMap, preferences);
    QFETCH(QStringList, leftInSource);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    // The rules are set before the run starts, so the very first request already gets the row's
    // answers.
    QVERIFY(fService->setRules(rules));
    const auto event = makeEvent(pictures);
    QVERIFY(event);
    const auto run = prepareRun(*event, preferences);
    QVERIFY(run);

    // --until-idle makes the program end on its own, so the exit status and the reason line are
    // what a calling script would see.
    run->start(QStringList{QStringLiteral("--start-now"), QStringLiteral("--until-idle")} + extraArgs);
    QVERIFY2(run->waitForEnd(45000), qPrintable(run->output()));
    // NormalExit means the program ended by itself rather than crashing; the exit code is checked
    // next.
    QCOMPARE(run->process().exitStatus(), QProcess::NormalExit);
    // QVERIFY2 is used instead of QCOMPARE so that the program's status lines are printed when the
    // check fails.
    QVERIFY2(run->process().exitCode() == exitCode, qPrintable(run->output()));
    QVERIFY2(run->output().contains(reason), qPrintable(run->output()));

    // The source must hold exactly the expected files, no more and no fewer.
    QCOMPARE(EventFolder::filesUnder(event->source()), leftInSource);
    for (const QString &picture : pictures) {
        const bool left = leftInSource.contains(picture);
        // Each picture is in exactly one place: the mirror if it was uploaded, the source if it
        // was left.
        QCOMPARE(QFileInfo::exists(event->mirrorPath(picture)), !left);
        if (!left)
            QCOMPARE(fService->timesReceived(QFileInfo(picture).fileName()), 1);
    }
}

void TestHeadlessRun::sigtermDuringUploadQuitsInOrder_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("endsInMirror");
    // The item in flight is let finish: a refusal leaves it in the source,
    // an acceptance moves it; either way the program quits with 128 + 15.
    QTest::newRow("late refusal") << QByteArray(R"([{"file": "SLOW_*", "delay": 2, "http": 503}])") << false;
    QTest::newRow("late acceptance") << QByteArray(R"([{"file": "SLOW_*", "delay": 2}])") << true;
}

void TestHeadlessRun::sigtermDuringUploadQuitsInOrder()
{
    QFETCH(QByteArray, rules);
    QFETCH(bool, endsInMirror);
    QVERIFY(fService->setRules(rules));
    // fRuns + 1 is the number makeEvent is about to use, so each row's file names are unique and
    // the service's per-name counts from earlier rows do not mix in; with fRuns at 1 this gives
    // SLOW_0002 and NEXT_0002.
    const QString picture = QStringLiteral("Smith/SLOW_%1.jpg").arg(fRuns + 1, 4, 10, QLatin1Char('0'));
    const QString next = QStringLiteral("Jones/NEXT_%1.jpg").arg(fRuns + 1, 4, 10, QLatin1Char('0'));
    const auto event = makeEvent({picture, next});
    QVERIFY(event);
    // The hash is taken before the run, so a later comparison proves the picture arrives unchanged
    // wherever it ends up.
    const QByteArray hash = EventFolder::sha256Hex(event->sourcePath(picture));
    const auto run = prepareRun(*event);
    QVERIFY(run);

    // There is no --until-idle here, so only the signal ends the program.
    run->start({QStringLiteral("--start-now")});
    QVERIFY2(QTest::qWaitFor([&run] { return run->output().contains(QStringLiteral("Uploading...")); }, 15000),
             qPrintable(run->output()));
    // The rule holds the answer for two seconds, so the SIGTERM lands while the request is still
    // waiting.
    QTest::qWait(300); // the request is with the service, which holds its answer
    run->process().terminate();
    QVERIFY2(run->waitForEnd(20000), qPrintable(run->output()));
    QCOMPARE(run->process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(run->process().exitCode() == 143, qPrintable(run->output()));
    QVERIFY2(run->output().contains(QStringLiteral("quitting: signal 15 received")), qPrintable(run->output()));

    const QString where = endsInMirror ? event->mirrorPath(picture) : event->sourcePath(picture);
    QCOMPARE(EventFolder::sha256Hex(where), hash);
    QCOMPARE(QFileInfo::exists(endsInMirror ? event->sourcePath(picture) : event->mirrorPath(picture)), false);
    // Nothing started after the signal.
    QCOMPARE(fService->timesReceived(QFileInfo(picture).fileName()), 1);
    // NEXT was queued behind SLOW, so a count of zero shows that no new upload began after the
    // signal.
    QCOMPARE(fService->timesReceived(QFileInfo(next).fileName()), 0);
    QVERIFY(QFileInfo::exists(event->sourcePath(next)));
}

// The mirror points at a folder that does not exist under the event root, so the start is refused
// with "NOT a Valid FOLDER", and --until-idle must still end the process with status 3.
void TestHeadlessRun::untilIdleEndsWhenTheStartIsRefused()
{
    const auto event = makeEvent({QStringLiteral("Smith/WAIT_0001.jpg")});
    QVERIFY(event);
    // The Run is built by hand rather than through prepareRun, so only the event's preferences and
    // the missing mirror are written.
    auto run = std::make_unique<Run>(fDir.filePath(QStringLiteral("home%1").arg(fRuns)), fBundle);
    QVariantMap prefs = CycleHarness::eventPreferences(*event);
    prefs.insert(QStringLiteral("prefLocalMasterMirrorSiteFolder"), event->root() + QStringLiteral("/Unplugged"));
    QString error;
    QVERIFY2(run->writeDefaults(prefs, &error), qPrintable(error));

    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    QVERIFY2(QTest::qWaitFor([&run] { return run->output().contains(QStringLiteral("NOT a Valid FOLDER")); }, 15000),
             qPrintable(run->output()));
    // A script waiting for --until-idle must get its answer, not wait forever.
    const bool ended = run->waitForEnd(5000);
    // The kill and a second wait come before the QVERIFY2, which returns at once when it fails, so
    // a hung program is ended inside this test.
    if (!ended) {
        run->process().kill();
        run->waitForEnd(5000);
    }
    QVERIFY2(ended, qPrintable(run->output()));
    QCOMPARE(run->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run->process().exitCode(), 3);
    QVERIFY(QFileInfo::exists(event->sourcePath(QStringLiteral("Smith/WAIT_0001.jpg"))));
}

// Only the two folder preferences are written, so every other setting keeps the program's shipped
// default, and the upload must still succeed with exit status 0.
void TestHeadlessRun::freshStationUploadsWithoutAnEventName()
{
    // Only what an operator must set: the two folders. The shipped event name
    // is empty, and the picture goes with the event left empty.
    const auto event = makeEvent({QStringLiteral("Smith/FRESH_0001.jpg")});
    QVERIFY(event);
    auto run = std::make_unique<Run>(fDir.filePath(QStringLiteral("home%1").arg(fRuns)), fBundle);
    QString error;
    QVERIFY2(run->writeDefaults({{QStringLiteral("prefLocalSourceUploadFolder"), event->source()},
                                 {QStringLiteral("prefLocalMasterMirrorSiteFolder"), event->mirror()}},
                                &error),
             qPrintable(error));
    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    const bool ended = run->waitForEnd(30000);
    if (!ended)
        run->process().kill();
    QVERIFY2(ended, qPrintable(run->output()));
    QVERIFY2(run->process().exitCode() == 0, qPrintable(run->output()));
    QVERIFY(QFileInfo::exists(event->mirrorPath(QStringLiteral("Smith/FRESH_0001.jpg"))));
    QCOMPARE(fService->timesReceived(QStringLiteral("FRESH_0001.jpg")), 1);
}

void TestHeadlessRun::untilIdleNeverHangs_data()
{
    // "layout" selects how untilIdleNeverHangs arranges the event before the run starts.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QVariantMap>("preferences");
    QTest::addColumn<QStringList>("leftInSource");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    // A stray picture in the source root, in either order: the others go,
    // it stays, and the run says so.
    QTest::newRow("root picture, subfolders first")
        << "root" << QVariantMap{{QStringLiteral("prefUploadPriorityItemsFirst"), false}}
        << QStringList{"STRAY_0001.jpg"} << 1 << "1 picture(s) not ready or not uploadable";
    QTest::newRow("root picture, root first")
        << "root" << QVariantMap{{QStringLiteral("prefUploadPriorityItemsFirst"), true}}
        << QStringList{"STRAY_0001.jpg"} << 1 << "ITEM CanNOT be in ROOT Folder";
    // A phone's picture with its movie appended: taken once it has settled.
    QTest::newRow("JPEG with an appended movie") << "trailer" << QVariantMap{} << QStringList{} << 0
                                                   << "nothing left in the source folder";
    // The mirror cannot take the picture: it is sent once, and the run ends.
    QTest::newRow("a file stands where the mirror folder goes")
        << "blocked" << QVariantMap{} << QStringList{"Smith/GO_0001.jpg"} << 1
        << "1 uploaded picture(s) that could not be moved out of it";
    // A mirror inside the source is refused at the start with status 3, before any upload.
    QTest::newRow("mirror folder inside the source folder")
        << "nested" << QVariantMap{} << QStringList{"Smith/GO_0001.jpg"} << 3 << "lies inside the source folder";
    // A .mov with no matching still is left where it is and counted in the exit reason.
    QTest::newRow("a movie without its still") << "movie" << QVariantMap{} << QStringList{"Smith/LONE_0001.mov"} << 1
                                               << "1 movie(s) or other file(s)";
}

void TestHeadlessRun::untilIdleNeverHangs()
{
    QFETCH(QString, layout);
    QFETCH(QVariantMap, preferences);
    QFETCH(QStringList, leftInSource);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    // Each row sends a picture of its own name, so the service's count is its own.
    const QString go = QStringLiteral("GO_%1.jpg").arg(fRuns + 1, 4, 10, QLatin1Char('0'));
    const auto event = makeEvent({QStringLiteral("Smith/") + go});
    QVERIFY(event);
    int index = 900;
    if (layout == QLatin1String("root"))
        QVERIFY2(event->makeJpeg(event->sourcePath(QStringLiteral("STRAY_0001.jpg")),
                                 EventFolder::metadataFor(QStringLiteral("STRAY_0001.jpg"), index), index),
                 qPrintable(event->error()));
    // The extra bytes are added to the end of the JPEG after it is made, so the file keeps its
    // picture data at the start and grows past it.
    if (layout == QLatin1String("trailer")) {
        const QString path = event->sourcePath(QStringLiteral("Smith/") + go);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // The explicit length of 12 keeps the leading zero bytes, which a plain C-string
        // constructor would stop at; the 20000 filler bytes follow.
        file.write(QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(20000, 'm'));
    }
    // A plain file named Smith takes the place of the mirror's Smith folder, so the uploaded
    // picture cannot be moved there.
    if (layout == QLatin1String("blocked"))
        QVERIFY(event->writeFile(event->mirror() + QStringLiteral("/Smith"), "in the way"));
    // The mirror goes inside the source, and the folder is created so that it really exists there.
    if (layout == QLatin1String("nested"))
        preferences.insert(QStringLiteral("prefLocalMasterMirrorSiteFolder"), event->source() + QStringLiteral("/Done"));
    if (layout == QLatin1String("nested"))
        QVERIFY(QDir().mkpath(event->source() + QStringLiteral("/Done")));
    if (layout == QLatin1String("movie"))
        QVERIFY(event->writeFile(event->sourcePath(QStringLiteral("Smith/LONE_0001.mov")), "movie"));
    const auto run = prepareRun(*event, preferences);
    QVERIFY(run);

    run->start({QStringLiteral("--start-now"), QStringLiteral("--until-idle")});
    const bool ended = run->waitForEnd(40000);
    if (!ended)
        run->process().kill();
    QVERIFY2(ended, qPrintable(run->output()));
    QVERIFY2(run->process().exitCode() == exitCode, qPrintable(run->output()));
    QVERIFY2(run->output().contains(reason), qPrintable(run->output()));
    QStringList left = EventFolder::filesUnder(event->source());
    // The nested mirror folder shows up among the source's entries, so it is removed before the
    // comparison.
    left.removeAll(QStringLiteral("Done")); // the nested mirror folder itself
    // The rows are written with GO_0001.jpg; this swaps in the name this row actually used.
    leftInSource.replaceInStrings(QStringLiteral("GO_0001.jpg"), go);
    QCOMPARE(left, leftInSource);
    // Never sent twice, and sent only when the folders are usable.
    QCOMPARE(fService->timesReceived(go), layout == QLatin1String("nested") ? 0 : 1);
}

void TestHeadlessRun::fewDescriptorsAreNoEmptyFolder()
{
    // More client folders than the process may open files: the pictures
    // (not ready, without metadata) must be seen, never taken for an empty
    // source folder.
    const auto event = makeEvent({});
    QVERIFY(event);
    // 1500 client folders, each holding a 3-byte stub named p.jpg, are more than the 1024
    // descriptors the process is allowed below.
    for (int i = 0; i < 1500; ++i)
        QVERIFY(event->writeFile(event->sourcePath(QStringLiteral("Client%1/p.jpg").arg(i)), QByteArray("\xFF\xD8\xFF", 3)));
    const auto run = prepareRun(*event);
    QVERIFY(run);
    // sh -c passes the next argument on as $0, so the quoted "$0" is the program's path, and
    // spaces in it survive; exec replaces the shell, so the QProcess pid is the program itself and
    // terminate or kill reaches it.
    const QString command = QStringLiteral("ulimit -n 1024 && exec \"$0\" --headless --start-now --until-idle");
    // This bypasses Run::start, so --headless is given inside the command string; the environment
    // set in the Run constructor still applies.
    run->process().start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, program()});
    const bool ended = run->waitForEnd(60000);
    if (!ended)
        run->process().kill();
    QVERIFY2(ended, qPrintable(run->output()));
    QVERIFY2(run->process().exitCode() == 1, qPrintable(run->output()));
    // Every stub must be counted as not ready; the run must not report an empty source folder.
    QVERIFY2(run->output().contains(QStringLiteral("1500 picture(s) not ready")), qPrintable(run->output()));
}

// An idle station over a source folder of 10,000 folders, its scan timer
// five minutes away: the log says how many watches it holds, a picture
// renamed into one of the folders goes at once, and a SIGTERM quits without
// waiting for the watcher thread.
void TestHeadlessRun::watcherOnAWideSourceFolder()
{
    // In memory where there is a tmpfs: removing 10,000 folders from a
    // journalled disk takes seconds.
    QTemporaryDir wide(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                           ? QStringLiteral("/dev/shm/tst_HeadlessRun-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/tst_HeadlessRun-XXXXXX"));
    // The event lives under `wide` and not fDir, so it is removed with this folder when the test
    // ends.
    QVERIFY(wide.isValid());
    EventFolder event(wide.filePath(QStringLiteral("event")));
    QVERIFY(event.create());
    // 100 D folders each holding 100 E folders give 10,000 leaves; with the 100 D folders and the
    // source itself that makes the 10,101 watches awaited below.
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j)
            QVERIFY(QDir().mkpath(event.sourcePath(QStringLiteral("D%1/E%2").arg(i).arg(j))));
    // No makeEvent is used here, so the counter is moved on directly to give this run a new home.
    const QString home = fDir.filePath(QStringLiteral("home%1").arg(++fRuns));
    auto run = std::make_unique<Run>(home, fBundle);
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    // With the next scan five minutes away, a pick-up within the 15 s below can only come from the
    // watcher.
    prefs.insert(QStringLiteral("prefSecondsBetweenScans"), 300.0);
    QString error;
    QVERIFY2(run->writeDefaults(prefs, &error), qPrintable(error));
    // The error output, and the daily log files should the log go there.
    const auto log = [&home] {
        QString text = QString::fromUtf8(EventFolder::read(home + QStringLiteral("/ardo.log")));
        for (const QString &file : EventFolder::filesUnder(home + QStringLiteral("/Library/Logs")))
            text += QString::fromUtf8(EventFolder::read(home + QStringLiteral("/Library/Logs/") + file));
        return text;
    };

    run->start({QStringLiteral("--start-now")});
    QVERIFY2(QTest::qWaitFor([&] { return log().contains(QStringLiteral("] with 10101 inotify watch(es), one per folder")); }, 30000),
             qPrintable(run->output()));

    // The picture is written outside the source and renamed in, so it appears complete in one
    // step; both paths are under `wide`, so the rename stays within one file system.
    const QString aside = wide.filePath(QStringLiteral("aside/WIDE_0001.jpg"));
    QVERIFY(event.makeJpeg(aside, EventFolder::metadataFor(QStringLiteral("WIDE_0001.jpg"), 77), 77));
    QVERIFY(QFile::rename(aside, event.sourcePath(QStringLiteral("D42/E7/WIDE_0001.jpg"))));
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(event.mirrorPath(QStringLiteral("D42/E7/WIDE_0001.jpg"))); }, 15000),
             qPrintable(run->output()));
    // The service must receive it exactly once, even though both the watcher and a later scan
    // could find it.
    QCOMPARE(fService->timesReceived(QStringLiteral("WIDE_0001.jpg")), 1);

    run->process().terminate();
    QVERIFY2(run->waitForEnd(30000), qPrintable(run->output()));
    QVERIFY2(run->process().exitCode() == 143, qPrintable(run->output()));
    // The first check means the quit did not wait on the watcher thread; the second means the
    // watcher install had completed before the quit.
    QVERIFY2(!log().contains(QStringLiteral("worker thread(s) still running")), qPrintable(log().right(3000)));
    QVERIFY(log().contains(QStringLiteral("Done outside doInstallTheWatcher...")));
}

ARDO_TEST_MAIN(TestHeadlessRun)
#include "tst_HeadlessRun.moc"
