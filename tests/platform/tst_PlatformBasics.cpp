/*
 * Checks the platform layer's basic pieces through their public calls. It covers the property-list
 * converter writing and reading XML and binary forms and refusing input it cannot read without
 * harm, and the notification center's threading and self-removal. It also covers the preference
 * store's registered and user layers, its handling of unreadable or over-exposed files and of
 * concurrent writers, and the main bundle's info and deployment values. Data-driven tests pair a
 * `_data` method that adds rows with a test method that fetches one row per run. Store tests work
 * under QDir::homePath() and reopen a path to check what was saved.
 */
#include "support/ErrorOutputCapture.h"
#include "support/PlistBytes.h"
#include "support/TestMain.h"

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include <sys/stat.h>

// Each private slot runs as one test case in declaration order; a slot ending in _data feeds rows
// to the slot of the same name without it.
class TestPlatformBasics : public QObject
{
    Q_OBJECT
private slots:
    void plistRoundTripsEveryType_data();
    void plistRoundTripsEveryType();
    void plistRejectsGarbage();
    void plistReadsOnlyWhatIsSafeToRead_data();
    void plistReadsOnlyWhatIsSafeToRead();
    void plistWritesNothingItCouldNotReadBack();
    void notificationsRunOnPostingThreadAndAllowRemovalInside();
    void storeLayersAndPersistence();
    void storeIntegersFromReals();
    void storeSetsCorruptFileAside_data();
    void storeSetsCorruptFileAside();
    void storeKeepsItsFileToTheOwner();
    void storeConcurrentWritersLoseNothing();
    void bundleReadsInfoAndDeployment();
};

void TestPlatformBasics::plistRoundTripsEveryType_data()
{
    // Each row writes the same map once, in the form the row names.
    QTest::addColumn<bool>("binary");
    QTest::newRow("xml") << false;
    QTest::newRow("binary") << true;
}

