// The station on the session bus as other programs see it, each run on a
// bus of its own: the methods called with gdbus and busctl (wrong argument
// types and counts answered with a D-Bus error), the sibling request and its
// reply watched with dbus-monitor, the ctl client (status, pause, start,
// get, set, watch, quit; and with no station), a flood of calls during an
// upload, and the operator's notifications with no notification server,
// with one, and with one that never answers.

#include "support/EventFolder.h"
#include "support/ProgramRun.h"
#include "support/StationRuns.h"
#include "support/TestMain.h"

#include "ctl/StationClient.h"
#include "log/ZALogFileManager.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {
// The limit used for every wait on a process, on the bus and on the station.
constexpr int kWaitMs = 30000;
// The station's bus name. It also serves as its interface name and as the prefix of its method
// names.
const QString kService = QStringLiteral("com.zanthera.ArdoVeriDevuzare");

// A program of the system run on the run's bus; answers its exit status and
// its output (standard output, then error output).
std::pair<int, QString> onBus(ProgramRun &run, const QString &program, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment environment = run.environment();
    // Uses the run's environment, so the program talks to the run's private bus rather than the
    // user's.
    process.setProcessEnvironment(environment);
    process.start(program, args);
    // On timeout the result is -1 with "timed out". The QProcess destructor then kills the program
    // when it goes out of scope.
    if (!process.waitForFinished(kWaitMs))
        return {-1, QStringLiteral("timed out")};
    // Standard output and error output are joined, so a D-Bus error printed by gdbus or busctl can
    // be searched in the second member.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Runs "gdbus call --session --dest <service> --object-path / --method <service>.<method>"
// followed by args. For example, "Pause" calls kService + ".Pause".
std::pair<int, QString> gdbusCall(ProgramRun &run, const QString &method, const QStringList &args = {})
{
    return onBus(run, QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                                           QStringLiteral("--dest"), kService, QStringLiteral("--object-path"),
                                                           QStringLiteral("/"), QStringLiteral("--method"),
                                                           kService + QLatin1Char('.') + method} + args);
}

// dbus-monitor on the run's bus with one match rule, until stopped.
class Monitor
{
public:
    Monitor(ProgramRun &run, const QString &rule)
    {
        fProcess.setProcessEnvironment(run.environment());
        // Watches the run's bus by its address, with the one match rule.
        fProcess.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), run.bus().address(), rule});
        fProcess.waitForStarted();
        // Messages sent before dbus-monitor installs its rule are missed, so the constructor waits
        // half a second first.
        QTest::qWait(500); // until it listens
    }
    ~Monitor()
    {
        // Killed and then reaped, so the monitor never outlives the test that made it.
        fProcess.kill();
        fProcess.waitForFinished();
    }
    // readAllStandardOutput drains what it returns, so the output is appended to fText. Each call
    // therefore returns everything seen so far.
    QString text()
    {
        fText += QString::fromUtf8(fProcess.readAllStandardOutput());
        return fText;
    }

private:
    QProcess fProcess;
    QString fText;
};

// Reads the VmRSS line of /proc/<pid>/status and returns the resident size in KiB, or -1 if the
// file cannot be opened or has no such line.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
} // namespace

// A desktop's notification server: records each note; answers, or never.
class NotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // When true, Notify leaves its call unanswered.
    bool hang = false;
    QStringList notes; // "title|text"
    // Holds the deferred calls, so no reply is ever sent for them while the server lives.
    QList<QDBusMessage> unanswered;

public slots:
    // Follows the freedesktop Notify signature; only the summary and the body are recorded.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body, const QStringList &,
                const QVariantMap &, int)
    {
        notes << summary + QLatin1Char('|') + body;
        if (hang) {
            // Tells QtDBus not to send the return value below; the call's message is kept instead.
            setDelayedReply(true);
            unanswered << message();
        }
        // The note's number, starting at 1, serves as the notification id.
        return uint(notes.size());
    }
    void CloseNotification(uint) {}
};

class TestScripting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void methodsFromOtherClients();
    void siblingRequestAndReply();
    void ctlAgainstTheStation();
    void ctlWithoutAStation();
    void floodDuringAnUpload();
    void notifications_data();
    void notifications();

