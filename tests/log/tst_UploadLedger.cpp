// The upload ledger's file: one line per entry in the day's file (the day
// beginning at 03:00), a torn or foreign line skipped and counted by the
// reader, a torn last line never swallowing the next entry, and a folder
// that cannot take the file reported, not fatal.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "log/UploadLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {
// Builds a local wall-clock time in December 2026 with no time zone given, so the 03:00 day
// boundary tested is the one on the local clock.
QDateTime local(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// An entry shaped like a ledger line: the time in the ledger's own text form, the item, and a
// fixed outcome. The tear test later serialises the same object compactly to check the file's
// exact bytes.
QJsonObject entry(const QString &item, const QDateTime &when)
{
    return QJsonObject{{QStringLiteral("time"), UploadLedger::timeText(when)},
                       {QStringLiteral("item"), item},
                       {QStringLiteral("outcome"), QStringLiteral("mirror")}};
}

// Reduces a reading to its items in the order read, so one comparison checks both which entries
// survived and their order.
QStringList items(const UploadLedger::Reading &reading)
{
    QStringList out;
    for (const QJsonObject &e : reading.entries)
        out << e.value(QStringLiteral("item")).toString();
    return out;
}

// Appends bytes behind the ledger's back, so lines already in the file stay. A failing QVERIFY
// here returns only from this helper.
void appendRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes);
}
} // namespace

class TestUploadLedger : public QObject
{
    Q_OBJECT
private slots:
    void linesGoToTheDaysFile();
    void tornAndForeignLinesAreSkippedAndCounted();
    void unwritableFolderIsReported();
};

void TestUploadLedger::linesGoToTheDaysFile()
{
    QTemporaryDir dir;
    UploadLedger ledger(dir.path(), QStringLiteral("ardo-veridevuzare"));
    // 23:00 on the 5th belongs to the 5th's file. 02:59 on the 6th is still in the day that began
    // at 03:00 on the 5th. 03:00 on the 6th opens the 6th's file, so three entries give two files.
    QVERIFY(ledger.append(entry(QStringLiteral("/a.jpg"), local(5, 23, 0)), local(5, 23, 0)));
    QVERIFY(ledger.append(entry(QStringLiteral("/b.jpg"), local(6, 2, 59)), local(6, 2, 59)));
    QVERIFY(ledger.append(entry(QStringLiteral("/c.jpg"), local(6, 3, 0)), local(6, 3, 0)));

    // Each file name is the prefix, "_ledger_" and the ledger day as year_month_day, with a .jsonl
    // extension.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("ardo-veridevuzare_ledger_2026_12_05.jsonl"),
                          QStringLiteral("ardo-veridevuzare_ledger_2026_12_06.jsonl")}));
    const UploadLedger::Reading all = ledger.read();
    QCOMPARE(items(all), (QStringList{QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg"), QStringLiteral("/c.jpg")}));
    QCOMPARE(all.skipped, 0);
    // The bound filters by entry time, not by file: /b.jpg sits in the 5th's file yet comes back
    // because 02:59 on the 6th is after 00:00.
    QCOMPARE(items(ledger.read(local(6, 0, 0))), (QStringList{QStringLiteral("/b.jpg"), QStringLiteral("/c.jpg")}));
    // The bound is inclusive: an entry at exactly 03:00 is kept.
    QCOMPARE(items(ledger.read(local(6, 3, 0))), QStringList{QStringLiteral("/c.jpg")});
}

void TestUploadLedger::tornAndForeignLinesAreSkippedAndCounted()
{
    QTemporaryDir dir;
    UploadLedger ledger(dir.path(), QStringLiteral("ardo-veridevuzare"));
    const QDateTime now = local(6, 12, 0);
    QVERIFY(ledger.append(entry(QStringLiteral("/before.jpg"), now), now));
    // The path of the same day's file, so the raw bytes land where the ledger reads.
    const QString path = ledger.fileFor(now);
    // Three complete lines that are not entries: not JSON, JSON whose root is an array, and an
    // object without a time. Each is skipped and counted.
    appendRaw(path, "not json at all\n[1, 2, 3]\n{\"item\": \"/no-time.jpg\"}\n");
    // What a crash in the middle of a write leaves: a line without its end.
    appendRaw(path, "{\"time\": \"2026-12-06T12:00:01.000+01:00\", \"item\": \"/tor");
    QVERIFY(ledger.append(entry(QStringLiteral("/after.jpg"), now), now));

    const UploadLedger::Reading reading = ledger.read();
    QCOMPARE(items(reading), (QStringList{QStringLiteral("/before.jpg"), QStringLiteral("/after.jpg")}));
    // The three foreign lines plus the torn one make 4.
    QCOMPARE(reading.skipped, 4);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The torn fragment was ended by a newline before /after.jpg was written, so the new entry
    // sits whole on its own line.
    QVERIFY(file.readAll().endsWith("\"/tor\n" + QJsonDocument(entry(QStringLiteral("/after.jpg"), now)).toJson(QJsonDocument::Compact) + "\n"));
}

void TestUploadLedger::unwritableFolderIsReported()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Logs"));
    // A plain file stands where the folder should be, so the ledger can neither create the folder
    // nor write inside it.
    TestFiles::write(folder, "a file where the log folder should be");
    UploadLedger ledger(folder, QStringLiteral("ardo-veridevuzare"));
    QString why;
    QVERIFY(!ledger.append(entry(QStringLiteral("/a.jpg"), local(6, 12, 0)), local(6, 12, 0), &why));
    QVERIFY2(why.contains(folder), qPrintable(why));
    // Reading a folder that cannot hold the file gives no entries rather than an error.
    QCOMPARE(ledger.read().entries.size(), 0);
}

ARDO_TEST_MAIN(TestUploadLedger)
#include "tst_UploadLedger.moc"
