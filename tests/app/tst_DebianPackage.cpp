// The Debian package as an operator gets it: cpack builds it from this
// build, it declares its dependencies (each one a package Debian knows),
// and unpacked into an empty root it holds the program (the front and the
// station program behind it) with its bundle, the menu entry and the icon in
// every size, and the program starts there ("--version") with nothing of the
// build tree around it.

#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
struct Run {
    int exitCode = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 110000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs))
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, process.errorString())};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAll())};
}
} // namespace

class TestDebianPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void declaresItsDependencies();
    void unpacksIntoAnEmptyRootAndRuns();
    void installsTheMenuEntryAndIcons();

private:
    QTemporaryDir fDir;
    QString fPackage;
    QString fRoot;
};

void TestDebianPackage::initTestCase()
{
    const QString build = qEnvironmentVariable("ARDO_BUILD_DIR", QStringLiteral(ARDO_BUILD_DIR));
    const Run cpack = run(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                                    build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), fDir.path()});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out));
    const QStringList debs = QDir(fDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    fPackage = fDir.filePath(debs.first());
    QVERIFY2(debs.first().startsWith(QLatin1String("ardo-veridevuzare_")), qPrintable(debs.first()));
    fRoot = fDir.filePath(QStringLiteral("root"));
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), fPackage, fRoot});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.out));
}

void TestDebianPackage::declaresItsDependencies()
{
    const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), fPackage, QStringLiteral("Depends")});
    QCOMPARE(depends.exitCode, 0);
    QStringList names;
    for (const QString &clause : depends.out.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << clause.split(QLatin1Char('|')).first().trimmed().section(QLatin1Char(' '), 0, 0);
    // The libraries found by dpkg-shlibdeps, and the platform plugins.
    for (const char *needed : {"qt6-qpa-plugins", "libqt6widgets6", "libexiv2-27", "libplist3", "libc6"})
        QVERIFY2(names.contains(QLatin1String(needed)), qPrintable(depends.out));
    for (const QString &name : names) {
        const Run known = run(QStringLiteral("apt-cache"), {QStringLiteral("show"), QStringLiteral("--no-all-versions"), name});
        QVERIFY2(known.exitCode == 0 && known.out.contains(QLatin1String("Package: ")), qPrintable(name));
    }
}

void TestDebianPackage::unpacksIntoAnEmptyRootAndRuns()
{
    // The front the operator runs, and the station program it hands over to.
    const QString program = fRoot + QStringLiteral("/usr/bin/ardo-veridevuzare");
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(QFileInfo(fRoot + QStringLiteral("/usr/libexec/ardo-veridevuzare/ardo-veridevuzare-station")).isExecutable());
    QVERIFY(QFileInfo::exists(fRoot + QStringLiteral("/usr/share/ardo-veridevuzare/Ardo-VeriDevuzare.bundle/Info.plist")));
    QVERIFY(QFileInfo(fRoot + QStringLiteral("/usr/share/ardo-veridevuzare/Ardo-VeriDevuzare.bundle/Resources/relaunch")).isExecutable());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ARDO_BUNDLE"));
    env.insert(QStringLiteral("HOME"), fDir.filePath(QStringLiteral("home")));
    const Run version = run(program, {QStringLiteral("--version")}, env, 20000);
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^Ardo-VeriDevuzare \\d+\\.\\d+")).match(version.out).hasMatch(), qPrintable(version.out));
    // The station program, in libexec, found the bundle from the front's folder.
    QVERIFY2(!version.out.contains(QLatin1String("no readable Info.plist")), qPrintable(version.out));
    // ctl runs in the front itself.
    const Run ctl = run(program, {QStringLiteral("ctl"), QStringLiteral("--help")}, env, 20000);
    QCOMPARE(ctl.exitCode, 0);
    QVERIFY2(ctl.out.startsWith(QLatin1String("Usage: ardo-veridevuzare ctl COMMAND")), qPrintable(ctl.out));
}

void TestDebianPackage::installsTheMenuEntryAndIcons()
{
    const QString entry = fRoot + QStringLiteral("/usr/share/applications/ardo-veridevuzare.desktop");
    const Run validate = run(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.exitCode == 0 && validate.out.trimmed().isEmpty(), qPrintable(validate.out));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString icon = fRoot + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/ardo-veridevuzare.png").arg(size);
        const QImage image(icon);
        QVERIFY2(!image.isNull(), qPrintable(icon));
        QCOMPARE(image.size(), QSize(size, size));
    }
    QVERIFY(QFileInfo::exists(fRoot + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/ardo-veridevuzare.svg")));
}

ARDO_TEST_MAIN(TestDebianPackage)
#include "tst_DebianPackage.moc"