private:
    // A station on its own bus, started and on the bus.
    std::unique_ptr<ProgramRun> startStation(const QStringList &pictures, const QVariantMap &preferences = {},
                                             const QStringList &args = {}, NotificationServer *server = nullptr);
    QString log(ProgramRun &run);

    // Started once in initTestCase; it makes the events and prepares each run, and its service
    // takes per-test rules.
    StationRuns fRuns;
    // Kept from startStation onwards, so tests can check the event's source and mirror paths.
    std::unique_ptr<EventFolder> fEvent;
    // One station per test function; cleanup() stops it and releases it.
    std::unique_ptr<ProgramRun> fRun;
};

void TestScripting::initTestCase()
{
    QString error;
    QVERIFY2(fRuns.start(&error), qPrintable(error));
}

void TestScripting::cleanup()
{
    // Only a station still running is stopped. If the test failed, the last 3000 characters of its
    // output and 4000 of its log are printed first.
    if (fRun && fRun->process().state() != QProcess::NotRunning) {
        if (QTest::currentTestFailed())
            qInfo().noquote() << "station output:\n" << fRun->output().right(3000) << "\nlog:\n" << log(*fRun).right(4000);
        // Asked to end with terminate(), then waited for up to kWaitMs.
        fRun->process().terminate();
        fRun->waitForEnd(kWaitMs);
    }
    fRun.reset();
}

std::unique_ptr<ProgramRun> TestScripting::startStation(const QStringList &pictures, const QVariantMap &preferences,
                                                        const QStringList &args, NotificationServer *server)
{
    fEvent = fRuns.makeEvent(pictures);
    if (!fEvent)
        return nullptr;
    // Auto-start is off unless the caller says otherwise; insert() lets the caller's preferences
    // replace this key.
    QVariantMap prefs{{QStringLiteral("prefAutoStartUploadAtStartup"), false}};
    prefs.insert(preferences);
    auto run = fRuns.prepareRun(*fEvent, prefs);
    // A run that could not be prepared, or whose bus is not running, gives null, which fails the
    // caller's QVERIFY(fRun).
    if (!run || !run->bus().isRunning())
        return nullptr;
    // The notification server is registered on the run's bus before the station starts, so even
    // its first note can reach the server.
    if (server) {
        QDBusConnection bus = run->bus().connection();
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server, QDBusConnection::ExportAllSlots)
            || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
            return nullptr;
    }
    run->start(args);
    // Waits until the station is reachable on the run's bus. On timeout it prints the station's
    // error output and returns null.
    if (!StationClient::waitForStation(kWaitMs, run->bus().connection())) {
        qWarning().noquote() << run->errorOutput();
        return nullptr;
    }
    return run;
}

QString TestScripting::log(ProgramRun &run)
{
    // The daily log (a forced setting sends the log there), and what went to
    // the error output before it was open.
    return run.errorOutput()
           + QString::fromUtf8(EventFolder::read(run.home() + QStringLiteral("/Library/Logs/Ardo/")
                                                 + ZALogFileManager::logFileName(QStringLiteral("ardo-veridevuzare"),
                                                                                 QDateTime::currentDateTime())));
}

