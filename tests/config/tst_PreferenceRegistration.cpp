/*
 * Covers how PreferenceRegistration registers defaults from a bundle's FactoryDefault.plist and
 * the groups of NewFactoryDefaults.plist and ForcedSettings.plist. It also covers what
 * SettingsController, PredecessorPreferences and SettingsFile then read and write. writeBundle
 * writes a temporary bundle and reloads the main bundle from it. launch opens a new store on the
 * same prefs.plist and registers the defaults, and cleanup puts the shipped bundle back. A case
 * that needs its own files writes them before launching, since registration reads the bundle
 * loaded at that moment.
 */
#include "support/TestMain.h"

#include "config/PredecessorPreferences.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "config/SettingsController.h"
#include "config/SettingsFile.h"
#include "platform/Bundle.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// Each case builds its own bundle (Info.plist plus the three settings files)
// and "launches" by opening a fresh store on the same preference file, which
// is what a new process sees: the user's values, no registered defaults.
class TestPreferenceRegistration : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void groupsOfNewerDefaults_data();
    void groupsOfNewerDefaults();
    void forcedValueWinsAtEveryLaunch();
    void hideAfterLaunchNeverSurvivesALaunch();
    void keyNameListAndInitialValues();
    void missingOrBrokenFilesRegisterWhatIsLeft();
    void shippedResourcesGiveTheDocumentedDefaults();
    void predecessorCopy_data();
    void predecessorCopy();
    void exportImportRoundTrip();
    void importIgnoresUnreadableFile();
    void exportToUnwritablePlaceFails();

private:
    void writeBundle(const QVariantMap &factory, const QVariantMap &newer, const QVariantMap &forced);
    PreferenceStore &launch();

    // Recreated by init so each case gets a new folder and with it a new prefs.plist.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<PreferenceStore> fStore;
    // Captured at construction so cleanup can restore the variable after writeBundle has changed
    // it.
    QByteArray fShippedBundle = qgetenv("ARDO_BUNDLE");
};

void TestPreferenceRegistration::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    fStore.reset();
}

// Also deletes the predecessor preference file, so a case that wrote one cannot make a later case
// copy from it.
void TestPreferenceRegistration::cleanup()
{
    fStore.reset();
    qputenv("ARDO_BUNDLE", fShippedBundle);
    Bundle::mainBundle().reload();
    QFile::remove(PredecessorPreferences::oldPreferencesPath());
}

// Info.plist and Deployment.plist come from the shipped bundle. An empty map writes no file at
// all, which is how a case gets a missing settings file. The old bundle folder is removed first
// because a case may call this more than once.
void TestPreferenceRegistration::writeBundle(const QVariantMap &factory, const QVariantMap &newer,
                                             const QVariantMap &forced)
{
    const QString bundle = fDir->filePath(QStringLiteral("Test.bundle"));
    const QString shipped = QString::fromLocal8Bit(fShippedBundle);
    QDir(bundle).removeRecursively();
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Resources")));
    QVERIFY(QFile::copy(shipped + QStringLiteral("/Info.plist"), bundle + QStringLiteral("/Info.plist")));
    QVERIFY(QFile::copy(shipped + QStringLiteral("/Resources/Deployment.plist"),
                        bundle + QStringLiteral("/Resources/Deployment.plist")));
    const auto write = [&](const QString &name, const QVariantMap &content) {
        if (!content.isEmpty())
            QVERIFY(PlistConverter::writeXmlFile(content, bundle + QStringLiteral("/Resources/") + name));
    };
    write(QStringLiteral("FactoryDefault.plist"), factory);
    write(QStringLiteral("NewFactoryDefaults.plist"), newer);
    write(QStringLiteral("ForcedSettings.plist"), forced);
    qputenv("ARDO_BUNDLE", bundle.toLocal8Bit());
    Bundle::mainBundle().reload();
}

// A fresh PreferenceStore on the same file has the user's stored values but none of the defaults
// registered earlier, as a new process would.
PreferenceStore &TestPreferenceRegistration::launch()
{
    fStore = std::make_unique<PreferenceStore>(fDir->filePath(QStringLiteral("prefs.plist")));
    PreferenceRegistration::setupFactoryDefaults(*fStore);
    return *fStore;
}

