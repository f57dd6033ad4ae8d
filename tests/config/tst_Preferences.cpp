/*
 * Checks the static Preferences getters against raw values written straight into the shared
 * PreferenceStore: range clamping with write-back, fallbacks for missing or bad time-outs,
 * booleans created on first read, optional numbers, non-finite values read as absent, folders
 * derived from the mirror folder, address fallbacks and the bits of the search-path tag. Each
 * data-driven test pairs a _data table with a function that fetches one row, stores the raw value,
 * calls the getter and compares the result. init empties the user values before every function and
 * every data row, so no test sees another's writes.
 */
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"

#include <QTemporaryDir>

class TestPreferences : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void daysToSaveLogsClamp_data();
    void daysToSaveLogsClamp();
    void timeOutFallbacks_data();
    void timeOutFallbacks();
    void writeBackBooleansCreateTheKey_data();
    void writeBackBooleansCreateTheKey();
    void optionalNumbers();
    void nonFiniteNumbersReadAsAbsent_data();
    void nonFiniteNumbersReadAsAbsent();
    void derivedFolders_data();
    void derivedFolders();
    void noxAddressFallsBackToOlderKey_data();
    void noxAddressFallsBackToOlderKey();
    void fq5AddressFollowsTheFlag();
    void searchPathMethodTag_data();
    void searchPathMethodTag();

private:
    // The same process-wide store that the Preferences getters read, so a value set here is
    // exactly what the next getter call sees.
    PreferenceStore &store() { return PreferenceStore::standard(); }
};

void TestPreferences::init()
{
    // Runs before each test function and each data row, removing every user value a previous row
    // wrote, so the getters start from an unset state.
    for (const QString &key : store().userValues().keys())
        store().removeValue(key);
}

void TestPreferences::daysToSaveLogsClamp_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qint64>("result");
    QTest::addColumn<QVariant>("storedAfter");
    // Absent, zero and negative all read as 14, and 14 is written back as a qint64, so storedAfter
    // carries that type for the type check.
    QTest::newRow("absent") << QVariant() << qint64(14) << QVariant(qint64(14));
    QTest::newRow("zero") << QVariant(0) << qint64(14) << QVariant(qint64(14));
    QTest::newRow("negative") << QVariant(-3) << qint64(14) << QVariant(qint64(14));
    // Below the floor: 1 and 2 both read as 3, and the 3 is written back.
    QTest::newRow("one") << QVariant(1) << qint64(3) << QVariant(qint64(3));
    QTest::newRow("two") << QVariant(2) << qint64(3) << QVariant(qint64(3));
    // 3 to 90 are in range: the getter returns them unchanged and leaves the stored int alone, so
    // storedAfter keeps the int type in these rows.
    QTest::newRow("three") << QVariant(3) << qint64(3) << QVariant(3);
    QTest::newRow("forty-five") << QVariant(45) << qint64(45) << QVariant(45);
    QTest::newRow("ninety") << QVariant(90) << qint64(90) << QVariant(90);
    // Above the ceiling: 200 reads as 90, and 90 replaces it in the store.
    QTest::newRow("two hundred") << QVariant(200) << qint64(90) << QVariant(qint64(90));
}

void TestPreferences::daysToSaveLogsClamp()
{
    QFETCH(QVariant, stored);
    QFETCH(qint64, result);
    QFETCH(QVariant, storedAfter);
    store().setValue(PrefKey::prefDaysToSaveLogs, stored);
    // The getter returns the clamped count and, when it had to clamp or default, also rewrites the
    // key; reading the key afterwards checks that second effect.
    QCOMPARE(Preferences::getDaysToSaveLogs(), result);
    const QVariant after = store().value(PrefKey::prefDaysToSaveLogs);
    // Comparing through toLongLong first lets an int and a qint64 holding the same number agree;
    // the type check below then tells them apart.
    QCOMPARE(after.toLongLong(), storedAfter.toLongLong());
    // "stores nothing" for an in-range value: the very value (and type) stays.
    QCOMPARE(after.typeId(), storedAfter.typeId());
}