void TestScripting::methodsFromOtherClients()
{
    fRun = startStation({});
    QVERIFY(fRun);
    ProgramRun &run = *fRun;

    // gdbus prints the reply as a tuple, here the single string ACCEPTED.
    QCOMPARE(gdbusCall(run, QStringLiteral("Pause")), std::make_pair(0, QStringLiteral("('ACCEPTED',)\n")));
    QCOMPARE(gdbusCall(run, QStringLiteral("SynchronizeAgain")), std::make_pair(0, QStringLiteral("('ACCEPTED',)\n")));
    // A successful setValue answers with an empty string array. getValue returns the command, the
    // key and the value, and 45.5 comes back as "45.50".
    QCOMPARE(gdbusCall(run, QStringLiteral("Settings"), {"setValue", "prefSecondsBetweenScans", "45.5"}),
             std::make_pair(0, QStringLiteral("('COMMAND SUCCESS', @as [])\n")));
    QCOMPARE(gdbusCall(run, QStringLiteral("Settings"), {"getValue", "prefSecondsBetweenScans", ""}),
             std::make_pair(0, QStringLiteral("('COMMAND SUCCESS', ['getValue', 'prefSecondsBetweenScans', '45.50'])\n")));
    // "maybe" is not accepted for this setting, so the station answers COMMAND FAILED.
    QCOMPARE(gdbusCall(run, QStringLiteral("Settings"), {"setValue", "prefAutoSynchronize", "maybe"}),
             std::make_pair(0, QStringLiteral("('COMMAND FAILED', @as [])\n")));

    // Wrong types and counts: a D-Bus error, and the station answers on.
    const auto wrongTypes = onBus(run, QStringLiteral("busctl"), {"--user", "call", kService, "/", kService, "Settings", "iii", "1", "2", "3"});
    QVERIFY2(wrongTypes.first != 0 && wrongTypes.second.contains(QLatin1String("Settings")), qPrintable(wrongTypes.second));
    // Two strings instead of three must also be rejected.
    const auto tooFew = onBus(run, QStringLiteral("busctl"), {"--user", "call", kService, "/", kService, "Settings", "ss", "getValue", "userLoginName"});
    QVERIFY2(tooFew.first != 0, qPrintable(tooFew.second));
    // An unknown method gives the UnknownMethod error.
    const auto unknown = gdbusCall(run, QStringLiteral("Format"), {"everything"});
    QVERIFY2(unknown.first != 0 && unknown.second.contains(QLatin1String("UnknownMethod")), qPrintable(unknown.second));

    // A 1 MB value and a key outside the tables change nothing.
    QDBusConnection bus = run.bus().connection();
    // Calls Settings directly through QtDBus and blocks for the reply. Argument 1 of the reply is
    // the string list, whose element 2 is the value.
    const auto call = [&](const QString &command, const QString &key, const QString &value) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService, QStringLiteral("Settings"));
        message << command << key << value;
        return bus.call(message, QDBus::Block, kWaitMs).arguments();
    };
    // The event name is read first, so the refused write below can be shown to leave it as it was.
    const QString eventName = call("getValue", "userEnteredEventName", "").value(1).toStringList().value(2);
    QVERIFY(!eventName.isEmpty());
    QCOMPARE(call("setValue", "userEnteredEventName", QString(1024 * 1024, QLatin1Char('x'))).value(0).toString(), QStringLiteral("COMMAND FAILED"));
    QCOMPARE(call("setValue", "prefUploadTimeOut", "777").value(0).toString(), QStringLiteral("COMMAND FAILED"));
    QCOMPARE(call("getValue", "userEnteredEventName", "").value(1).toStringList().value(2), eventName);
    // The stored preferences are read with "defaults read" as well, to show that 777 never reached
    // them.
    const ProgramRun::Result stored = run.command({"defaults", "read", "prefUploadTimeOut"});
    QVERIFY2(!stored.out.contains(QLatin1String("777")), qPrintable(stored.out));

    // After the bad calls, the station still answers ctl status.
    const ProgramRun::Result status = run.command({"ctl", "status"});
    QCOMPARE(status.exitCode, 0);
}

