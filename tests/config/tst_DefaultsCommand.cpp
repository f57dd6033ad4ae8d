/*
 * Exercises the defaults subcommand two ways: in process through DefaultsCommand::run, with output
 * and errors captured into strings, and as a separate program through ProgramRun for the FIFO
 * cases. Each case checks the exit status, the message and what actually reached the preference
 * file. In the rows, usage mistakes give 2 and refused actions give 1. init clears every user
 * value before each test function, so a test sees only the registered defaults plus what it writes
 * itself. run clears both buffers first, so each assertion sees the text of one call only.
 */
#include "support/ErrorOutputCapture.h"
#include "support/PlistBytes.h"
#include "support/ProgramRun.h"
#include "support/TestMain.h"

#include "app/DefaultsCommand.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

// The subcommand runs against the standard store of the test's HOME and the
// bundle of the build, as the installed program would.
class TestDefaultsCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void usageErrors_data();
    void usageErrors();
    void writeThenRead_data();
    void writeThenRead();
    void readShowsDefaultsUnderUserValues();
    void deleteFallsBackToTheDefault();
    void exportAndImport();
    void importRefusesWhatItCannotRead_data();
    void importRefusesWhatItCannotRead();
    void importRefusesValuesThatDoNotFitTheirKey_data();
    void importRefusesValuesThatDoNotFitTheirKey();
    void fifosNeverBlock_data();
    void fifosNeverBlock();
    void passwordsAreNeverShown();

private:
    int run(const QStringList &args);
    // Text the last run wrote to its output stream; errors go to fErr and never here, as
    // usageErrors checks.
    QString fOut;
    QString fErr;
    // Every call returns the same shared store, so values written by one run are visible to the
    // next until init clears them.
    PreferenceStore &store() { return PreferenceStore::standard(); }
};

// With a 022 mask, a file created with mode 0666 would come out 0644, so the 0600 check in
// passwordsAreNeverShown passes only if the command restricts the mode itself.
void TestDefaultsCommand::initTestCase()
{
    ::umask(022); // what a login shell usually leaves
}

void TestDefaultsCommand::init()
{
    // Removing every user value lets reads fall back to the registered defaults, which
    // deleteFallsBackToTheDefault and readShowsDefaultsUnderUserValues rely on.
    for (const QString &key : store().userValues().keys())
        store().removeValue(key);
}

int TestDefaultsCommand::run(const QStringList &args)
{
    fOut.clear();
    fErr.clear();
    // Both streams are destroyed when run returns, which flushes anything they buffered into fOut
    // and fErr before the caller reads them.
    QTextStream out(&fOut);
    QTextStream err(&fErr);
    return DefaultsCommand::run(args, out, err);
}

void TestDefaultsCommand::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Status 2 marks a malformed command line, while 1 marks a well-formed request that could not
    // be carried out, such as reading or deleting a key with no value.
    QTest::newRow("no action") << QStringList{} << 2 << "missing the action";
    QTest::newRow("unknown action") << QStringList{"frob"} << 2 << "unknown action 'frob'";
    QTest::newRow("read two keys") << QStringList{"read", "a", "b"} << 2 << "at most one key";
    QTest::newRow("read unknown key") << QStringList{"read", "prefNoSuchKey"} << 1 << "has no value";
    QTest::newRow("write without value") << QStringList{"write", "prefA"} << 2 << "write takes";
    QTest::newRow("write bad type") << QStringList{"write", "prefA", "-date", "x"} << 2 << "unknown type '-date'";
    QTest::newRow("write bad bool") << QStringList{"write", "prefA", "-bool", "maybe"} << 2 << "not a valid bool";
    QTest::newRow("write bad int") << QStringList{"write", "prefA", "-int", "12x"} << 2 << "not a valid int";
    QTest::newRow("write bad float") << QStringList{"write", "prefA", "-float", "inf"} << 2 << "not a valid float";
    QTest::newRow("write option as key") << QStringList{"write", "-bool", "YES"} << 2 << "is no key name";
    QTest::newRow("delete absent") << QStringList{"delete", "prefNoSuchKey"} << 1 << "no value of the user's";
    QTest::newRow("import unreadable") << QStringList{"import", "/nonexistent/x.plist"} << 1 << "nothing changed";
    // The message names the base path with ".plist" appended, the same suffix that export adds on
    // success.
    QTest::newRow("export nowhere") << QStringList{"export", "/nonexistent/dir/x"} << 1 << "/nonexistent/dir/x.plist";
}

