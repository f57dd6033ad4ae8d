// The login password travels with every upload; the shipped service address
// is plain HTTP. The operator is told once per launch when it goes readable
// to another machine.

#include "support/ErrorOutputCapture.h"
#include "support/TestMain.h"

#include "net/PlainHttpWarning.h"

// Pairs a table of URL and secret cases for the applies verdict with a sequence of noteRequest
// calls that checks the warning's output and its once-per-launch rule.
class TestPlainHttpWarning : public QObject
{
    Q_OBJECT
private slots:
    void applies_data();
    void applies();
    void oncePerLaunch();
};

void TestPlainHttpWarning::applies_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<bool>("warned");
    // One non-empty secret; the last two rows show that applies needs at least one non-empty entry
    // in the list.
    const QStringList password{QStringLiteral("gala123")};
    QTest::newRow("http to a service") << "http://upload.example.com/up.php" << password << true;
    QTest::newRow("http to an address") << "http://192.0.2.7:8080/up" << password << true;
    // A scheme in capitals still counts as plain HTTP.
    QTest::newRow("HTTP in capitals") << "HTTP://upload.example.com/" << password << true;
    QTest::newRow("https") << "https://upload.example.com/up.php" << password << false;
    QTest::newRow("loopback address") << "http://127.0.0.1:8080/up" << password << false;
    // Any 127.x.x.x address is exempt as loopback, not only 127.0.0.1.
    QTest::newRow("loopback range") << "http://127.8.0.1/up" << password << false;
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080/up" << password << false;
    // The host name is matched without regard to case.
    QTest::newRow("localhost") << "http://LocalHost:8080/up" << password << false;
    // A list holding only an empty string counts as no password, so no warning applies.
    QTest::newRow("no password") << "http://upload.example.com/" << QStringList{QString()} << false;
    QTest::newRow("no secrets at all") << "http://upload.example.com/" << QStringList{} << false;
}

void TestPlainHttpWarning::applies()
{
    QFETCH(QString, url);
    QFETCH(QStringList, secrets);
    QFETCH(bool, warned);
    // Only the verdict is compared here; the log and the once-per-launch state are checked in
    // oncePerLaunch.
    QCOMPARE(PlainHttpWarning::applies(QUrl(url), secrets), warned);
}

void TestPlainHttpWarning::oncePerLaunch()
{
    // Clears the once-per-launch state so a warning spent earlier in this process can't hide the
    // one expected below.
    PlainHttpWarning::reset();
    ErrorOutputCapture log;
    const QStringList password{QStringLiteral("gala123")};
    // A loopback request returns false and must not use up the single warning; if it did, the next
    // call would return false.
    QVERIFY(!PlainHttpWarning::noteRequest(QUrl(QStringLiteral("http://127.0.0.1/up")), password));
    QVERIFY(PlainHttpWarning::noteRequest(QUrl(QStringLiteral("http://upload.example.com/up")), password));
    QVERIFY(!PlainHttpWarning::noteRequest(QUrl(QStringLiteral("http://upload.example.com/up")), password));
    // A different remote host gets no second warning: the limit is once per launch, not once per
    // host.
    QVERIFY(!PlainHttpWarning::noteRequest(QUrl(QStringLiteral("http://other.example.com/up")), password));
    // Exactly one warning line, naming the first remote host.
    QCOMPARE(log.countLines(QStringLiteral("WARNING: the login password goes to upload.example.com over plain HTTP")), 1);
    // The password text never reaches the output.
    QVERIFY(!log.text().contains(QStringLiteral("gala123")));
}

ARDO_TEST_MAIN(TestPlainHttpWarning)
#include "tst_PlainHttpWarning.moc"