// The "allvalidkeys" array names which groups of the file apply and in what order.
static QVariantMap grouped(const QStringList &names, const QVariantMap &groups)
{
    QVariantMap file = groups;
    file.insert(QStringLiteral("allvalidkeys"), QVariant(names));
    return file;
}

// The factory sets 30, group "a" sets 45 and group "b" sets 90. The last group named in
// allvalidkeys wins, so the list {"b","a"} ends at 45 regardless of map order. Names with no
// group, an empty group or a non-dictionary are skipped, and without allvalidkeys no group
// applies.
void TestPreferenceRegistration::groupsOfNewerDefaults_data()
{
    QTest::addColumn<QVariantMap>("newer");
    QTest::addColumn<QVariant>("expected");
    const QString k = QStringLiteral("prefSecondsBetweenScans");
    const QVariantMap g1{{k, 45}};
    const QVariantMap g2{{k, 90}};
    QTest::newRow("named group overrides") << grouped({"a"}, {{"a", g1}}) << QVariant(45);
    QTest::newRow("unnamed group changes nothing") << grouped({"a"}, {{"b", g1}}) << QVariant(30);
    QTest::newRow("later group wins") << grouped({"a", "b"}, {{"a", g1}, {"b", g2}}) << QVariant(90);
    QTest::newRow("order is the list's") << grouped({"b", "a"}, {{"a", g1}, {"b", g2}}) << QVariant(45);
    QTest::newRow("missing and empty groups skipped")
        << grouped({"a", "gone", "empty"}, {{"a", g1}, {"empty", QVariantMap()}}) << QVariant(45);
    QTest::newRow("group that is no dictionary skipped")
        << grouped({"a", "b"}, {{"a", g1}, {"b", QStringLiteral("x")}}) << QVariant(45);
    QTest::newRow("no allvalidkeys") << QVariantMap{{"a", g1}} << QVariant(30);
}

void TestPreferenceRegistration::groupsOfNewerDefaults()
{
    QFETCH(QVariantMap, newer);
    QFETCH(QVariant, expected);
    writeBundle({{"prefSecondsBetweenScans", 30}, {"prefOther", "kept"}}, newer, {});
    PreferenceStore &store = launch();
    QCOMPARE(store.value("prefSecondsBetweenScans").toInt(), expected.toInt());
    QCOMPARE(store.stringValue("prefOther"), QStringLiteral("kept"));
    QVERIFY(store.userValues().isEmpty()); // defaults are registered, never written as the user's
}

// The forced groups apply in listed order, "late" after "site", so the fuse action ends as
// upload.surfo, and the unlisted "unnamed" group is never applied. Forced values are written as
// user values, so they appear in userValues and overwrite the operator's changes at the next
// launch.
void TestPreferenceRegistration::forcedValueWinsAtEveryLaunch()
{
    writeBundle({{"prefAutoSynchronize", false}, {"prefNoxFuseAction", "upload.upload"}}, {},
                grouped({"site", "late"}, {{"site", QVariantMap{{"prefAutoSynchronize", true},
                                                                {"prefNoxFuseAction", "upload.fq5"}}},
                                           {"late", QVariantMap{{"prefNoxFuseAction", "upload.surfo"}}},
                                           {"unnamed", QVariantMap{{"prefDisableCmdQ", true}}}}));
    PreferenceStore &first = launch();
    QCOMPARE(first.userValues().value("prefAutoSynchronize"), QVariant(true));
    QCOMPARE(first.stringValue("prefNoxFuseAction"), QStringLiteral("upload.surfo"));
    QVERIFY(!first.hasValue("prefDisableCmdQ"));

    first.setValue("prefAutoSynchronize", false);
    first.setValue("prefNoxFuseAction", "upload.upload");
    PreferenceStore &second = launch();
    QCOMPARE(second.boolValue("prefAutoSynchronize"), true);
    QCOMPARE(second.stringValue("prefNoxFuseAction"), QStringLiteral("upload.surfo"));
    // The forced values reached the file, not only the running store.
    QCOMPARE(PreferenceStore(second.filePath()).boolValue("prefAutoSynchronize"), true);
}