void TestDefaultsCommand::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QCOMPARE(run(args), status);
    QVERIFY2(fErr.contains(message), qPrintable(fErr));
    QVERIFY(fOut.isEmpty());
    // No row may leave prefA behind, so a rejected write must not store anything before it fails.
    QVERIFY(!store().hasUserValue(QStringLiteral("prefA")));
}

void TestDefaultsCommand::writeThenRead_data()
{
    QTest::addColumn<QStringList>("writeArgs");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("printed");
    // Without a type flag the value stays text even when it looks like a number.
    QTest::newRow("untyped is a string") << QStringList{"prefA", "42"} << QVariant("42") << "42";
    QTest::newRow("string with spaces") << QStringList{"prefA", "-string", " Event 7 "} << QVariant(" Event 7 ") << " Event 7 ";
    QTest::newRow("bool YES") << QStringList{"prefA", "-bool", "YES"} << QVariant(true) << "YES";
    // Bools print as YES or NO whatever spelling was written, so "false" reads back as "NO".
    QTest::newRow("bool false") << QStringList{"prefA", "-bool", "false"} << QVariant(false) << "NO";
    // Int values are stored as qint64; the type comparison below fails if a narrower int type
    // lands in the file.
    QTest::newRow("int") << QStringList{"prefA", "-int", "-7"} << QVariant(qint64(-7)) << "-7";
    QTest::newRow("float") << QStringList{"prefA", "-float", "2.5"} << QVariant(2.5) << "2.5";
}

void TestDefaultsCommand::writeThenRead()
{
    QFETCH(QStringList, writeArgs);
    QFETCH(QVariant, stored);
    QFETCH(QString, printed);
    QCOMPARE(run(QStringList{"write"} + writeArgs), 0);
    // A fresh PreferenceStore on the same file shows what reached disk, not only what the shared
    // store holds in memory.
    const QVariant inFile = PreferenceStore(store().filePath()).value(QStringLiteral("prefA"));
    QCOMPARE(inFile, stored);
    QCOMPARE(inFile.typeId(), stored.typeId());
    QCOMPARE(run({"read", "prefA"}), 0);
    QCOMPARE(fOut, printed + QLatin1Char('\n'));
}

void TestDefaultsCommand::readShowsDefaultsUnderUserValues()
{
    QCOMPARE(run({"write", "prefSecondsBetweenScans", "-float", "12"}), 0);
    QCOMPARE(run({"read"}), 0);
    // A read without a key prints every value as one JSON object, with user values laid over the
    // registered defaults.
    const QJsonObject all = QJsonDocument::fromJson(fOut.toUtf8()).object();
    QCOMPARE(all.value("prefSecondsBetweenScans").toDouble(), 12.0);
    QCOMPARE(all.value("prefDaysToSaveLogs").toInt(), 14); // a registered default
    // A default that is itself a dictionary comes out as a nested JSON object rather than as
    // flattened text.
    QCOMPARE(all.value("prefLaunchCrashAgentContent").toObject().value("ThrottleInterval").toInt(), 30);
}

void TestDefaultsCommand::deleteFallsBackToTheDefault()
{
    QCOMPARE(run({"write", "prefDaysToSaveLogs", "-int", "40"}), 0);
    QCOMPARE(run({"delete", "prefDaysToSaveLogs"}), 0);
    QCOMPARE(run({"read", "prefDaysToSaveLogs"}), 0);
    // After the delete, the registered default of 14 shows through in place of the 40 that was
    // written.
    QCOMPARE(fOut, QStringLiteral("14\n"));

    // A forced key may be written, with a note that the next launch restores it.
    QCOMPARE(run({"write", "prefDoRedirectNSLog", "-bool", "NO"}), 0);
    QVERIFY2(fErr.contains("forced setting"), qPrintable(fErr));
    QCOMPARE(run({"read", "prefDoRedirectNSLog"}), 0);
    // The write itself succeeds with a warning, yet the read still prints YES.
    QCOMPARE(fOut, QStringLiteral("YES\n"));
}