void TestScripting::siblingRequestAndReply()
{
    fRun = startStation({});
    QVERIFY(fRun);
    ProgramRun &run = *fRun;
    // Records only the station's reply signal.
    Monitor monitor(run, QStringLiteral("type='signal',member='ardoVeriDevuzareNotification'"));
    // Emits the sibling request, a dictionary with the sender, the intended application and the
    // action that asks for the source folder's path.
    const auto send = [&](const QString &sender, const QString &intended) {
        return onBus(run, QStringLiteral("gdbus"),
                     {"emit", "--session", "--object-path", "/com/example/Emailer", "--signal",
                      "com.example.Emailer.ardoEmailerNotification",
                      QStringLiteral("{'senderApp': <'%1'>, 'intendedApp': <'%2'>, 'action': <'getToBeUploadedFolderPath'>}")
                          .arg(sender, intended)});
    };
    // Meant for another application, and one that claims to be this one:
    // no answer to either.
    QCOMPARE(send(QStringLiteral("Emailer.app"), QStringLiteral("Other.app")).first, 0);
    // A sender claiming to be this application, in any letter case, gets no reply.
    QCOMPARE(send(QStringLiteral("ARDO-VERIDEVUZARE.APP"), QStringLiteral("Ardo-VeriDevuzare.app")).first, 0);
    // The intended name differs only in case and is the only request expected to be answered.
    QCOMPARE(send(QStringLiteral("Emailer.app"), QStringLiteral("ardo-veridevuzare.app")).first, 0);
    QVERIFY2(QTest::qWaitFor([&] { return monitor.text().contains(QLatin1String("\"result\"")); }, kWaitMs), qPrintable(monitor.text()));
    // An extra 300 ms gives a late reply to one of the other two requests a chance to show up.
    QTest::qWait(300);
    const QString seen = monitor.text();
    // Exactly one reply was sent for the three requests.
    QCOMPARE(seen.count(QLatin1String("member=ardoVeriDevuzareNotification")), 1);
    QVERIFY(seen.contains(QLatin1String("path=/; interface=com.zanthera.ArdoVeriDevuzare")));
    // The reply carries OK, the requesting sender, replyToAction, context and the event's source
    // folder path.
    for (const QString &expected : {QStringLiteral("\"OK\""), QStringLiteral("\"Emailer.app\""), QStringLiteral("\"replyToAction\""),
                                    QStringLiteral("\"context\""), QStringLiteral("\"%1\"").arg(fEvent->source())})
        QVERIFY2(seen.contains(expected), qPrintable(expected + QStringLiteral(" in\n") + seen));
}

