// The message log: entries in the C library's time form, cut at a kilobyte
// without breaking a character, whole when written from several threads,
// beside the bundle when its folder can be written and in the log folder
// otherwise.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "log/MessageLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Returns empty bytes when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestMessageLog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { MessageLog::CloseLog(); }
    void entryFormat_data();
    void entryFormat();
    void entryLengthIsBounded_data();
    void entryLengthIsBounded();
    void placement();
    void entriesFromThreadsStayWhole();
};

void TestMessageLog::entryFormat_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("entry");
    // A one-digit day is padded with a space, as in the C library's time string: "Dec  5".
    QTest::newRow("one-digit day")
        << QDateTime(QDate(2026, 12, 5), QTime(19, 44, 6)) << "applicationDidFinishLaunching"
        << QByteArray("[Sat Dec  5 19:44:06 2026] ==> applicationDidFinishLaunching\n");
    // The text's own trailing newline is kept, and the entry adds another, which gives a blank
    // line.
    QTest::newRow("two-digit day, early hour")
        << QDateTime(QDate(2027, 1, 11), QTime(3, 4, 5)) << "ibClickedOnQuit\n"
        << QByteArray("[Mon Jan 11 03:04:05 2027] ==> ibClickedOnQuit\n\n");
}

void TestMessageLog::entryFormat()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QFETCH(QByteArray, entry);
    QCOMPARE(MessageLog::formatEntry(text, when), entry);
}

void TestMessageLog::entryLengthIsBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << QStringLiteral("applicationWillFinishLaunching");
    // 5000 one-byte characters.
    QTest::newRow("long ASCII") << QString(5000, QLatin1Char('x'));
    // 3000 two-byte characters, 6000 bytes in UTF-8, so a cut can land in the middle of a
    // character.
    QTest::newRow("long two-byte characters") << QString(3000, QChar(0x00E9));
    // A four-byte character repeated 700 times, 2800 bytes.
    QTest::newRow("long four-byte characters") << QString::fromUtf8("\xF0\x9F\x93\xB7").repeated(700);
}

void TestMessageLog::entryLengthIsBounded()
{
    QFETCH(QString, text);
    const QByteArray entry = MessageLog::formatEntry(text, QDateTime::currentDateTime());
    // Even a cut entry keeps its final newline within the bound.
    QVERIFY(entry.size() <= MessageLog::kMaxEntryBytes);
    QVERIFY(entry.endsWith('\n'));
    const QString decoded = QString::fromUtf8(entry);
    // Half a character decodes to the replacement character.
    QVERIFY2(!decoded.contains(QChar::ReplacementCharacter), "a character was cut in half");
    // The body starts 5 characters after the start of " ==> " and drops the final newline.
    const QString body = decoded.mid(decoded.indexOf(QLatin1String(" ==> ")) + 5).chopped(1);
    // A cut keeps the start of the message. A cut entry must then fill all but under 4 bytes,
    // since one UTF-8 character is at most 4 bytes long.
    QVERIFY(text.startsWith(body));
    // A message that fits goes whole; a longer one fills the entry.
    if (text.toUtf8().size() < MessageLog::kMaxEntryBytes / 2)
        QCOMPARE(body, text);
    else
        QVERIFY(entry.size() > MessageLog::kMaxEntryBytes - 4);
}

void TestMessageLog::placement()
{
    QTemporaryDir dir;
    const QString bundleFolder = dir.filePath(QStringLiteral("apps"));
    const QString logFolder = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(bundleFolder));
    const QString beside = QDir(bundleFolder).filePath(MessageLog::fileName());
    QCOMPARE(MessageLog::fileName(), QStringLiteral("Ardo-VeriDevuzareLog.txt"));

    // Beside the bundle; an earlier launch's entries are gone.
    TestFiles::write(beside, "[Fri Dec  4 10:00:00 2026] ==> from the launch before\n");
    // InitLog returns the path it chose, here the one in the bundle folder.
    QCOMPARE(MessageLog::InitLog(bundleFolder, logFolder), beside);
    MessageLog::LogMessage(QStringLiteral("applicationWillFinishLaunching"));
    MessageLog::CloseLog();
    // This message comes after CloseLog, so it must not reach the file. The count of one line
    // below checks that.
    MessageLog::LogMessage(QStringLiteral("after the close"));
    const QByteArray written = readAll(beside);
    QVERIFY(written.endsWith("] ==> applicationWillFinishLaunching\n"));
    QCOMPARE(written.count('\n'), 1);

    // A bundle folder that cannot take the file: the log folder instead.
    const QString blocked = dir.filePath(QStringLiteral("not-a-folder"));
    // A file stands where the bundle folder would be, so nothing can be created in it.
    TestFiles::write(blocked, "a file where the bundle's folder would be");
    const QString fallback = QDir(logFolder).filePath(MessageLog::fileName());
    // The test never made the logs folder, so this fallback depends on InitLog making it.
    QCOMPARE(MessageLog::InitLog(blocked, logFolder), fallback);
    MessageLog::LogMessage(QStringLiteral("applicationDidFinishLaunching"));
    QVERIFY(readAll(fallback).endsWith("] ==> applicationDidFinishLaunching\n"));
}

void TestMessageLog::entriesFromThreadsStayWhole()
{
    QTemporaryDir dir;
    // Both folders are the same, so the log lands in dir either way.
    const QString path = MessageLog::InitLog(dir.path(), dir.path());
    QVERIFY(!path.isEmpty());
    constexpr int kThreads = 4;
    constexpr int kEntries = 250;
    std::vector<std::thread> threads;
    // Four threads of 250 entries each, 1000 in all, write at the same time.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                MessageLog::LogMessage(QStringLiteral("thread %1 entry %2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('.'))));
        });
    for (std::thread &thread : threads)
        thread.join();
    MessageLog::CloseLog();

    const QList<QByteArray> lines = readAll(path).split('\n');
    // Splitting on '\n' leaves an empty last item after the final newline, hence the one extra.
    QCOMPARE(lines.size(), kThreads * kEntries + 1);
    // Each line holds the time in the C library form, then a message with exactly 40 dots.
    // Interleaved writes would break the shape of a line.
    const QRegularExpression whole(QStringLiteral("^\\[\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\\] ==> "
                                                  "thread \\d entry \\d+ \\.{40}$"));
    // The empty last item is skipped.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(whole.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
}

ARDO_TEST_MAIN(TestMessageLog)
#include "tst_MessageLog.moc"