void TestPlatformBasics::plistRoundTripsEveryType()
{
    QFETCH(bool, binary);
    // A UTC time in whole seconds, so the comparison after the round trip can be exact.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    // One entry per kind of value the converter handles: text with non-ASCII and markup characters
    // that must be escaped, a negative and a 40-bit integer, a real, a bool, a date, bytes
    // including 0x00 and 0xFF, and an array holding a nested dictionary.
    const QVariantMap value{
        {QStringLiteral("s"), QStringLiteral("Grüße & <tags>")},
        {QStringLiteral("i"), qint64(-5)},
        {QStringLiteral("big"), qint64(1) << 40},
        {QStringLiteral("r"), 2.5},
        {QStringLiteral("b"), true},
        {QStringLiteral("d"), when},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("a"), QVariantList{QStringLiteral("x"), QVariantMap{{QStringLiteral("k"), false}}}},
    };
    // An empty result would mean the writer refused the value, so it is checked before reading.
    const QByteArray bytes = binary ? PlistConverter::toBinary(value) : PlistConverter::toXml(value);
    QVERIFY(!bytes.isEmpty());
    // dictionaryFromData is used because the top level must come back as a dictionary for the
    // lookups below.
    const auto back = PlistConverter::dictionaryFromData(bytes);
    QVERIFY(back.has_value());
    QCOMPARE(back->value(QStringLiteral("s")).toString(), QStringLiteral("Grüße & <tags>"));
    QCOMPARE(back->value(QStringLiteral("i")).toLongLong(), qint64(-5));
    QCOMPARE(back->value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
    QCOMPARE(back->value(QStringLiteral("r")).toDouble(), 2.5);
    QCOMPARE(back->value(QStringLiteral("b")).toBool(), true);
    QCOMPARE(back->value(QStringLiteral("d")).toDateTime(), when);
    QCOMPARE(back->value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    // Reaches into the array's second element to check that nesting survived.
    QCOMPARE(back->value(QStringLiteral("a")).toList().at(1).toMap().value(QStringLiteral("k")).toBool(), false);
}

void TestPlatformBasics::plistRejectsGarbage()
{
    // Each case must give an empty optional rather than a partial value: no bytes, an unclosed
    // dictionary, a well-formed array where a dictionary is required, and a path that cannot be
    // opened.
    QVERIFY(!PlistConverter::fromData(QByteArray()).has_value());
    QVERIFY(!PlistConverter::fromData("<plist><dict><key>a</key></plist>").has_value());
    QVERIFY(!PlistConverter::dictionaryFromData(PlistConverter::toXml(QVariantList{1, 2})).has_value());
    QVERIFY(!PlistConverter::fromFile(QStringLiteral("/nonexistent/file.plist")).has_value());
}

void TestPlatformBasics::plistReadsOnlyWhatIsSafeToRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    // A single NUL byte, spliced into otherwise valid documents below.
    const QByteArray nul(1, '\0');
    // Wraps dictionary entries into a whole XML property-list document.
    const auto dict = [](const QByteArray &entries) { return PlistBytes::xml("<dict>" + entries + "</dict>"); };
    // libplist stops the process with an assertion when asked for a string
    // that holds a NUL character.
    QTest::newRow("NUL inside a string") << dict("<key>a</key><string>x" + nul + "y</string>") << false;
    QTest::newRow("NUL inside CDATA") << dict("<key>a</key><string><![CDATA[x" + nul + "y]]></string>") << false;
    QTest::newRow("NUL inside a key") << dict("<key>a" + nul + "b</key><string>x</string>") << false;
    // A numeric character reference to zero yields the same NUL once decoded, in decimal here and
    // in hex on the next row.
    QTest::newRow("character reference 0") << dict("<key>a</key><string>x&#0;y</string>") << false;
    QTest::newRow("hex character reference 0") << dict("<key>a</key><string>x&#x000;y</string>") << false;
    // The argument picks whether the NUL sits in the value (false) or in the key (true), as the
    // row names say.
    QTest::newRow("binary UTF-16 string with NUL") << PlistBytes::binaryWithNul(false) << false;
    QTest::newRow("binary UTF-16 key with NUL") << PlistBytes::binaryWithNul(true) << false;
    QTest::newRow("binary ASCII string with NUL")
        << PlistBytes::binary({PlistBytes::dictObject({1}, {2}, 1), PlistBytes::asciiObject("a"),
                               PlistBytes::asciiObject("x" + nul + "y")}) << false;
    // Parsing, freeing and converting nested containers recurse.
    QTest::newRow("XML nested 50000 deep") << PlistBytes::xmlNested(50000) << false;
    // The limit is 64 levels: 64 is read, 65 is refused, and 50000 stays refused without running
    // out of stack.
    QTest::newRow("XML nested 65 deep") << PlistBytes::xmlNested(65) << false;
    QTest::newRow("XML nested 64 deep") << PlistBytes::xmlNested(64) << true;
    QTest::newRow("binary nested 50000 deep") << PlistBytes::binaryNested(50000) << false;
    QTest::newRow("binary nested 65 deep") << PlistBytes::binaryNested(65) << false;
    QTest::newRow("binary nested 64 deep") << PlistBytes::binaryNested(64) << true;
    // An array whose only element refers back to object 0, itself; following it would never end.
    QTest::newRow("binary array holding itself") << PlistBytes::binary({PlistBytes::arrayObject({0}, 1)}) << false;
    // The element refers to object 7 where only one object exists.
    QTest::newRow("binary offset past the end")
        << PlistBytes::binary({PlistBytes::arrayObject({7}, 1)}) << false;
    // What follows the document is not read: padding and junk alike.
    QTest::newRow("NUL padding and junk after the document")
        << dict("<key>a</key><string>b</string>") + nul + nul + "<string>" + nul + "</string>" + PlistBytes::xmlArrays(5000)
        << true;
    // Text inside comments, attribute values and escaped entities must not be taken for structure,
    // so this document reads.
    QTest::newRow("markup inside comments and attributes")
        << dict("<!-- <array><array> --><key a=\"<x>\">a</key><string>&lt;b&gt;</string>") << true;
}

void TestPlatformBasics::plistReadsOnlyWhatIsSafeToRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    // fromData is the general reader, so rows need not have a dictionary at the top.
    QCOMPARE(PlistConverter::fromData(bytes).has_value(), readable);
}

void TestPlatformBasics::plistWritesNothingItCouldNotReadBack()
{
    // The empty list is one level; the loop wraps it 63 more times, giving 64 levels, the deepest
    // the reader accepts.
    QVariant nested = QVariantList();
    for (int level = 1; level < 64; ++level)
        nested = QVariantList{nested};
    const QByteArray deepest = PlistConverter::toXml(nested);
    QVERIFY(!deepest.isEmpty());
    QVERIFY(PlistConverter::fromData(deepest).has_value());
    // Wrapping once more makes 65 levels, and both writers return empty bytes instead of a
    // document that fromData would refuse.
    QVERIFY(PlistConverter::toXml(QVariantList{nested}).isEmpty());
    QVERIFY(PlistConverter::toBinary(QVariantList{nested}).isEmpty());
    // A string cut at its NUL character would be a silent change of the value.
    QVERIFY(PlistConverter::toXml(QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))).isEmpty());
}

