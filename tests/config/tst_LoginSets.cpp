/*
 * Exercises LoginSets against a PreferenceStore backed by a file in the home folder, which init
 * deletes and reopens before every case so no row inherits another's values. The cases cover
 * several behaviours. A live LoginSets instance mirrors login set 1 into the current-login keys,
 * and fillMissingLoginSets seeds sets 1 and 2 from the current login. Other cases check which set
 * an upload uses for each service and upload-info mark, and how stored credentials and event names
 * are trimmed or replaced. The optional-domain choice rewrites the new Nox address, and a last
 * case runs two launch cycles through CycleHarness and then composes real upload requests to check
 * the same rules end to end.
 */
#include "support/CycleHarness.h"
#include "support/TestMain.h"

#include "config/LoginSets.h"
#include "config/Preferences.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadRequestComposer.h"
#include "platform/PreferenceStore.h"

#include <memory>

class TestLoginSets : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void currentLoginFollowsSet1_data();
    void currentLoginFollowsSet1();
    void mirrorEndsWithTheInstance();
    void fillMissingSets_data();
    void fillMissingSets();
    void setChosenForUpload_data();
    void setChosenForUpload();
    void credentialsTrimmedWithPlaceholders_data();
    void credentialsTrimmedWithPlaceholders();
    void currentLoginKeepsPreviousWhenMissing_data();
    void currentLoginKeepsPreviousWhenMissing();
    void eventNameTrimmedAndStoredBack_data();
    void eventNameTrimmedAndStoredBack();
    void optionalDomain_data();
    void optionalDomain();
    void launchKeepsTheOperatorsLoginAndAddressChoices();

private:
    // Recreated by init for each case; every test reads and writes preferences through it.
    std::unique_ptr<PreferenceStore> fStore;
};

// Qt Test calls this before each test function and before each data row, so deleting the plist
// first gives every row an empty user file.
void TestLoginSets::init()
{
    const QString path = QDir::homePath() + QStringLiteral("/login-sets.plist");
    QFile::remove(path);
    fStore = std::make_unique<PreferenceStore>(path);
}

void TestLoginSets::currentLoginFollowsSet1_data()
{
    QTest::addColumn<QString>("setKey");
    QTest::addColumn<QString>("currentKey");
    QTest::newRow("name") << QString(PrefKey::userLoginName1) << QString(PrefKey::userLoginName);
    QTest::newRow("password") << QString(PrefKey::userLoginPassword1) << QString(PrefKey::userLoginPassword);
    QTest::newRow("event") << QString(PrefKey::userEnteredEventName1) << QString(PrefKey::userEnteredEventName);
}

// Writing a set-1 key copies its value into the matching current key only while a LoginSets object
// lives. The copy runs one way only, and a removal is mirrored as well.
void TestLoginSets::currentLoginFollowsSet1()
{
    QFETCH(QString, setKey);
    QFETCH(QString, currentKey);
    LoginSets sets(*fStore);
    // For example, storing "one" under userLoginName1 makes userLoginName read "one" straight
    // away.
    fStore->setValue(setKey, QStringLiteral("one"));
    QCOMPARE(fStore->stringValue(currentKey), QStringLiteral("one"));

    // Scripting changes the current login only.
    fStore->setValue(currentKey, QStringLiteral("scripted"));
    QCOMPARE(fStore->stringValue(setKey), QStringLiteral("one"));

    // Removing the set-1 key leaves the current key absent, not holding the "scripted" value
    // written to it directly.
    fStore->removeValue(setKey);
    QVERIFY(!fStore->hasValue(currentKey));
}

// Once the LoginSets object goes out of scope the mirroring stops, so a later write to set 1 no
// longer reaches the current login name.
void TestLoginSets::mirrorEndsWithTheInstance()
{
    {
        LoginSets sets(*fStore);
    }
    fStore->setValue(PrefKey::userLoginName1, QStringLiteral("late"));
    QVERIFY(!fStore->hasValue(PrefKey::userLoginName));
}