void TestScripting::ctlAgainstTheStation()
{
    fRun = startStation({});
    QVERIFY(fRun);
    ProgramRun &run = *fRun;
    // The pid is compared with what ctl status and ctl quit report.
    const qint64 pid = run.process().processId();

    // ctl watch runs as a separate process on the run's bus. The test waits for it to print
    // "watching" so later changes are not missed.
    QProcess watch;
    watch.setProcessEnvironment(run.environment());
    watch.start(ProgramRun::program(), {"ctl", "watch"});
    QVERIFY(watch.waitForStarted());
    QString watched;
    QVERIFY(QTest::qWaitFor([&] { watched += QString::fromUtf8(watch.readAllStandardOutput()); return watched.contains(QLatin1String("watching")); }, kWaitMs));

    const ProgramRun::Result status = run.command({"ctl", "status"});
    QCOMPARE(status.exitCode, 0);
    // Status fields are padded to one column, so the labels are matched with their spaces.
    QVERIFY2(status.out.contains(QStringLiteral("pid:        %1").arg(pid)), qPrintable(status.out));
    QVERIFY(status.out.contains(QLatin1String("state:      ")));
    QVERIFY(status.out.contains(QLatin1String("remaining:  ")));

    const ProgramRun::Result pause = run.command({"ctl", "pause"});
    QCOMPARE(pause.exitCode, 0);
    QCOMPARE(pause.out, QStringLiteral("ACCEPTED\n"));
    QVERIFY2(QTest::qWaitFor([&] { watched += QString::fromUtf8(watch.readAllStandardOutput()); return watched.contains(QLatin1String("status=paused")); }, kWaitMs),
             qPrintable(watched));
    // Polled, because status can show the pause a moment after the watcher does.
    QTRY_VERIFY_WITH_TIMEOUT(run.command({"ctl", "status"}).out.contains(QLatin1String("state:      paused")), kWaitMs);
    const ProgramRun::Result start = run.command({"ctl", "start"});
    QCOMPARE(start.exitCode, 0);
    QCOMPARE(start.out, QStringLiteral("ACCEPTED\n"));
    // Resumed, and the pass over the empty folder leaves it idle.
    QTRY_VERIFY_WITH_TIMEOUT(run.command({"ctl", "status"}).out.contains(QLatin1String("state:      idle")), kWaitMs);

    QCOMPARE(run.command({"ctl", "set", "userLoginName", "studio7"}).exitCode, 0);
    QCOMPARE(run.command({"ctl", "get", "userLoginName"}).out, QStringLiteral("studio7\n"));
    // A negative interval is refused with exit code 1 and a message on error output.
    const ProgramRun::Result refused = run.command({"ctl", "set", "prefSecondsBetweenScans", "-3"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.err.contains(QLatin1String("prefSecondsBetweenScans was not set")));
    // An unknown subcommand and a get without a key give exit code 2, separate from the 1 used for
    // refusals.
    QCOMPARE(run.command({"ctl", "bogus"}).exitCode, 2);
    QCOMPARE(run.command({"ctl", "get"}).exitCode, 2);

    // Quit gets a 90 s limit, longer than kWaitMs, and reports the pid of the station that ended.
    const ProgramRun::Result quit = run.command({"ctl", "quit"}, 90000);
    QCOMPARE(quit.exitCode, 0);
    QCOMPARE(quit.out, QStringLiteral("the station (pid %1) quit\n").arg(pid));
    QVERIFY(run.waitForEnd(kWaitMs));
    QCOMPARE(run.process().exitCode(), 0);
    // The watcher ends by itself once the station quits, after printing that it has quit, with
    // exit code 0.
    QVERIFY(watch.state() == QProcess::NotRunning || watch.waitForFinished(kWaitMs));
    watched += QString::fromUtf8(watch.readAllStandardOutput());
    QVERIFY2(watched.contains(QLatin1String("the station has quit")), qPrintable(watched));
    QCOMPARE(watch.exitCode(), 0);
}

void TestScripting::ctlWithoutAStation()
{
    // The run is prepared but never started, so no station owns the name on its bus.
    fEvent = fRuns.makeEvent({});
    QVERIFY(fEvent);
    auto run = fRuns.prepareRun(*fEvent);
    QVERIFY(run);
    for (const QStringList &command : {QStringList{"ctl", "status"}, QStringList{"ctl", "pause"}, QStringList{"ctl", "quit"},
                                       QStringList{"ctl", "get", "userLoginName"}, QStringList{"ctl", "watch"}}) {
        const ProgramRun::Result result = run->command(command);
        QCOMPARE(result.exitCode, 1);
        // Every command, including watch, fails with exit code 1 and the same one-line message.
        QCOMPARE(result.err, QStringLiteral("ardo-veridevuzare ctl: no station runs on this session bus\n"));
    }
    // And with no session bus at all.
    run->setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const ProgramRun::Result noBus = run->command({"ctl", "status"});
    QCOMPARE(noBus.exitCode, 1);
    QVERIFY2(noBus.err.startsWith(QLatin1String("ardo-veridevuzare ctl: no session bus")), qPrintable(noBus.err));
}

void TestScripting::floodDuringAnUpload()
{
    // The service delays files matching SLOW_* by 3, keeping an upload in flight during the flood.
    QVERIFY(fRuns.service().setRules(R"([{"file": "SLOW_*", "delay": 3}])"));
    fRun = startStation({QStringLiteral("Smith/SLOW_0001.jpg"), QStringLiteral("Jones/NEXT_0002.jpg")}, {}, {"--start-now"});
    QVERIFY(fRun);
    ProgramRun &run = *fRun;
    const qint64 pid = run.process().processId();
    QDBusConnection bus = run.bus().connection();
    // Waits until status names the slow picture, which shows that its upload is under way.
    QTRY_VERIFY_WITH_TIMEOUT(run.command({"ctl", "status"}).out.contains(QLatin1String("SLOW_0001.jpg")), kWaitMs);

    // Sends 10000 asynchronous calls before waiting on any: Settings getValue for even i and
    // Status for odd i. It returns how many replies were errors.
    const auto flood = [&] {
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < 10000; ++i) {
            QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService,
                                                                  i % 2 ? QStringLiteral("Status") : QStringLiteral("Settings"));
            if (!(i % 2))
                message << QStringLiteral("getValue") << QStringLiteral("prefSecondsBetweenScans") << QString();
            calls << bus.asyncCall(message, kWaitMs);
        }
        int errors = 0;
        for (QDBusPendingCall &call : calls) {
            call.waitForFinished();
            errors += call.isError();
        }
        return errors;
    };
    // The first flood lets the station reach its working size. The resident size is then measured
    // after each flood.
    QCOMPARE(flood(), 0);
    const qint64 afterFirst = residentKiB(pid);
    QCOMPARE(flood(), 0);
    const qint64 afterSecond = residentKiB(pid);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // AddressSanitizer keeps freed memory in quarantine (up to 256 MB), and
    // ThreadSanitizer delays reuse and grows its shadow and history memory,
    // so the resident size grows whatever the station does with its memory;
    // the leak check at exit stands in for this comparison under ASan.
    Q_UNUSED(afterSecond);
    Q_UNUSED(afterFirst);
