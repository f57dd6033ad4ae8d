// The front program `ardo-veridevuzare` and the station program behind it:
// the front hands every command line but `ctl` to the station program by
// exec (same process, same arguments), from the build tree's layout and from
// the installed one; it says so plainly when the station program is missing
// or cannot run; `ctl` needs no station program; and the front loads no
// Qt Gui. The station program finds its front again (FrontProgram), which is
// what a relaunch, the crash agent and the bundle lookup rely on.
// tst_Lifecycle follows a relaunch and the crash agent through the front.

#include "support/ProgramRun.h"
#include "support/TestMain.h"

#include "platform/FrontProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {
const QString kStationName = QStringLiteral("ardo-veridevuzare-station");
const QString kInstalledStationDir = QStringLiteral("libexec/ardo-veridevuzare");

struct Run {
    int exitCode = -1;
    qint64 pid = 0;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(10000))
        return result;
    result.pid = process.processId();
    if (!process.waitForFinished(30000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPlain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A copy of the built front in root/bin (a copy, not a link: the front
// looks for the station program beside its own file).
QString copyFront(const QString &root)
{
    const QString front = root + QStringLiteral("/bin/ardo-veridevuzare");
    QDir().mkpath(root + QStringLiteral("/bin"));
    return QFile::copy(ProgramRun::program(), front) ? front : QString();
}
} // namespace

class TestFrontProgram : public QObject
{
    Q_OBJECT
private slots:
    void handsTheCommandLineToTheStationProgram_data();
    void handsTheCommandLineToTheStationProgram();
    void saysWhyTheStationProgramCannotRun_data();
    void saysWhyTheStationProgramCannotRun();
    void ctlRunsWithoutTheStationProgram();
    void frontLoadsNoQtGui();
    void stationProgramFindsItsFront_data();
    void stationProgramFindsItsFront();
};

void TestFrontProgram::handsTheCommandLineToTheStationProgram_data()
{
    QTest::addColumn<QString>("stationDir"); // below the root; the front is in bin/
    QTest::newRow("build tree: beside the front") << QStringLiteral("bin");
    QTest::newRow("installed: libexec") << kInstalledStationDir;
}

void TestFrontProgram::handsTheCommandLineToTheStationProgram()
{
    QFETCH(QString, stationDir);
    QTemporaryDir root;
    const QString front = copyFront(root.path());
    QVERIFY(!front.isEmpty());
    // A station program that tells its process number and its arguments.
    QVERIFY(writeFile(root.filePath(stationDir + QLatin1Char('/') + kStationName),
                      "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$#\"\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n", kExecutable));

    const QStringList args{QStringLiteral("--headless"), QStringLiteral("/path with blanks/"), QString(),
                           QStringLiteral("ctl"), QStringLiteral("-fromcrashagent")};
    const Run handed = run(front, args);
    QCOMPARE(handed.exitCode, 0);
    QVERIFY2(handed.err.isEmpty(), qPrintable(handed.err));
    QStringList expected{QString::number(handed.pid), QString::number(args.size())};
    for (const QString &a : args)
        expected << QLatin1Char('[') + a + QLatin1Char(']');
    QCOMPARE(handed.out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // No arguments at all (the window program) is handed over too.
    const Run bare = run(front, {});
    QCOMPARE(bare.out, QStringLiteral("%1\n0\n").arg(bare.pid));
}

void TestFrontProgram::saysWhyTheStationProgramCannotRun_data()
{
    QTest::addColumn<QString>("what"); // "missing", "plain" (not executable), "folder"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringLiteral("missing") << 127 << QStringLiteral("is missing (looked for [");
    QTest::newRow("not executable") << QStringLiteral("plain") << 126 << QStringLiteral("is not an executable file");
    QTest::newRow("a folder") << QStringLiteral("folder") << 126 << QStringLiteral("is not an executable file");
}

void TestFrontProgram::saysWhyTheStationProgramCannotRun()
{
    QFETCH(QString, what);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir root;
    const QString front = copyFront(root.path());
    QVERIFY(!front.isEmpty());
    const QString station = root.filePath(QStringLiteral("bin/") + kStationName);
    if (what == QLatin1String("plain"))
        QVERIFY(writeFile(station, "#!/bin/sh\necho started\n", kPlain));
    else if (what == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(station));

    for (const QStringList &args : {QStringList{QStringLiteral("--version")}, QStringList{QStringLiteral("--headless")}}) {
        const Run refused = run(front, args);
        QCOMPARE(refused.exitCode, exitCode);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.startsWith(QLatin1String("ardo-veridevuzare: the station program ")), qPrintable(refused.err));
        QVERIFY2(refused.err.contains(message), qPrintable(refused.err));
        QVERIFY2(refused.err.contains(what == QLatin1String("missing") ? root.filePath(kInstalledStationDir) : station),
                 qPrintable(refused.err));
        QVERIFY2(refused.err.trimmed().endsWith(QLatin1String("reinstall the program")), qPrintable(refused.err));
    }
}

void TestFrontProgram::ctlRunsWithoutTheStationProgram()
{
    QTemporaryDir root;
    const QString front = copyFront(root.path());
    QVERIFY(!front.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const Run noBus = run(front, {QStringLiteral("ctl"), QStringLiteral("status")}, env);
    QCOMPARE(noBus.exitCode, 1);
    QVERIFY2(noBus.err.startsWith(QLatin1String("ardo-veridevuzare ctl: no session bus")), qPrintable(noBus.err));
    const Run usage = run(front, {QStringLiteral("ctl")}, env);
    QCOMPARE(usage.exitCode, 2);
    QVERIFY2(usage.err.startsWith(QLatin1String("Usage: ardo-veridevuzare ctl COMMAND")), qPrintable(usage.err));
}

void TestFrontProgram::frontLoadsNoQtGui()
{
    const Run ldd = run(QStringLiteral("ldd"), {ProgramRun::program()});
    QCOMPARE(ldd.exitCode, 0);
    QVERIFY2(ldd.out.contains(QLatin1String("libQt6DBus")), qPrintable(ldd.out));
    for (const char *library : {"libQt6Gui", "libQt6Widgets", "libQt6Network", "libexiv2", "libplist", "libcrypto"})
        QVERIFY2(!ldd.out.contains(QLatin1String(library)), qPrintable(ldd.out));
}

void TestFrontProgram::stationProgramFindsItsFront_data()
{
    QTest::addColumn<QString>("stationDir");
    QTest::addColumn<QString>("frontDir"); // empty: no front to be found
    QTest::newRow("build tree") << QStringLiteral("build") << QStringLiteral("build");
    QTest::newRow("installed") << kInstalledStationDir << QStringLiteral("bin");
    QTest::newRow("no front") << kInstalledStationDir << QString();
}

void TestFrontProgram::stationProgramFindsItsFront()
{
    QFETCH(QString, stationDir);
    QFETCH(QString, frontDir);
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath(stationDir)));
    QString front;
    if (!frontDir.isEmpty()) {
        front = root.filePath(frontDir + QStringLiteral("/ardo-veridevuzare"));
        QVERIFY(writeFile(front, "#!/bin/sh\n", kExecutable));
    }
    QCOMPARE(FrontProgram::forProgramIn(root.filePath(stationDir)), QFileInfo(front).canonicalFilePath());
    // A file of that name that cannot run is no front.
    if (!front.isEmpty()) {
        QVERIFY(QFile::setPermissions(front, kPlain));
        QCOMPARE(FrontProgram::forProgramIn(root.filePath(stationDir)), QString());
    }
    // A test program has no front beside it: it names itself.
    QCOMPARE(FrontProgram::filePath(), QCoreApplication::applicationFilePath());
}

ARDO_TEST_MAIN(TestFrontProgram)
#include "tst_FrontProgram.moc"