// In the expected maps set 1 takes name, password and event from the current login, while set 2
// takes only name and password. A registered default blank counts as missing. A blank the user
// stored is kept, such as "" for the set-1 name or two spaces for the set-2 password. With an
// empty current name nothing is added at all.
void TestLoginSets::fillMissingSets_data()
{
    QTest::addColumn<QVariantMap>("registered");
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("after");
    const QVariantMap current{{"userLoginName", "ann"}, {"userLoginPassword", "pw"}, {"userEnteredEventName", "E1"}};
    QVariantMap filled = current;
    filled.insert({{"userLoginName1", "ann"}, {"userLoginPassword1", "pw"}, {"userEnteredEventName1", "E1"},
                   {"userLoginName2", "ann"}, {"userLoginPassword2", "pw"}});
    // The factory defaults register every login key as an empty string.
    const QVariantMap factoryBlanks{{"userLoginName1", ""}, {"userLoginPassword1", ""}, {"userEnteredEventName1", ""},
                                    {"userLoginName2", ""}, {"userLoginPassword2", ""}};
    QTest::newRow("empty sets take the current login") << QVariantMap() << current << filled;
    QTest::newRow("a registered blank counts as missing") << factoryBlanks << current << filled;
    QVariantMap cleared = current;
    cleared.insert({{"userLoginName1", ""}, {"userLoginPassword2", "  "}});
    QVariantMap clearedAfter = filled;
    clearedAfter.insert({{"userLoginName1", ""}, {"userLoginPassword2", "  "}});
    QTest::newRow("a blank the operator stored stays") << factoryBlanks << cleared << clearedAfter;
    QVariantMap own = current;
    own.insert({{"userLoginName1", "kim"}, {"userLoginName2", "lee"}});
    QVariantMap ownAfter = filled;
    ownAfter.insert({{"userLoginName1", "kim"}, {"userLoginName2", "lee"}});
    QTest::newRow("own values kept") << QVariantMap() << own << ownAfter;
    QTest::newRow("nothing to copy") << factoryBlanks << QVariantMap{{"userLoginName", ""}} << QVariantMap{{"userLoginName", ""}};
}

void TestLoginSets::fillMissingSets()
{
    QFETCH(QVariantMap, registered);
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, after);
    fStore->registerDefaults(registered);
    fStore->setValues(before);
    LoginSets::fillMissingLoginSets(*fStore);
    // userValues holds only what was written to the user file, so the registered blanks never
    // appear in the comparison.
    QCOMPARE(fStore->userValues(), after);
}

// Nox gives set 1 even when the upload carries an FQ5 mark. FQ5 gives set 2 by default, 3 for
// "FQ5-2" and 4 for "FQ5-3" in either letter case. It falls back to 2 for an unknown suffix such
// as "fq5-4", for missing upload info, or for a mark that is not a string.
void TestLoginSets::setChosenForUpload_data()
{
    QTest::addColumn<bool>("fq5");
    QTest::addColumn<QVariantMap>("uploadInfo");
    QTest::addColumn<int>("set");
    QTest::newRow("nox ignores the mark") << false << QVariantMap{{"f", "fq5-3"}} << 1;
    QTest::newRow("fq5 without upload info") << true << QVariantMap() << 2;
    QTest::newRow("fq5") << true << QVariantMap{{"f", "fq5"}} << 2;
    QTest::newRow("FQ5-2") << true << QVariantMap{{"f", "FQ5-2"}} << 3;
    QTest::newRow("FQ5-3") << true << QVariantMap{{"f", "FQ5-3"}} << 4;
    QTest::newRow("fq5-4 unknown") << true << QVariantMap{{"f", "fq5-4"}} << 2;
    QTest::newRow("not a string") << true << QVariantMap{{"f", QVariantList{"fq5-2"}}} << 2;
}

void TestLoginSets::setChosenForUpload()
{
    QFETCH(bool, fq5);
    QFETCH(QVariantMap, uploadInfo);
    QFETCH(int, set);
    const auto service = fq5 ? LoginSets::Service::FQ5 : LoginSets::Service::Nox;
    QCOMPARE(LoginSets::setNumberForUpload(service, uploadInfo), set);
    // Storing an account only under the chosen set number and reading it back through
    // credentialsForUpload shows that call picks the same set as setNumberForUpload.
    fStore->setValue(QStringLiteral("userLoginName%1").arg(set), QStringLiteral("acct%1").arg(set));
    QCOMPARE(LoginSets::credentialsForUpload(*fStore, service, uploadInfo).account, QStringLiteral("acct%1").arg(set));
}

// Account and password fall back to the "noAccountSpecified" and "noCodeSpecified" placeholders
// when absent or whitespace-only, and the event name falls back to empty. Each present value is
// trimmed only at its ends, so " E 3 " becomes "E 3". In the last row the ignore flag is stored
// for set 2 only, so set 1 reads false.
void TestLoginSets::credentialsTrimmedWithPlaceholders_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("expected"); // account, password, event
    QTest::addColumn<bool>("ignoreEmail");
    QTest::newRow("all missing") << 2 << QVariantMap() << QStringList{"noAccountSpecified", "noCodeSpecified", ""} << false;
    QTest::newRow("trimmed") << 3
                             << QVariantMap{{"userLoginName3", " ann\n"}, {"userLoginPassword3", "\tpw "},
                                            {"userEnteredEventName3", " E 3 "}, {"userIgnoreEmail3", true}}
                             << QStringList{"ann", "pw", "E 3"} << true;
    QTest::newRow("blank is missing") << 4
                                      << QVariantMap{{"userLoginName4", "  "}, {"userLoginPassword4", "\n"}}
                                      << QStringList{"noAccountSpecified", "noCodeSpecified", ""} << false;
    QTest::newRow("set 1 never ignores e-mail") << 1
                                                << QVariantMap{{"userLoginName1", "n"}, {"userIgnoreEmail2", true}}
                                                << QStringList{"n", "noCodeSpecified", ""} << false;
}

