// The instance lock: a lock whose process has ended, whose number another
// program or this very process now has, never keeps a station from
// starting (nor makes a standby of the crash agent wait); a lock from
// another machine is respected and named.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "app/InstanceGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

namespace {
// A process number no process has any more.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"));
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}
} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT
private slots:
    void staleLocks_data();
    void staleLocks();
};

void TestInstanceGuard::staleLocks_data()
{
    QTest::addColumn<QString>("holder"); // "ended", "self", "other program"
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("acquired");
    const QString here = QSysInfo::machineHostName();
    QTest::newRow("a station that was killed") << "ended" << here << true;
    QTest::newRow("this process's own number, from an earlier life") << "self" << here << true;
    QTest::newRow("the number now belongs to another program") << "other program" << here << true;
    QTest::newRow("a lock taken on another machine") << "ended" << "elsewhere.example" << false;
}

void TestInstanceGuard::staleLocks()
{
    QFETCH(QString, holder);
    QFETCH(QString, host);
    QFETCH(bool, acquired);
    QProcess other;
    qint64 pid = QCoreApplication::applicationPid();
    if (holder == QLatin1String("ended")) {
        pid = endedProcess();
    } else if (holder == QLatin1String("other program")) {
        other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        pid = other.processId();
    }
    TestFiles::write(InstanceGuard::lockPath(),
                     QStringLiteral("%1\n%2\n%3\n").arg(pid).arg(QCoreApplication::applicationName(), host).toUtf8());

    // What a standby of the crash agent sees, without touching the lock.
    qint64 holderPid = 0;
    QCOMPARE(InstanceGuard::isStationRunning(&holderPid), !acquired);
    QCOMPARE(holderPid, pid);

    InstanceGuard guard;
    QCOMPARE(guard.claim() == InstanceGuard::Claim::Acquired, acquired);
    if (acquired) {
        QFile lock(InstanceGuard::lockPath());
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
    } else {
        QCOMPARE(guard.holderHost(), host);
        QCOMPARE(guard.holderPid(), pid);
    }
    guard.release();
    QFile::remove(InstanceGuard::lockPath());
    other.kill();
    other.waitForFinished();
}

ARDO_TEST_MAIN(TestInstanceGuard)
#include "tst_InstanceGuard.moc"