void TestDefaultsCommand::exportAndImport()
{
    QCOMPARE(run({"write", "userLoginName1", "ann"}), 0);
    const QString base = QDir::homePath() + QStringLiteral("/saved");
    QCOMPARE(run({"export", base}), 0);
    QCOMPARE(fOut, base + QStringLiteral(".plist\n"));
    const auto file = PlistConverter::dictionaryFromFile(base + QStringLiteral(".plist"));
    QVERIFY(file.has_value());
    QCOMPARE(file->value("userLoginName1").toString(), QStringLiteral("ann"));
    // init removed every user value, so this key can only come from the registered defaults:
    // export writes defaults as well as user values.
    QVERIFY(file->contains("prefSecondsBetweenScans"));

    QCOMPARE(run({"write", "userLoginName1", "bob"}), 0);
    QCOMPARE(run({"import", base + QStringLiteral(".plist")}), 0);
    // The import puts back "ann" over the newer "bob", which shows that imported values replace
    // existing user values.
    QCOMPARE(PreferenceStore(store().filePath()).stringValue("userLoginName1"), QStringLiteral("ann"));
}

void TestDefaultsCommand::importRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("NUL inside a string")
        << PlistBytes::xml("<dict><key>userLoginName1</key><string>taken</string>"
                           "<key>userEnteredEventName1</key><string>a" + QByteArray(1, '\0') + "b</string></dict>");
    QTest::newRow("binary string with NUL") << PlistBytes::binaryWithNul(false);
    QTest::newRow("nested 50000 deep") << PlistBytes::xmlNested(50000);
    QTest::newRow("binary, nested 50000 deep") << PlistBytes::binaryNested(50000);
}

void TestDefaultsCommand::importRefusesWhatItCannotRead()
{
    QFETCH(QByteArray, content);
    // A user value that a partial import would overwrite; the check at the end proves it is
    // untouched.
    QCOMPARE(run({"write", "userLoginName1", "mine"}), 0);
    const QString path = QDir::homePath() + QStringLiteral("/hostile.plist");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QCOMPARE(run({"import", path}), 1);
    QVERIFY2(fErr.contains(QStringLiteral("nothing changed")), qPrintable(fErr));
    QCOMPARE(PreferenceStore(store().filePath()).stringValue("userLoginName1"), QStringLiteral("mine"));
}

void TestDefaultsCommand::importRefusesValuesThatDoNotFitTheirKey_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("reason");
    QTest::newRow("dictionary as the source folder")
        << QByteArray("<key>prefLocalSourceUploadFolder</key><dict><key>a</key><string>b</string></dict>")
        << "prefLocalSourceUploadFolder: it must be text, not a dictionary";
    QTest::newRow("NaN wait") << QByteArray("<key>prefDoContinueAfterHttp5xxErrorSecs</key><real>nan</real>")
                              << "prefDoContinueAfterHttp5xxErrorSecs: nan is not a finite number";
    QTest::newRow("negative wait") << QByteArray("<key>prefDoContinueAfterFailedUploadSecs</key><real>-5</real>")
                                   << "prefDoContinueAfterFailedUploadSecs: -5 is below zero";
    QTest::newRow("word for a switch") << QByteArray("<key>prefAutoStartUploadAtStartup</key><string>maybe</string>")
                                       << "prefAutoStartUploadAtStartup: it must be a boolean, not text";
    QTest::newRow("list for a wait") << QByteArray("<key>prefUploadTimeOut</key><array/>")
                                     << "prefUploadTimeOut: it must be a number, not a list";
}

// One wrong value refuses the whole file: the settings stay a set the
// operator chose, and the message names the key and what is wrong.
void TestDefaultsCommand::importRefusesValuesThatDoNotFitTheirKey()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, reason);
    QCOMPARE(run({"write", "userLoginName1", "mine"}), 0);
    const QString path = QDir::homePath() + QStringLiteral("/wrong.plist");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file also carries userLoginName1 = theirs alongside the one bad entry, and even that
    // must not land: the check below still expects "mine".
    file.write(PlistBytes::xml("<dict><key>userLoginName1</key><string>theirs</string>"
                               "<key>prefSecondsBetweenScans</key><string>30</string>"
                               "<key>prefDoUseDeleteOldPhotos</key><integer>1</integer>" + entry + "</dict>"));
    file.close();
    QCOMPARE(run({"import", path}), 1);
    QVERIFY2(fErr.contains(reason) && fErr.contains(QStringLiteral("nothing changed")), qPrintable(fErr));
    QCOMPARE(PreferenceStore(store().filePath()).stringValue("userLoginName1"), QStringLiteral("mine"));
}

void TestDefaultsCommand::fifosNeverBlock_data()
{
    QTest::addColumn<bool>("asPreferenceFile");
    QTest::newRow("FIFO as the preference file") << true;
    QTest::newRow("FIFO given to import") << false;
}