void TestLoginSets::credentialsTrimmedWithPlaceholders()
{
    QFETCH(int, set);
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, expected);
    QFETCH(bool, ignoreEmail);
    fStore->setValues(stored);
    const LoginSets::Credentials c = LoginSets::credentialsForSet(*fStore, set);
    QCOMPARE(c.set, set);
    QCOMPARE((QStringList{c.account, c.password, c.eventName}), expected);
    QCOMPARE(c.ignoreEmail, ignoreEmail);
}

// Each field falls back to the supplied pair on its own when missing or empty: with only the name
// stored, the name is "ann" and the password stays "secret7".
void TestLoginSets::currentLoginKeepsPreviousWhenMissing_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("none") << QVariantMap() << "builtin" << "secret7";
    QTest::newRow("empty strings") << QVariantMap{{"userLoginName", ""}, {"userLoginPassword", ""}} << "builtin" << "secret7";
    QTest::newRow("name only") << QVariantMap{{"userLoginName", "ann"}} << "ann" << "secret7";
    QTest::newRow("both") << QVariantMap{{"userLoginName", "ann"}, {"userLoginPassword", "pw"}} << "ann" << "pw";
}

void TestLoginSets::currentLoginKeepsPreviousWhenMissing()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, name);
    QFETCH(QString, password);
    fStore->setValues(stored);
    const auto login = LoginSets::getCurrentLoginInfo(*fStore, {QStringLiteral("builtin"), QStringLiteral("secret7")});
    QCOMPARE(login.userName, name);
    QCOMPARE(login.password, password);
}

// A string value is trimmed and the trimmed text is written back to the store. An absent or
// non-text value returns the supplied previous name and leaves the store as it was.
// Whitespace-only text becomes an empty name and is stored as "".
void TestLoginSets::eventNameTrimmedAndStoredBack_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("result"); // invalid: no event name at all
    QTest::addColumn<QVariant>("storedAfter");
    QTest::newRow("two spaces each side") << QVariant("  Event 7  ") << QVariant("Event 7") << QVariant("Event 7");
    QTest::newRow("clean") << QVariant("E8") << QVariant("E8") << QVariant("E8");
    QTest::newRow("absent keeps previous") << QVariant() << QVariant("previous") << QVariant();
    QTest::newRow("not a text keeps previous") << QVariant(7) << QVariant("previous") << QVariant(7);
    // The shipped default is empty: a station without an event name uploads
    // with the event left empty instead of idling without a word.
    QTest::newRow("blank is an empty name") << QVariant(" \n") << QVariant("") << QVariant("");
    QTest::newRow("empty is an empty name") << QVariant("") << QVariant("") << QVariant("");
}

void TestLoginSets::eventNameTrimmedAndStoredBack()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, result);
    QFETCH(QVariant, storedAfter);
    fStore->setValue(PrefKey::userEnteredEventName, stored);
    const std::optional<QString> name = LoginSets::getUserEnteredEventName(*fStore, QStringLiteral("previous"));
    QVERIFY(name.has_value());
    QCOMPARE(*name, result.toString());
    QCOMPARE(fStore->value(PrefKey::userEnteredEventName), storedAfter);
    fStore->removeValue(PrefKey::userEnteredEventName);
    // With the key removed and no previous name given, there is nothing to return.
    QVERIFY(!LoginSets::getUserEnteredEventName(*fStore, std::nullopt).has_value());
}

