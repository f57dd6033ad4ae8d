// The settings command of sibling programs, as a table: each key with a good
// and a bad value, numbers that are not numbers or not above 0, yes/no in any
// letter case, keys outside the tables, a 1 MB value; and what a stored
// "yes"/"no" reads as.

#include "support/TestMain.h"

#include "app/ScriptingSettings.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

// Drives ScriptingSettings::handle against the shared standard PreferenceStore, which init empties
// before each case so an empty store is the baseline. The set cases check the answer string and
// that a set never returns values. They also check which single key, if any, ends up stored and
// with what value, and that a fresh PreferenceStore on the same file reads that value back. The
// get cases seed the store with setValues and compare the answer and the values list. The last two
// functions cover a command that is neither set nor get, and stored yes/no strings read as
// booleans through the Preferences getters.
class TestScriptingSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void setValue_data();
    void setValue();
    void getValue_data();
    void getValue();
    void otherCommandsChangeNothing();
    void yesAndNoReadAsBooleans_data();
    void yesAndNoReadAsBooleans();
};

// Runs before every test function and every data row, so the "nothing stored" checks can demand a
// store with no user values at all.
void TestScriptingSettings::init()
{
    PreferenceStore &store = PreferenceStore::standard();
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
}

void TestScriptingSettings::setValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("storedKey"); // empty: nothing stored
    QTest::addColumn<QVariant>("stored");
    // The two answer strings every command returns; only these are compared, never a message.
    const QString ok = ScriptingSettings::kSuccess;
    const QString failed = ScriptingSettings::kFailed;
    // These three keys take any text and store it unchanged.
    for (const char *key : {"userEnteredEventName", "userLoginName", "userLoginPassword"})
        QTest::addRow("%s any string", key) << key << "Wedding 12" << ok << key << QVariant(QStringLiteral("Wedding 12"));
    // Yes/no keys keep the letter case as sent ("nO" is stored as "nO"), while any other word
    // fails and stores nothing.
    for (const char *key : {"prefShowPreviewWhenUploading", "prefDeleteEmptyFtpFolders", "prefAutoSynchronize",
                            "prefUseEventName", "prefDoUseDeleteOldPhotos", "prefAutoStartUploadAtStartup"}) {
        QTest::addRow("%s YES", key) << key << "YES" << ok << key << QVariant(QStringLiteral("YES"));
        QTest::addRow("%s nO", key) << key << "nO" << ok << key << QVariant(QStringLiteral("nO"));
        QTest::addRow("%s maybe", key) << key << "maybe" << failed << "" << QVariant();
    }
    // Seconds parse as a double from a leading number, so "12abc" stores 12.0, but the result must
    // be above 0: "-3", "0" and "abc" all fail.
    QTest::newRow("seconds 45.5") << "prefSecondsBetweenScans" << "45.5" << ok << "prefSecondsBetweenScans" << QVariant(45.5);
    QTest::newRow("seconds leading number") << "prefSecondsBetweenScans" << "12abc" << ok << "prefSecondsBetweenScans" << QVariant(12.0);
    QTest::newRow("seconds -3") << "prefSecondsBetweenScans" << "-3" << failed << "" << QVariant();
    QTest::newRow("seconds 0") << "prefSecondsBetweenScans" << "0" << failed << "" << QVariant();
    QTest::newRow("seconds abc") << "prefSecondsBetweenScans" << "abc" << failed << "" << QVariant();
    // Days are stored as a whole number with the fraction dropped, so 7.9 gives 7 and 0.5 is
    // accepted yet stores 0, while -1 is refused.
    QTest::newRow("days 7.9") << "prefDaysOldBeforeDeleting" << "7.9" << ok << "prefDaysOldBeforeDeleting" << QVariant(qint64(7));
    QTest::newRow("days 0.5 stores 0") << "prefDaysOldBeforeDeleting" << "0.5" << ok << "prefDaysOldBeforeDeleting" << QVariant(qint64(0));
    QTest::newRow("days -1") << "prefDaysOldBeforeDeleting" << "-1" << failed << "" << QVariant();
    // The key is matched ignoring letter case but stored under the table's own spelling.
    QTest::newRow("key in other letter case is the setting") << "PREFAUTOSYNCHRONIZE" << "no" << ok << "prefAutoSynchronize" << QVariant(QStringLiteral("no"));
    // A known preference outside the settable table fails, as does a key that may only be read.
    QTest::newRow("unknown key") << "prefUploadTimeOut" << "30" << failed << "" << QVariant();
    QTest::newRow("readable only") << "prefLocalSourceUploadFolder" << "/tmp" << failed << "" << QVariant();
    // A value of 1024 × 1024 characters is refused outright, not truncated.
    QTest::newRow("1 MB value") << "userEnteredEventName" << QString(1024 * 1024, QLatin1Char('x')) << failed << "" << QVariant();
}