// Nobody ever writes into the FIFO: a read that opened it would wait for good.
void TestDefaultsCommand::fifosNeverBlock()
{
    QFETCH(bool, asPreferenceFile);
    QTemporaryDir home;
    // The program runs as its own process with a temporary HOME, and each command gets 10000 ms,
    // so a hang shows up as "timed out" instead of stalling the test.
    ProgramRun program(home.path(), qEnvironmentVariable("ARDO_BUNDLE"));
    const ProgramRun::Result first = program.command({"defaults", "write", "userLoginName1", "ann"}, 10000);
    QCOMPARE(first.exitCode, 0);
    // The path is rebuilt under the temporary HOME from the file name of this process's store,
    // which means both processes must use the same file name.
    const QString preferenceFile = home.filePath(QStringLiteral("Library/Preferences"))
                                   + QDir::separator() + QFileInfo(store().filePath()).fileName();
    QVERIFY(QFileInfo::exists(preferenceFile));
    const QString fifo = asPreferenceFile ? preferenceFile : home.filePath(QStringLiteral("settings.plist"));
    if (asPreferenceFile)
        QVERIFY(QFile::remove(fifo));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const ProgramRun::Result result = asPreferenceFile ? program.command({"defaults", "read", "prefUploadTimeOut"}, 10000)
                                                       : program.command({"defaults", "import", fifo}, 10000);
    QVERIFY2(result.err != QStringLiteral("timed out"), "the command hung on the FIFO");
    if (asPreferenceFile) {
        // Set aside like a file that cannot be read; the defaults still read.
        QCOMPARE(result.exitCode, 0);
        // prefUploadTimeOut was never written, so 500 comes from the registered defaults even
        // though the preference file could not be read.
        QCOMPARE(result.out.trimmed(), QStringLiteral("500"));
        QVERIFY(!QFileInfo(fifo).exists() || QFileInfo(fifo).isFile());
        // The FIFO is expected to be renamed to exactly one "<name>.corrupt-*" entry; QDir::System
        // is needed because a FIFO does not count as a regular file for QDir::Files.
        QCOMPARE(QDir(QFileInfo(fifo).path()).entryList({QFileInfo(fifo).fileName() + QStringLiteral(".corrupt-*")},
                                                         QDir::System | QDir::Files).size(), 1);
    } else {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("it is a FIFO, not a regular file")), qPrintable(result.err));
        // The refused import left the earlier "ann" in place.
        QCOMPARE(program.command({"defaults", "read", "userLoginName1"}, 10000).out, QStringLiteral("ann\n"));
    }
}

void TestDefaultsCommand::passwordsAreNeverShown()
{
    const QString secret = QStringLiteral("S3cr3t-Pw");
    QCOMPARE(run({"write", "userLoginPassword1", secret}), 0);
    QCOMPARE(run({"read"}), 0);
    QVERIFY2(!fOut.contains(secret), qPrintable(fOut));
    // The nine-character secret is shown as eight asterisks, so the mask does not reveal the
    // password's length.
    QCOMPARE(QJsonDocument::fromJson(fOut.toUtf8()).object().value("userLoginPassword1").toString(), QStringLiteral("********"));
    QCOMPARE(run({"read", "userLoginPassword1"}), 0);
    QCOMPARE(fOut, QStringLiteral("********\n"));

    // The exported file carries it, for the owner's eyes only; importing it
    // logs every key it takes, the password masked.
    const QString base = QDir::homePath() + QStringLiteral("/with-password");
    QCOMPARE(run({"export", base}), 0);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(base + QStringLiteral(".plist")).constData(), &st), 0);
    // With the 022 mask set in initTestCase, only a mode the command chose itself gives 0600.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(PlistConverter::dictionaryFromFile(base + QStringLiteral(".plist"))->value("userLoginPassword1").toString(), secret);
    // This captures the program's error-output log, which is separate from fErr; the import
    // reports each key it takes there.
    ErrorOutputCapture log;
    QCOMPARE(run({"import", base + QStringLiteral(".plist")}), 0);
    const QString logged = log.text();
    QVERIFY2(logged.contains(QStringLiteral("userLoginPassword1 = ********")), qPrintable(logged));
    QVERIFY(!logged.contains(secret));
}

ARDO_TEST_MAIN(TestDefaultsCommand)
#include "tst_DefaultsCommand.moc"