// A stored true for prefHideAppAfterLaunch is removed at launch, leaving the factory false.
void TestPreferenceRegistration::hideAfterLaunchNeverSurvivesALaunch()
{
    writeBundle({{"prefHideAppAfterLaunch", false}}, {}, {});
    launch().setValue("prefHideAppAfterLaunch", true);
    PreferenceStore &store = launch();
    QVERIFY(!store.hasUserValue("prefHideAppAfterLaunch"));
    QCOMPARE(store.boolValue("prefHideAppAfterLaunch"), false);

    // A forced value comes after the removal, so a deployment can still force it.
    writeBundle({{"prefHideAppAfterLaunch", false}}, {},
                grouped({"g"}, {{"g", QVariantMap{{"prefHideAppAfterLaunch", true}}}}));
    QCOMPARE(launch().boolValue("prefHideAppAfterLaunch"), true);
}

// The key list comes out in case-sensitive order, so "PrefMixedCase" precedes "prefA". It takes
// keys from the factory file, the newer groups and the user file ("userLoginName"), while
// "otherKey", "appleKey" and "NSWindowFrame" are left out.
void TestPreferenceRegistration::keyNameListAndInitialValues()
{
    writeBundle({{"prefA", 1}, {"PrefMixedCase", "m"}, {"sprefOld", true}, {"userLoginName1", "f"},
                 {"otherKey", 5}, {"NSWindowFrame", "x"}},
                grouped({"g"}, {{"g", QVariantMap{{"prefA", 2}, {"prefFromNewer", 3}}}}), {});
    {
        // Seeded in its own scope so this store is closed before launch opens the same file.
        PreferenceStore seed(fDir->filePath(QStringLiteral("prefs.plist")));
        seed.setValue("userLoginName", "ann");
        seed.setValue("appleKey", 1);
    }
    PreferenceStore &store = launch();
    const QStringList expected{"PrefMixedCase", "prefA", "prefFromNewer", "sprefOld", "userLoginName", "userLoginName1"};
    QCOMPARE(PreferenceRegistration::myPrefKeyNameArray(), expected);

    // Initial values are the factory file's alone, for the listed keys it holds.
    const QVariantMap initial = SettingsController::shared().initialValues();
    // The initial values leave out the newer group's values and the factory keys that are not in
    // the key list.
    QCOMPARE(initial, (QVariantMap{{"prefA", 1}, {"PrefMixedCase", "m"}, {"sprefOld", true}, {"userLoginName1", "f"}}));
    QCOMPARE(store.integerValue("prefA"), 2);
    store.setValue("userLoginName1", "changed");
    // Reverting writes each initial value back into the store. prefA returns to 1 although the
    // newer group registered 2, while userLoginName keeps "ann" because it has no initial value.
    SettingsController::shared().revertToInitialValues(store);
    QCOMPARE(store.stringValue("userLoginName1"), QStringLiteral("f"));
    QCOMPARE(store.integerValue("prefA"), 1);
    QCOMPARE(store.stringValue("userLoginName"), QStringLiteral("ann"));
}