// The address is the format with its %@ replaced by the domain at the stored tag, and a tag
// outside the array (7 or -1) takes the first domain. A missing dictionary, format, placeholder or
// non-empty domain array leaves prefNoxURLNew untouched.
void TestLoginSets::optionalDomain_data()
{
    QTest::addColumn<QVariant>("dictionary");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("expected"); // "" = unchanged
    const QString format = QStringLiteral("https://upload.%@/index.php");
    const QVariantList three{"a.test", "b.test", "c.test"};
    const auto dict = [](const QVariant &f, const QVariant &domains) {
        QVariantMap d;
        if (f.isValid())
            d.insert("prefOptionalBaseDomainFormat", f);
        if (domains.isValid())
            d.insert("prefOptionalDomainArray", domains);
        return QVariant(d);
    };
    QTest::newRow("second domain") << dict(format, three) << 1 << "https://upload.b.test/index.php";
    QTest::newRow("tag outside takes first") << dict(format, three) << 7 << "https://upload.a.test/index.php";
    QTest::newRow("negative tag takes first") << dict(format, three) << -1 << "https://upload.a.test/index.php";
    QTest::newRow("no dictionary") << QVariant() << 0 << "";
    QTest::newRow("no format") << dict(QVariant(), three) << 0 << "";
    QTest::newRow("format without placeholder") << dict("https://fixed/", three) << 0 << "";
    QTest::newRow("no domains") << dict(format, QVariant()) << 0 << "";
    QTest::newRow("empty domains") << dict(format, QVariantList()) << 0 << "";
    QTest::newRow("domains not an array") << dict(format, "a.test") << 0 << "";
}

void TestLoginSets::optionalDomain()
{
    QFETCH(QVariant, dictionary);
    QFETCH(int, tag);
    QFETCH(QString, expected);
    fStore->setValue(PrefKey::prefNoxURLDictionary, dictionary);
    fStore->setValue(PrefKey::prefOptionalDomainTag, tag);
    fStore->setValue(PrefKey::prefNoxURLNew, QStringLiteral("unchanged"));
    // The return value reports whether a new address was written, so it is true exactly for the
    // rows that expect one.
    QCOMPARE(LoginSets::clickedOnOptionalDomainPopup(*fStore), !expected.isEmpty());
    QCOMPARE(fStore->stringValue(PrefKey::prefNoxURLNew), expected.isEmpty() ? QStringLiteral("unchanged") : expected);
}

// The operator's current Nox login is stored and set 2 is cleared by hand, on top of registered
// blanks. The Nox request must then use set 1 filled from the current login, with the address
// built from domain tag 1 instead of the older prefNoxURL. The FQ5 request must still see the
// cleared set 2.
void TestLoginSets::launchKeepsTheOperatorsLoginAndAddressChoices()
{
    namespace Key = UploadItemInfoKeys;
    CycleHarness harness; // registers the bundle's defaults: every login key a blank
    CycleHarness::usePreferences({
        {PrefKey::userLoginName, QStringLiteral("noxshop")},
        {PrefKey::userLoginPassword, QStringLiteral("noxpw")},
        {PrefKey::userLoginName2, QStringLiteral("")}, // cleared on purpose
        {PrefKey::userLoginPassword2, QStringLiteral("")},
        {PrefKey::prefNoxURL, QStringLiteral("http://older.test/index.php")},
        {PrefKey::prefNoxURLDictionary, QVariantMap{{"prefOptionalBaseDomainFormat", "http://upload.%@/index.php"},
                                                    {"prefOptionalDomainArray", QVariantList{"a.test", "b.test"}}}},
        {PrefKey::prefOptionalDomainTag, 1},
    });
    // The checks below run after the second launch, which starts from whatever the first launch
    // left in the preference file.
    for (int launch = 0; launch < 2; ++launch) {
        harness.launch();
        harness.quit();
    }

    const QVariantMap picture{{Key::kEdFileName, QDir::homePath() + QStringLiteral("/IMG_1.JPG")},
                              {Key::kEdClientName, QStringLiteral("C1")}};
    QVariantMap noxPicture = picture;
    noxPicture[Key::kUploadInfo] = QVariantMap{{"f", "nox"}};
    const auto nox = UploadRequestComposer::doRunVeriDevuzareWithInfo(noxPicture);
    QVERIFY2(nox.params, qPrintable(nox.failure));
    QCOMPARE(nox.params->value(Key::kBaseUrl).toString(), QStringLiteral("http://upload.b.test/index.php"));
    QCOMPARE(nox.params->value(Key::kEdUser).toString(), QStringLiteral("noxshop")); // set 1 was filled

    // A picture without upload info goes to the FQ5 service with set 2,
    // which the operator cleared: never with the Nox login.
    const auto fq5 = UploadRequestComposer::doRunVeriDevuzareWithInfo(picture);
    QVERIFY2(fq5.params, qPrintable(fq5.failure));
    QCOMPARE(fq5.params->value(Key::kEdUser).toString(), QLatin1String(LoginSets::kNoAccountSpecified));
    QCOMPARE(fq5.params->value(Key::kEdPasswd).toString(), QLatin1String(LoginSets::kNoCodeSpecified));
    // Clears the harness preferences so later cases do not start with this operator setup.
    CycleHarness::usePreferences({});
}

ARDO_TEST_MAIN(TestLoginSets)
#include "tst_LoginSets.moc"