void TestScriptingSettings::setValue()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, answer);
    QFETCH(QString, storedKey);
    QFETCH(QVariant, stored);
    PreferenceStore &store = PreferenceStore::standard();
    ScriptingSettings settings(store);
    // The command is sent in capitals here and as "setValue" elsewhere, so command names are
    // matched ignoring case.
    const ScriptingSettings::Answer result = settings.handle(QStringLiteral("SETVALUE"), key, value);
    QCOMPARE(result.answer, answer);
    QVERIFY(result.values.isEmpty());
    // On failure the whole store must stay empty; the message lists any keys that leaked in.
    if (storedKey.isEmpty()) {
        QVERIFY2(store.userValues().isEmpty(), qPrintable(store.userValues().keys().join(QLatin1Char(','))));
        return;
    }
    // Exactly one key is stored, under its canonical spelling, not the one sent.
    QCOMPARE(store.userValues().keys(), QStringList{storedKey});
    QCOMPARE(store.value(storedKey), stored);
    // Written through to the file at once.
    PreferenceStore reread(store.filePath());
    QCOMPARE(reread.value(storedKey), stored);
}

void TestScriptingSettings::getValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("values");
    const QString ok = ScriptingSettings::kSuccess;
    // Numbers come back with two decimals (60 gives "60.00", 7.5 gives "7.50"). The list echoes
    // the key as sent, so "PrefSecondsBetweenScans" keeps its capital P.
    QTest::newRow("seconds 60") << "prefSecondsBetweenScans" << QVariantMap{{"prefSecondsBetweenScans", 60}}
                                << ok << QStringList{"getValue", "prefSecondsBetweenScans", "60.00"};
    QTest::newRow("seconds 7.5, key in capitals") << "PrefSecondsBetweenScans" << QVariantMap{{"prefSecondsBetweenScans", 7.5}}
                                   << ok << QStringList{"getValue", "PrefSecondsBetweenScans", "7.50"};
    QTest::newRow("login name") << "userLoginName" << QVariantMap{{"userLoginName", "studio"}}
                                << ok << QStringList{"getValue", "userLoginName", "studio"};
    // An unset readable key is still a success, but with an empty values list rather than an empty
    // value.
    QTest::newRow("login name not stored: plain success") << "userLoginName" << QVariantMap() << ok << QStringList();
    QTest::newRow("password") << "userLoginPassword" << QVariantMap{{"userLoginPassword", "s3cret"}}
                              << ok << QStringList{"getValue", "userLoginPassword", "s3cret"};
    // Storing the value does not make a key readable: keys outside the readable table fail.
    QTest::newRow("not readable") << "prefUploadTimeOut" << QVariantMap{{"prefUploadTimeOut", 30}}
                                  << ScriptingSettings::kFailed << QStringList();
}

void TestScriptingSettings::getValue()
{
    QFETCH(QString, key);
    QFETCH(QVariantMap, stored);
    QFETCH(QString, answer);
    QFETCH(QStringList, values);
    PreferenceStore &store = PreferenceStore::standard();
    store.setValues(stored);
    ScriptingSettings settings(store);
    // The third argument carries nothing for a get and is ignored.
    const ScriptingSettings::Answer result = settings.handle(QStringLiteral("getValue"), key, QStringLiteral("ignored"));
    QCOMPARE(result.answer, answer);
    QCOMPARE(result.values, values);
}

// An unknown command is not refused: it answers success and leaves the store untouched.
void TestScriptingSettings::otherCommandsChangeNothing()
{
    PreferenceStore &store = PreferenceStore::standard();
    ScriptingSettings settings(store);
    const ScriptingSettings::Answer result = settings.handle(QStringLiteral("deleteValue"), QStringLiteral("userLoginName"), QStringLiteral("x"));
    QCOMPARE(result.answer, ScriptingSettings::kSuccess);
    QVERIFY(store.userValues().isEmpty());
}

void TestScriptingSettings::yesAndNoReadAsBooleans_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("reads");
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("YES") << "YES" << true;
    QTest::newRow("no") << "no" << false;
    QTest::newRow("No") << "No" << false;
}

// Each casing is set on three keys, and each Preferences getter must map any-case "yes" to true
// and "no" to false.
void TestScriptingSettings::yesAndNoReadAsBooleans()
{
    QFETCH(QString, sent);
    QFETCH(bool, reads);
    PreferenceStore &store = PreferenceStore::standard();
    ScriptingSettings settings(store);
    QCOMPARE(settings.handle(QStringLiteral("setValue"), QStringLiteral("prefAutoSynchronize"), sent).answer, ScriptingSettings::kSuccess);
    QCOMPARE(settings.handle(QStringLiteral("setValue"), QStringLiteral("prefAutoStartUploadAtStartup"), sent).answer, ScriptingSettings::kSuccess);
    QCOMPARE(settings.handle(QStringLiteral("setValue"), QStringLiteral("prefDeleteEmptyFtpFolders"), sent).answer, ScriptingSettings::kSuccess);
    QCOMPARE(Preferences::getDoAutoSynchronize(), reads);
    QCOMPARE(Preferences::getAutoStartUploadAtStartup(), reads);
    QCOMPARE(Preferences::getPrefDeleteEmptyFtpFolders(), reads);
    // Read back as sent.
    QCOMPARE(store.value(PrefKey::prefAutoSynchronize).toString(), sent);
}

ARDO_TEST_MAIN(TestScriptingSettings)
#include "tst_ScriptingSettings.moc"