// The truncated ForcedSettings.plist is skipped while the newer group still applies, and with no
// factory file the initial values are empty. The second bundle has no settings files at all, so
// the key list ends empty.
void TestPreferenceRegistration::missingOrBrokenFilesRegisterWhatIsLeft()
{
    writeBundle({}, grouped({"g"}, {{"g", QVariantMap{{"prefA", 2}}}}), {});
    QFile broken(Bundle::mainBundle().resourcesPath() + QStringLiteral("/ForcedSettings.plist"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>allvalidkeys</key>");
    broken.close();
    PreferenceStore &store = launch();
    QCOMPARE(store.integerValue("prefA"), 2);
    QCOMPARE(PreferenceRegistration::myPrefKeyNameArray(), QStringList{"prefA"});
    QVERIFY(SettingsController::shared().initialValues().isEmpty());

    writeBundle({}, {}, {});
    launch();
    QVERIFY(PreferenceRegistration::myPrefKeyNameArray().isEmpty());
}

// Runs on the shipped bundle, since init writes none; each value checked comes from its factory,
// newer or forced file as marked.
void TestPreferenceRegistration::shippedResourcesGiveTheDocumentedDefaults()
{
    PreferenceStore &store = launch();
    const Bundle &bundle = Bundle::mainBundle();
    // The service address is deployment configuration: no factory value may
    // shadow the bundle's (a stand-in bundle must redirect every request).
    QVERIFY(!store.hasValue(PrefKey::prefNoxURL));
    QVERIFY(!bundle.deploymentString(QStringLiteral("MainServiceURL")).isEmpty());
    QCOMPARE(store.doubleValue(PrefKey::prefSecondsBetweenScans), 30.0);
    QCOMPARE(store.integerValue(PrefKey::prefDaysToSaveLogs), 14);
    QCOMPARE(store.boolValue(PrefKey::prefAutoStartUploadAtStartup), true);
    QCOMPARE(store.doubleValue(PrefKey::prefUploadTimeOutVideo), 900.0); // from the newer-defaults group
    QCOMPARE(store.userValues().value(PrefKey::prefDoRedirectNSLog), QVariant(true)); // forced
    QCOMPARE(store.boolValue(PrefKey::prefDoCopyOldFtpPref), false);
    QVERIFY(!store.hasValue(PrefKey::prefMetaData)); // absent on purpose: the per-customer captions apply
    QVERIFY(PreferenceRegistration::myPrefKeyNameArray().contains(QStringLiteral("userLoginPassword4")));
}

// A copy happens only when the factory registers prefDoCopyOldFtpPref as false and the old file
// parses. It takes only keys the store already knows, so prefNotKnownHere is dropped, and it sets
// the flag to true. An absent or true flag, or a missing or garbage file, leaves every value as
// registered.
void TestPreferenceRegistration::predecessorCopy_data()
{
    QTest::addColumn<QVariant>("flag");      // registered value of prefDoCopyOldFtpPref
    QTest::addColumn<QByteArray>("oldFile"); // "" = no file
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QVariant>("flagAfter");
    const QByteArray valid = PlistConverter::toBinary(QVariantMap{
        {"userLoginName1", "old"}, {"prefNoxFuseAction", "upload.hoops"}, {"prefNotKnownHere", 1}});
    QTest::newRow("not offered") << QVariant() << valid << false << QVariant();
    QTest::newRow("already copied") << QVariant(true) << valid << false << QVariant(true);
    QTest::newRow("no old file") << QVariant(false) << QByteArray() << false << QVariant(false);
    QTest::newRow("unreadable") << QVariant(false) << QByteArray("garbage") << false << QVariant(false);
    QTest::newRow("copies") << QVariant(false) << valid << true << QVariant(true);
}

void TestPreferenceRegistration::predecessorCopy()
{
    QFETCH(QVariant, flag);
    QFETCH(QByteArray, oldFile);
    QFETCH(bool, copied);
    QFETCH(QVariant, flagAfter);
    QVariantMap factory{{"userLoginName1", ""}, {"prefNoxFuseAction", "upload.upload"}};
    if (flag.isValid())
        factory.insert("prefDoCopyOldFtpPref", flag);
    writeBundle(factory, {}, {});
    if (!oldFile.isEmpty()) {
        QDir().mkpath(QFileInfo(PredecessorPreferences::oldPreferencesPath()).absolutePath());
        QFile f(PredecessorPreferences::oldPreferencesPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(oldFile);
    }
    PreferenceStore &store = launch();
    QCOMPARE(PredecessorPreferences::copyOldFtpPrefs(store), copied);
    QCOMPARE(store.value("prefDoCopyOldFtpPref"), flagAfter);
    // Without a copy the set-1 name reads the factory's empty string.
    QCOMPARE(store.stringValue("userLoginName1"), copied ? QStringLiteral("old") : QString(""));
    QCOMPARE(store.stringValue("prefNoxFuseAction"), copied ? QStringLiteral("upload.hoops") : QStringLiteral("upload.upload"));
    QVERIFY(!store.hasValue("prefNotKnownHere"));
    // The flag written as true by the copy keeps the next launch from copying again.
    if (copied) // the next launch does not copy again
        QVERIFY(!PredecessorPreferences::copyOldFtpPrefs(launch()));
}

// The export name gets ".plist" appended. The file holds the listed keys, including prefList which
// only has its default, but not otherKey. On import each key in the file is set, and a key the
// file lacks keeps its current value.
void TestPreferenceRegistration::exportImportRoundTrip()
{
    writeBundle({{"prefA", 1}, {"userLoginName1", ""}, {"prefList", QVariantList{"x"}}, {"otherKey", 7}}, {}, {});
    PreferenceStore &store = launch();
    store.setValue("prefA", 5);
    store.setValue("userLoginName1", "ann");
    const QString written = SettingsFile::savePrefToFile(store, fDir->filePath(QStringLiteral("saved")));
    QCOMPARE(written, fDir->filePath(QStringLiteral("saved.plist")));
    const auto file = PlistConverter::dictionaryFromFile(written);
    QVERIFY(file.has_value());
    QCOMPARE(file->keys(), (QStringList{"prefA", "prefList", "userLoginName1"}));

    store.setValue("prefA", 9);
    store.setValue("userLoginName1", "bob");
    store.setValue("prefList", QVariantList{"y", "z"});
    // A key the file lacks is left as it is.
    QFile::remove(written);
    QVariantMap partial = *file;
    partial.remove("prefList");
    QVERIFY(PlistConverter::writeXmlFile(partial, written));
    QVERIFY(SettingsFile::loadPrefFromFile(store, written));
    QCOMPARE(store.integerValue("prefA"), 5);
    QCOMPARE(store.stringValue("userLoginName1"), QStringLiteral("ann"));
    QCOMPARE(store.arrayValue("prefList"), (QVariantList{"y", "z"}));
    // otherKey was neither exported nor imported, so it never became a user value.
    QVERIFY(!store.hasUserValue("otherKey"));
}

// An unreadable or missing file returns false and writes nothing to the store.
void TestPreferenceRegistration::importIgnoresUnreadableFile()
{
    writeBundle({{"prefA", 1}}, {}, {});
    PreferenceStore &store = launch();
    const QString path = fDir->filePath(QStringLiteral("bad.plist"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a plist");
    f.close();
    QVERIFY(!SettingsFile::loadPrefFromFile(store, path));
    QVERIFY(!SettingsFile::loadPrefFromFile(store, fDir->filePath(QStringLiteral("missing.plist"))));
    QVERIFY(store.userValues().isEmpty());
    // A readable file with a value of the wrong kind changes nothing at all,
    // not even its sound values, and says which key is wrong.
    const QString wrong = fDir->filePath(QStringLiteral("wrong.plist"));
    QVERIFY(PlistConverter::writeXmlFile(QVariantMap{{"prefA", "many"}, {"userLoginName1", "ann"}}, wrong));
    QString problem;
    // The optional third argument receives a message that names the offending key.
    QVERIFY(!SettingsFile::loadPrefFromFile(store, wrong, &problem));
    QVERIFY2(problem.contains(QLatin1String("prefA")), qPrintable(problem));
    QVERIFY(store.userValues().isEmpty());
    // Switches written as 0 and 1 by older files are numbers too.
    QVERIFY(PlistConverter::writeXmlFile(QVariantMap{{"prefA", true}}, wrong));
    QVERIFY(SettingsFile::loadPrefFromFile(store, wrong));
}

// An unwritable target yields an empty path instead of the written file name.
void TestPreferenceRegistration::exportToUnwritablePlaceFails()
{
    writeBundle({{"prefA", 1}}, {}, {});
    PreferenceStore &store = launch();
    QVERIFY(SettingsFile::savePrefToFile(store, fDir->filePath(QStringLiteral("no/such/folder/x.plist"))).isEmpty());
}

ARDO_TEST_MAIN(TestPreferenceRegistration)
#include "tst_PreferenceRegistration.moc"