void TestPlatformBasics::notificationsRunOnPostingThreadAndAllowRemovalInside()
{
    NotificationCenter center;
    int owner = 0;
    std::thread::id seen;
    int calls = 0;
    // Declared before the callback and captured by reference, so the callback sees the token that
    // addObserver returns.
    NotificationCenter::Token token = 0;
    // The observer removes itself during its own first call, which the center must allow.
    token = center.addObserver(&owner, QStringLiteral("Ping"), [&](const Notification &n) {
        seen = std::this_thread::get_id();
        calls += n.userInfo.value(QStringLiteral("n")).toInt();
        center.removeObserver(token);
    });
    // The check below needs the callback to have run on this second thread by the time join
    // returns.
    std::thread poster([&] { center.post(QStringLiteral("Ping"), {{QStringLiteral("n"), 3}}); });
    const std::thread::id posterId = poster.get_id();
    poster.join();
    QCOMPARE(seen, posterId);
    // The second post finds no observer, so calls stays at the 3 carried by the first post.
    center.post(QStringLiteral("Ping"), {{QStringLiteral("n"), 3}});
    QCOMPARE(calls, 3);
    // A name nobody observes changes nothing.
    center.post(QStringLiteral("Other"));
    QCOMPARE(calls, 3);
}

void TestPlatformBasics::storeLayersAndPersistence()
{
    // Two stores opened in turn on the same path check what the first one saved.
    const QString path = QDir::homePath() + QStringLiteral("/layers/test.plist");
    {
        PreferenceStore store(path);
        // Registered defaults form the lower layer; they are read back but are not user values.
        store.registerDefaults({{QStringLiteral("prefA"), 1}, {QStringLiteral("prefB"), QStringLiteral("reg")}});
        QSignalSpy spy(&store, &PreferenceStore::valueChanged);
        // A user value set over a registered one emits valueChanged exactly once.
        store.setValue(QStringLiteral("prefB"), QStringLiteral("user"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(store.stringValue(QStringLiteral("prefB")), QStringLiteral("user"));
        QCOMPARE(store.integerValue(QStringLiteral("prefA")), 1);
        // prefA is still answered from the registered layer only.
        QVERIFY(!store.hasUserValue(QStringLiteral("prefA")));
        // An unknown key reads as false rather than failing.
        QCOMPARE(store.boolValue(QStringLiteral("missing")), false);
        // An integer is not turned into text; stringValue gives a null string for it.
        QVERIFY(store.stringValue(QStringLiteral("prefA")).isNull());
    }
    PreferenceStore again(path); // registered values are never saved
    // Only the user layer reached the file: prefB, not prefA.
    QCOMPARE(again.userValues(), (QVariantMap{{QStringLiteral("prefB"), QStringLiteral("user")}}));
    again.removeValue(QStringLiteral("prefB"));
    // A fresh store on the path shows that the removal was written out.
    QVERIFY(!PreferenceStore(path).hasValue(QStringLiteral("prefB")));
}

void TestPlatformBasics::storeIntegersFromReals()
{
    // A real or a text that no integer can hold reads as an absent number.
    PreferenceStore store(QDir::homePath() + QStringLiteral("/reals/test.plist"));
    // Reals are cut toward zero (2.9 to 2, -2.9 to -2), and text is trimmed before parsing.
    // Anything outside qint64 reads as 0: 1.8e114, -9.3e18 below the minimum of about -9.22e18,
    // 9223372036854775808.0 which is 2^63 and one past the maximum, NaN, infinity, and text that
    // parses only as a real.
    const QList<std::pair<QVariant, qint64>> cases = {
        {2.9, 2},
        {-2.9, -2},
        {QStringLiteral(" 42 "), 42},
        {1.8e114, 0},
        {-9.3e18, 0},
        {9223372036854775808.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {QStringLiteral("1e300"), 0},
        {QStringLiteral("nan"), 0},
    };
    for (const auto &[value, expected] : cases) {
        // Registering again replaces the earlier default, so each case is read alone.
        store.registerDefaults({{QStringLiteral("prefN"), value}});
        QCOMPARE(store.integerValue(QStringLiteral("prefN")), expected);
    }
}

void TestPlatformBasics::storeSetsCorruptFileAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // Each row is content the store must not load: unparsable text, a NUL in a string, and
    // documents nested past the reader's depth limit.
    QTest::newRow("not a property list") << QByteArray("this is not a property list");
    QTest::newRow("NUL inside a string")
        << PlistBytes::xml("<dict><key>prefA</key><string>x" + QByteArray(1, '\0') + "</string></dict>");
    QTest::newRow("nested 50000 deep") << PlistBytes::xmlNested(50000);
    QTest::newRow("binary, nested 50000 deep") << PlistBytes::binaryNested(50000);
}

void TestPlatformBasics::storeSetsCorruptFileAside()
{
    QFETCH(QByteArray, content);
    // One folder per row, with spaces in the row name replaced, so each row finds exactly one
    // set-aside file.
    const QString dir = QDir::homePath() + QStringLiteral("/corrupt-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/x.plist");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    PreferenceStore store(path);
    // Nothing from the bad file is loaded.
    QVERIFY(store.userValues().isEmpty());
    // The store renames the bad file to x.plist.corrupt- plus a suffix rather than deleting it.
    const QStringList aside = QDir(dir).entryList({QStringLiteral("x.plist.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The set-aside file keeps the original bytes unchanged.
    QVERIFY(kept.readAll() == content);
    // Neither the group nor others may read the set-aside copy.
    QCOMPARE(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

void TestPlatformBasics::storeKeepsItsFileToTheOwner()
{
    // With umask 022, new files would be readable by group and others, so the 0600 results below
    // come from the store itself; the mask is restored at the end.
    const mode_t savedMask = ::umask(022);
    const QString dir = QDir::homePath() + QStringLiteral("/private");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/old.plist");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The file holds a login password key and is then made readable by group and others, mode
    // 0644.
    old.write(PlistConverter::toXml(QVariantMap{{QStringLiteral("userLoginPassword1"), QStringLiteral("pw")}}));
    old.close();
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther));
    // Reads the permission bits with stat, or gives -1 when stat fails.
    const auto mode = [](const QString &file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    {
        ErrorOutputCapture log;
        PreferenceStore store(path);
        // Opening a file that others can read logs a warning, captured here.
        QVERIFY2(log.text().contains(QStringLiteral("is readable by other users")), qPrintable(log.text()));
        // Saving writes a replacement file, which must come out owner-only.
        store.setValue(QStringLiteral("prefA"), 1); // replaces the file
    }
    QCOMPARE(mode(path), 0600);
    {
        ErrorOutputCapture log;
        PreferenceStore again(path);
        // After the rewrite the warning is gone and the saved value reads back.
        QVERIFY2(!log.text().contains(QStringLiteral("readable by other users")), qPrintable(log.text()));
        QCOMPARE(again.integerValue(QStringLiteral("prefA")), 1);
    }
    const QString fresh = dir + QStringLiteral("/new.plist");
    // A file the store creates from nothing is owner-only too.
    PreferenceStore(fresh).setValue(QStringLiteral("prefA"), 2);
    QCOMPARE(mode(fresh), 0600);
    ::umask(savedMask);
}

void TestPlatformBasics::storeConcurrentWritersLoseNothing()
{
    const QString path = QDir::homePath() + QStringLiteral("/concurrent.plist");
    PreferenceStore store(path);
    std::vector<std::thread> threads;
    std::atomic<int> badReads{0};
    // Four threads each write 50 distinct keys and read each one back at once, 200 keys in all.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                store.setValue(QStringLiteral("pref%1_%2").arg(t).arg(i), i);
                // A read after the thread's own write must see that write, whatever the other
                // threads do meanwhile.
                if (store.integerValue(QStringLiteral("pref%1_%2").arg(t).arg(i)) != i)
                    ++badReads;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    QCOMPARE(badReads.load(), 0);
    PreferenceStore reread(path);
    // Every key from every thread reached the file.
    QCOMPARE(reread.userValues().size(), 200);
}

void TestPlatformBasics::bundleReadsInfoAndDeployment()
{
    // The bundle of the running test binary.
    Bundle &b = Bundle::mainBundle();
    QVERIFY2(b.isValid(), qPrintable(b.path()));
    QCOMPARE(b.name(), QStringLiteral("Ardo-VeriDevuzare"));
    // Deployment.plist must be among the bundle's resources.
    QVERIFY(!b.pathForResource(QStringLiteral("Deployment"), QStringLiteral("plist")).isEmpty());
    // AccessValue must be exactly 8 characters long.
    QCOMPARE(b.deploymentString(QStringLiteral("AccessValue")).size(), 8);
    QVERIFY(b.deploymentString(QStringLiteral("MainServiceURL")).endsWith(QStringLiteral("/index.php")));
}

ARDO_TEST_MAIN(TestPlatformBasics)
#include "tst_PlatformBasics.moc"