void TestPreferences::timeOutFallbacks_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("expected");
    // Upload time-outs fall back to 500 when absent, zero or negative.
    QTest::newRow("upload absent") << QString(PrefKey::prefUploadTimeOut) << QVariant() << 500.0;
    QTest::newRow("upload negative") << QString(PrefKey::prefUploadTimeOut) << QVariant(-5) << 500.0;
    QTest::newRow("upload zero") << QString(PrefKey::prefUploadTimeOut) << QVariant(0.0) << 500.0;
    QTest::newRow("upload set") << QString(PrefKey::prefUploadTimeOut) << QVariant(12.5) << 12.5;
    QTest::newRow("video absent") << QString(PrefKey::prefUploadTimeOutVideo) << QVariant() << 500.0;
    QTest::newRow("video set") << QString(PrefKey::prefUploadTimeOutVideo) << QVariant(900) << 900.0;
    // The request time-out falls back to 60, not 500.
    QTest::newRow("request absent") << QString(PrefKey::prefURLRequestTimeout) << QVariant() << 60.0;
    // A numeric string is parsed: "30" reads as 30.
    QTest::newRow("request string") << QString(PrefKey::prefURLRequestTimeout) << QVariant(QStringLiteral("30")) << 30.0;
    // Infinity and NaN, whether stored as numbers or as the text "nan", take the fallback just as
    // a missing value does.
    QTest::newRow("upload infinite") << QString(PrefKey::prefUploadTimeOut) << QVariant(qInf()) << 500.0;
    QTest::newRow("upload NaN") << QString(PrefKey::prefUploadTimeOut) << QVariant(qQNaN()) << 500.0;
    QTest::newRow("request NaN text") << QString(PrefKey::prefURLRequestTimeout) << QVariant(QStringLiteral("nan")) << 60.0;
}

void TestPreferences::timeOutFallbacks()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(double, expected);
    store().setValue(key, stored);
    double got = 0;
    // The key column picks the getter; any key that is not one of the two upload keys goes to
    // getURLRequestTimeout.
    if (key == PrefKey::prefUploadTimeOut)
        got = Preferences::getUploadTimeOut();
    else if (key == PrefKey::prefUploadTimeOutVideo)
        got = Preferences::getUploadTimeOutVideo();
    else
        got = Preferences::getURLRequestTimeout();
    QCOMPARE(got, expected);
}

void TestPreferences::writeBackBooleansCreateTheKey_data()
{
    QTest::addColumn<QString>("key");
    // Index into the getters table in the test function, so these numbers must follow that table's
    // order.
    QTest::addColumn<int>("getter");
    QTest::newRow("prefDeleteEmptyFtpFolders") << QString(PrefKey::prefDeleteEmptyFtpFolders) << 0;
    QTest::newRow("prefAutoSynchronize") << QString(PrefKey::prefAutoSynchronize) << 1;
    QTest::newRow("prefDoUseDeleteOldPhotos") << QString(PrefKey::prefDoUseDeleteOldPhotos) << 2;
    QTest::newRow("prefShowWindowAtStartup") << QString(PrefKey::prefShowWindowAtStartup) << 3;
    QTest::newRow("prefAutoStartUploadAtStartup") << QString(PrefKey::prefAutoStartUploadAtStartup) << 4;
}

void TestPreferences::writeBackBooleansCreateTheKey()
{
    QFETCH(QString, key);
    QFETCH(int, getter);
    // Plain function pointers, so each row can call its own getter by index.
    static bool (*const getters[])() = {
        &Preferences::getPrefDeleteEmptyFtpFolders, &Preferences::getDoAutoSynchronize,
        &Preferences::getPrefUseDoDeleteOldPhotos, &Preferences::getPrefShowWindowAtStartup,
        &Preferences::getAutoStartUploadAtStartup,
    };
    // Precondition: the key has no value at all, neither user-set nor default.
    QVERIFY(!store().hasValue(key));
    QCOMPARE(getters[getter](), false);
    // Reading alone creates the key, and it holds a stored bool false rather than an int or a
    // string.
    QVERIFY(store().hasUserValue(key));
    QCOMPARE(store().value(key).typeId(), int(QMetaType::Bool));
    QCOMPARE(store().value(key).toBool(), false);

    // Once the user sets true, the getter returns true and does not overwrite it with false.
    store().setValue(key, true);
    QCOMPARE(getters[getter](), true);
    QCOMPARE(store().value(key).toBool(), true);
}

void TestPreferences::optionalNumbers()
{
    // With nothing stored, each of these getters returns an empty optional rather than a number.
    QVERIFY(!Preferences::getPrefSecondsBetweenScans().has_value());
    QVERIFY(!Preferences::getPrefDaysOldBeforeDeleting().has_value());
    QVERIFY(!Preferences::getPrefMinutesForCheckOrders().has_value());
    // A fractional value survives as 0.25 and an integer as 7, while a non-numeric string reads as
    // empty rather than as 0.
    store().setValue(PrefKey::prefSecondsBetweenScans, 0.25);
    store().setValue(PrefKey::prefDaysOldBeforeDeleting, 7);
    store().setValue(PrefKey::prefMinutesForCheckOrdersDD, QStringLiteral("not a number"));
    QCOMPARE(Preferences::getPrefSecondsBetweenScans(), std::optional<double>(0.25));
    QCOMPARE(Preferences::getPrefDaysOldBeforeDeleting(), std::optional<qint64>(7));
    QVERIFY(!Preferences::getPrefMinutesForCheckOrdersDD().has_value());
}