#else
    // The second flood may add less than 4096 KiB, so repeated calls do not keep growing memory.
    QVERIFY2(afterSecond - afterFirst < 4096, qPrintable(QStringLiteral("%1 KiB, then %2 KiB").arg(afterFirst).arg(afterSecond)));
#endif

    // The upload in flight went on undisturbed, and so did the next.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fEvent->mirrorPath(QStringLiteral("Smith/SLOW_0001.jpg"))), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fEvent->mirrorPath(QStringLiteral("Jones/NEXT_0002.jpg"))), kWaitMs);
    // The slow picture was received exactly once, so the flood caused no resend.
    QCOMPARE(fRuns.service().timesReceived(QStringLiteral("SLOW_0001.jpg")), 1);
}

void TestScripting::notifications_data()
{
    QTest::addColumn<QString>("server"); // none, answering, hanging
    QTest::newRow("no notification server") << "none";
    QTest::newRow("a notification server") << "answering";
    QTest::newRow("a server that never answers") << "hanging";
}

void TestScripting::notifications()
{
    QFETCH(QString, server);
    // Registered on the bus only for the answering and hanging rows.
    NotificationServer notes;
    notes.hang = server == QLatin1String("hanging");
    // The failure of the first picture comes after the start-up banner.
    QVERIFY(fRuns.service().setRules(R"([{"file": "FAIL_*", "http": 503}])"));
    // The "none" row passes no server, so nothing owns the notifications name.
    fRun = startStation({QStringLiteral("Smith/FAIL_0001.jpg")}, {}, {"--start-now"},
                        server == QLatin1String("none") ? nullptr : &notes);
    QVERIFY(fRun);
    ProgramRun &run = *fRun;
    const QString app = QStringLiteral("Ardo-VeriDevuzare");

    if (server == QLatin1String("none")) {
        // Watches the notification calls the station sends even though nobody owns the name.
        Monitor monitor(run, QStringLiteral("type='method_call',interface='org.freedesktop.Notifications'"));
        QTRY_VERIFY_WITH_TIMEOUT(log(run).contains(QLatin1String("no notification server on the session bus")), kWaitMs);
        // The failure banner is tried too, and the log says it once.
        QVERIFY2(QTest::qWaitFor([&] { return monitor.text().contains(QLatin1String("(Code=503)")); }, kWaitMs), qPrintable(monitor.text()));
        // The wait gives a repeated log line time to appear before the count is checked.
        QTest::qWait(1500);
        QCOMPARE(log(run).count(QLatin1String("no notification server on the session bus")), 1);
        // The station still answers after the notes find no server.
        QCOMPARE(run.command({"ctl", "status"}).exitCode, 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!notes.notes.isEmpty(), kWaitMs);
    // The first note is the start-up banner: the title is the application's name, and the text
    // begins "App Launched at: ".
    QVERIFY2(notes.notes.first().startsWith(app + QStringLiteral("|App Launched at: ")), qPrintable(notes.notes.first()));
    if (server == QLatin1String("answering")) {
        QTRY_VERIFY_WITH_TIMEOUT(notes.notes.size() >= 2, kWaitMs);
        // The failure note carries the 503 code in its title.
        QVERIFY2(notes.notes.at(1).startsWith(app + QStringLiteral(" (Code=503)|")), qPrintable(notes.notes.at(1)));
        return;
    }
    // The server holds the first call: the station neither waits for it nor
    // sends the next one, and answers at once.
    QTest::qWait(2500);
    // Only the held note arrived, so no second note was sent while the first went unanswered.
    QCOMPARE(notes.notes.size(), 1);
    QElapsedTimer clock;
    clock.start();
    // Status must answer within 4 s while the note is held.
    QCOMPARE(run.command({"ctl", "status"}).exitCode, 0);
    QVERIFY(clock.elapsed() < 4000);
    // The upload of the failing picture still took place.
    QTRY_VERIFY_WITH_TIMEOUT(fRuns.service().timesReceived(QStringLiteral("FAIL_0001.jpg")) >= 1, kWaitMs);
}

ARDO_TEST_MAIN(TestScripting)
#include "tst_Scripting.moc"