void TestPreferences::nonFiniteNumbersReadAsAbsent_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("NaN") << QVariant(qQNaN());
    QTest::newRow("infinity") << QVariant(qInf());
    QTest::newRow("minus infinity") << QVariant(-qInf());
    QTest::newRow("NaN as text") << QVariant(QStringLiteral("nan"));
    QTest::newRow("infinity as text") << QVariant(QStringLiteral("inf"));
}

// A wait of NaN seconds once put the next try at the year -292274999: every
// getter reads such a value as if the user had set nothing.
void TestPreferences::nonFiniteNumbersReadAsAbsent()
{
    QFETCH(QVariant, stored);
    // The wait key gets a registered default in the local store and the other key gets none, to
    // show what a non-finite value reads as in each case.
    const QString wait = QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs");
    const QString unregistered = QStringLiteral("prefNoDefaultWait");
    // The local store's plist lives in this temporary folder and is removed with it;
    // registerDefaults here does not touch the shared store.
    QTemporaryDir dir;
    PreferenceStore local(dir.filePath(QStringLiteral("p.plist")));
    local.registerDefaults({{wait, 60.0}});
    local.setValue(wait, stored);
    local.setValue(unregistered, stored);
    // With a default registered, a non-finite user value reads as that default, 60, through both
    // the double and the integer reader.
    QCOMPARE(local.doubleValue(wait), 60.0);
    QCOMPARE(local.integerValue(wait), qint64(60));
    // Without a registered default, the same value reads as 0.
    QCOMPARE(local.doubleValue(unregistered), 0.0);
    QCOMPARE(local.integerValue(unregistered), qint64(0));

    // Through the shared store, an optional getter reports such a value as unset.
    store().setValue(PrefKey::prefSecondsBetweenScans, stored);
    QVERIFY(!Preferences::getPrefSecondsBetweenScans().has_value());
}

void TestPreferences::derivedFolders_data()
{
    QTest::addColumn<QVariant>("mirror");
    QTest::addColumn<QString>("mirrorOut");
    QTest::addColumn<QString>("errorFolder");
    QTest::addColumn<QString>("problemFolder");
    const QString home = QDir::homePath();
    // An unset mirror folder gives empty strings for all three folders.
    QTest::newRow("unset") << QVariant() << QString() << QString() << QString();
    // The error folder is FAILED-ToBeReloaded inside the mirror; the problem folder is "Problem
    // Folder" beside the mirror, in its parent.
    QTest::newRow("absolute") << QVariant(QStringLiteral("/data/event/Mirror")) << QStringLiteral("/data/event/Mirror")
                              << QStringLiteral("/data/event/Mirror/FAILED-ToBeReloaded")
                              << QStringLiteral("/data/event/Problem Folder");
    // The trailing slash stays on the mirror path itself but adds no second slash to the error
    // folder, and the parent is still /data.
    QTest::newRow("trailing slash") << QVariant(QStringLiteral("/data/Mirror/")) << QStringLiteral("/data/Mirror/")
                                    << QStringLiteral("/data/Mirror/FAILED-ToBeReloaded")
                                    << QStringLiteral("/data/Problem Folder");
    // A leading "~/" expands to the home folder in all three results.
    QTest::newRow("tilde") << QVariant(QStringLiteral("~/Pictures/Mirror")) << home + QStringLiteral("/Pictures/Mirror")
                           << home + QStringLiteral("/Pictures/Mirror/FAILED-ToBeReloaded")
                           << home + QStringLiteral("/Pictures/Problem Folder");
    // "~other" is left as written, and it also serves as the parent for the problem folder.
    QTest::newRow("tilde user kept") << QVariant(QStringLiteral("~other/M")) << QStringLiteral("~other/M")
                                     << QStringLiteral("~other/M/FAILED-ToBeReloaded")
                                     << QStringLiteral("~other/Problem Folder");
}

void TestPreferences::derivedFolders()
{
    QFETCH(QVariant, mirror);
    QFETCH(QString, mirrorOut);
    QFETCH(QString, errorFolder);
    QFETCH(QString, problemFolder);
    store().setValue(PrefKey::prefLocalMasterMirrorSiteFolder, mirror);
    QCOMPARE(Preferences::getLocalMasterMirrorSiteFolder(), mirrorOut);
    QCOMPARE(Preferences::getLocalMasterMirrorSiteErrorFolder(), errorFolder);
    QCOMPARE(Preferences::getLocalProblemUploadFolder(), problemFolder);
}

void TestPreferences::noxAddressFallsBackToOlderKey_data()
{
    QTest::addColumn<QVariant>("newer");
    QTest::addColumn<QVariant>("older");
    QTest::addColumn<QString>("expected");
    const QString a = QStringLiteral("https://a.example/index.php");
    const QString b = QStringLiteral("https://b.example/index.php");
    // The newer key is used when it holds a non-blank string; otherwise the older key is used.
    QTest::newRow("newer wins") << QVariant(a) << QVariant(b) << a;
    QTest::newRow("newer only") << QVariant(a) << QVariant() << a;
    QTest::newRow("newer absent") << QVariant() << QVariant(b) << b;
    // A number, or a string of only spaces, in the newer key counts as absent.
    QTest::newRow("newer a number") << QVariant(42) << QVariant(b) << b;
    QTest::newRow("newer blank") << QVariant(QStringLiteral("  ")) << QVariant(b) << b;
    // With neither key set, both getters return an empty string.
    QTest::newRow("both absent") << QVariant() << QVariant() << QString();
}

void TestPreferences::noxAddressFallsBackToOlderKey()
{
    QFETCH(QVariant, newer);
    QFETCH(QVariant, older);
    QFETCH(QString, expected);
    store().setValue(PrefKey::prefNoxURLNew, newer);
    store().setValue(PrefKey::prefNoxURL, older);
    QCOMPARE(Preferences::getPrefNoxURLNewMethod(), expected);
    // Both getters resolve the address the same way.
    QCOMPARE(Preferences::getPrefNoxURL(), expected);
}

void TestPreferences::fq5AddressFollowsTheFlag()
{
    const QString builtIn = Bundle::mainBundle().deploymentString(QStringLiteral("FQ5UploadBaseURL"));
    QVERIFY(builtIn.startsWith(QStringLiteral("http://")));
    store().setValue(PrefKey::prefFQ5AlternateURL, QStringLiteral("http://alt.example"));
    // An alternate address alone is ignored while the flag is off.
    QCOMPARE(Preferences::getPrefFQ5URL(), builtIn);
    store().setValue(PrefKey::prefUseFQ5AlternateURL, true);
    // With the flag on, the alternate address replaces the built-in one.
    QCOMPARE(Preferences::getPrefFQ5URL(), QStringLiteral("http://alt.example"));
    // With the flag still on, an empty alternate falls back to the built-in address.
    store().setValue(PrefKey::prefFQ5AlternateURL, QString());
    QCOMPARE(Preferences::getPrefFQ5URL(), builtIn);
}

void TestPreferences::searchPathMethodTag_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("original");
    QTest::addColumn<bool>("alternate");
    // Bit 0 of the tag turns on searching the original path and bit 1 the alternate path: 3 sets
    // both, and 4 sets neither.
    QTest::newRow("absent") << QVariant() << 0 << false << false;
    QTest::newRow("0") << QVariant(0) << 0 << false << false;
    QTest::newRow("1") << QVariant(1) << 1 << true << false;
    QTest::newRow("2") << QVariant(2) << 2 << false << true;
    QTest::newRow("3") << QVariant(3) << 3 << true << true;
    QTest::newRow("4") << QVariant(4) << 4 << false << false;
    // The tag is cut to a narrower integer: 65537 is 0x10001 and keeps only its low bits, 1, so
    // only the original-path flag is on.
    QTest::newRow("65537 truncates to 1") << QVariant(65537) << 1 << true << false;
}

void TestPreferences::searchPathMethodTag()
{
    QFETCH(QVariant, stored);
    QFETCH(int, tag);
    QFETCH(bool, original);
    QFETCH(bool, alternate);
    store().setValue(PrefKey::prefSearchPathMethodTag, stored);
    QCOMPARE(int(Preferences::getPrefSearchPathMethodTag()), tag);
    QCOMPARE(Preferences::getPrefAlwaysSearchOriginalPath(), original);
    QCOMPARE(Preferences::getPrefDoUseNoxHiResAlternatePath1(), alternate);
}

ARDO_TEST_MAIN(TestPreferences)
#include "tst_Preferences.moc"
