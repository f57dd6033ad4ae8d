/*
 * Exercises how UploadRequestComposer picks an upload variant and builds its request. The variant
 * comes from an item's upload-info or custom-customer dictionary. The login set comes from
 * PreferenceStore. The result is the form fields, base address and method flags. The file also
 * tests how UploadOutcome sorts HTTP results into success or failure notifications. init resets
 * the login preferences before each test, so every case starts from the same four login sets.
 * Recorder observes one notification name on the default NotificationCenter and keeps each note
 * with the thread it arrived on. The later tests use that to check that HttpController turns one
 * upload start into one done and one outcome note.
 */
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "net/ArdoError.h"
#include "net/HttpController.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadNotificationNames.h"
#include "net/UploadOutcome.h"
#include "net/UploadRequestComposer.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

namespace Key = UploadItemInfoKeys;
namespace Names = UploadNotificationNames;

namespace {
using Fields = QVariantMap;

// These are the four base addresses a composition may return. kMain serves the main-site and
// e-mail collection variants, kFq5Service custom customers, kTransit transit uploads, and
// kFq5Upload the sister-site XML upload.
const QString kMain = QStringLiteral("https://upload.noxphoto.invalid/index.php");
const QString kFq5Service = QStringLiteral("https://www.fq5.invalid/index.php");
const QString kTransit = QStringLiteral("https://transit.noxphoto.invalid/index.php");
const QString kFq5Upload = QStringLiteral("http://upload.fq5.invalid/upload");

// Builds an item as a scan hands it over, with neither an upload-info nor a custom-customer
// dictionary; rows add those with with(). Its client name becomes the expected code, client or ids
// field, and its original path becomes localfilelocation whenever upload info gives none.
QVariantMap scannedItem()
{
    return {
        {Key::kLocalRootFolder, QStringLiteral("/src")},
        {Key::kLocalItem, QStringLiteral("/Smith/IMG_1.jpg")},
        {Key::kEdFileName, QStringLiteral("/src/Smith/IMG_1.jpg")},
        {Key::kEdUser, QStringLiteral("scanUser")},
        {Key::kEdPasswd, QStringLiteral("scanPw")},
        {Key::kEdClientName, QStringLiteral("Smith")},
        {Key::kEdEventName, QStringLiteral("ScanEvent")},
        {Key::kEdMetaData, QStringLiteral("meta")},
        {Key::kEdCaptureTime, QStringLiteral("2026-01-02 03:04:05")},
        {Key::kEdNoxFuseAction, QStringLiteral("upload.upload")},
        {Key::kEdEmails, QStringLiteral("a@x,b@y")},
        {Key::kEdOriginalPath, QStringLiteral("%2FVolumes%2FIMG_1.jpg")},
    };
}

// Takes the item by value, so each call returns a changed copy and never alters the caller's map.
// A QVariant() value is stored as it is and only dropped later by the test's erase loop.
QVariantMap with(QVariantMap item, const QString &key, const QVariant &value)
{
    item[key] = value;
    return item;
}

// The fields of a sister-site XML upload of scannedItem() with login set n.
Fields fq5XmlFields(const QString &account, const QString &code)
{
    // account and locationid are the login set's name and password, code is scannedItem's client
    // name, and both e-mail keys carry the item's comma-joined list.
    return {{QStringLiteral("account"), account},
            {QStringLiteral("code"), QStringLiteral("Smith")},
            {QStringLiteral("locationid"), code},
            {QStringLiteral("keypw"), QStringLiteral("k7Rw2pQx")},
            {QStringLiteral("metadata"), QStringLiteral("Ardo-VeriDevuzare xml")},
            {QStringLiteral("localfilelocation"), QStringLiteral("%2FVolumes%2FIMG_1.jpg")},
            {QStringLiteral("capturetime"), QStringLiteral("2026-01-02 03:04:05")},
            {QStringLiteral("emails"), QStringLiteral("a@x,b@y")},
            {QStringLiteral("email"), QStringLiteral("a@x,b@y")}};
}

// Works on a copy and removes each named key; a name that is not present is simply skipped.
Fields without(Fields fields, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        fields.remove(QLatin1String(name));
    return fields;
}

// Registers one observer with the default center on construction and removes it by token in the
// destructor. Because the lambda captures this, that removal keeps posts made after a test from
// reaching a destroyed Recorder.
class Recorder
{
public:
    explicit Recorder(const QString &name)
    {
        fToken = NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification &n) {
            notes.append(n);
            threads.append(QThread::currentThread());
        });
    }
    ~Recorder() { NotificationCenter::defaultCenter().removeObserver(fToken); }
    // Both lists are appended in the same callback, so entry i of each belongs to the same post.
    QList<Notification> notes;
    QList<QThread *> threads;

private:
    NotificationCenter::Token fToken;
};
} // namespace

class TestUploadRequestComposer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void choosesTheVariantAndItsFields_data();
    void choosesTheVariantAndItsFields();
    void deadEndsAreCompositionFailures_data();
    void deadEndsAreCompositionFailures();
    void rewritesTheItemForTheLoginSet();
    void configuredNoxAddressReplacesTheBuiltInOne();
    void classifiesOutcomes_data();
    void classifiesOutcomes();
    void uploadStartFromAnotherThreadEndsInOneOutcome();
    void compositionFailureEndsAsUploadFail();
    void ignoresOutcomesOfOtherRequesters();
};

// Runs before every test function. It writes login sets 1 to 4: set 1 has an event name padded
// with blanks, set 2 has a plain event name, and sets 3 and 4 have no event name. It then removes
// every preference a test here sets, so neither a data row nor a test can leak a setting into the
// next.
void TestUploadRequestComposer::init()
{
    PreferenceStore &store = PreferenceStore::standard();
    const QVariantMap logins{
        {QStringLiteral("userLoginName1"), QStringLiteral("nox1")}, {QStringLiteral("userLoginPassword1"), QStringLiteral("noxpw")},
        {QStringLiteral("userEnteredEventName1"), QStringLiteral(" NoxEvent ")},
        {QStringLiteral("userLoginName2"), QStringLiteral("fq2")}, {QStringLiteral("userLoginPassword2"), QStringLiteral("fq2pw")},
        {QStringLiteral("userEnteredEventName2"), QStringLiteral("Event2")},
        {QStringLiteral("userLoginName3"), QStringLiteral("fq3")}, {QStringLiteral("userLoginPassword3"), QStringLiteral("fq3pw")},
        {QStringLiteral("userLoginName4"), QStringLiteral("fq4")}, {QStringLiteral("userLoginPassword4"), QStringLiteral("fq4pw")},
    };
    store.setValues(logins);
    for (QLatin1String key : {PrefKey::userIgnoreEmail2, PrefKey::prefNoxFuseAction, PrefKey::prefNoxURLNew, PrefKey::prefNoxURL,
                              PrefKey::prefUseFQ5AlternateURL, PrefKey::prefAppendClientCodeToGroupCode})
        store.removeValue(key);
}

// post is the form-POST flag, and kDoNotUploadImage must always be its negation; fields is
// compared as an exact map. Rows with no upload info use login set 2, the site value FQ5-2 picks
// set 3 whatever its case, and fq5-3 picks set 4.
void TestUploadRequestComposer::choosesTheVariantAndItsFields_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QVariantMap>("prefs");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<bool>("post");
    QTest::addColumn<bool>("xml");
    QTest::addColumn<Fields>("fields");
    const QVariantMap none;
    const QString f = QStringLiteral("f");

    QTest::newRow("no upload info: sister-site XML upload with set 2")
        << scannedItem() << none << kFq5Upload << true << true << fq5XmlFields("fq2", "fq2pw");
    QTest::newRow("FQ5-2 in capitals: set 3")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "FQ5-2"}}) << none << kFq5Upload << true << true << fq5XmlFields("fq3", "fq3pw");
    QTest::newRow("fq5-3: set 4")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "fq5-3"}}) << none << kFq5Upload << true << true << fq5XmlFields("fq4", "fq4pw");
    QTest::newRow("ignore e-mail of set 2")
        << scannedItem() << QVariantMap{{"userIgnoreEmail2", true}} << kFq5Upload << true << true
        << without(fq5XmlFields("fq2", "fq2pw"), {"emails", "email"});
    // The upload info's groupcode replaces the client name as code and also appears as groupcode
    // and nested under userdata.user. Its OriginalPath and email replace the item's path and
    // e-mail list.
    QTest::newRow("upload info's path, e-mail and group code")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "fq5"}, {"OriginalPath", "/orig/1.jpg"}, {"email", "u@x"}, {"groupcode", "G7"}})
        << none << kFq5Upload << true << true
        << Fields{{"account", "fq2"}, {"code", "G7"}, {"groupcode", "G7"}, {"locationid", "fq2pw"}, {"keypw", "k7Rw2pQx"},
                  {"metadata", "Ardo-VeriDevuzare xml"}, {"localfilelocation", "/orig/1.jpg"}, {"capturetime", "2026-01-02 03:04:05"},
                  {"emails", "u@x"}, {"email", "u@x"},
                  {"userdata", QVariantMap{{"user", QVariantMap{{"groupcode", "G7"}}}}}};
    // Login set 1 supplies the user, password and the event name with its blanks trimmed; the
    // item's own event name is not used here.
    QTest::newRow("Nox")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "Nox"}, {"OriginalPath", "/orig/1.jpg"}, {"email", "u@x"}})
        << none << kMain << true << false
        << Fields{{"fuseaction", "upload.upload"}, {"username", "nox1"}, {"password", "noxpw"}, {"event", "NoxEvent"},
                  {"client", "Smith"}, {"localfilelocation", "/orig/1.jpg"}, {"metadata", "meta"},
                  {"capturetime", "2026-01-02 03:04:05"}, {"emails", "u@x"}};
    // A blank login name and a missing password give fixed placeholder values, and a missing event
    // gives an empty string. The item's capture time is erased, so capturetime is absent from the
    // fields rather than empty.
    QTest::newRow("Nox with set 1 empty")
        << with(with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "nox"}}), Key::kEdCaptureTime, QVariant())
        << QVariantMap{{"userLoginName1", "  "}, {"userLoginPassword1", QVariant()}, {"userEnteredEventName1", QVariant()}}
        << kMain << true << false
        << Fields{{"fuseaction", "upload.upload"}, {"username", "noAccountSpecified"}, {"password", "noCodeSpecified"}, {"event", ""},
                  {"client", "Smith"}, {"localfilelocation", "%2FVolumes%2FIMG_1.jpg"}, {"metadata", "meta"}, {"emails", "a@x,b@y"}};
    // A transit upload uses the item's own user and password instead of a login set, sends only
    // these five fields, and matches the site value whatever its case.
    QTest::newRow("transit")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "Storely"}, {"groupCode", "G1"}, {"ticketNumber", "T9"}})
        << none << kTransit << true << false
        << Fields{{"fuseaction", "transit.upload"}, {"username", "scanUser"}, {"password", "scanPw"}, {"groupcode", "G1"}, {"ticketnumber", "T9"}};
    // With no fuse action in the dictionary, the prefNoxFuseAction preference supplies one. The
    // dictionary's e-mail list and single e-mail are joined with commas in that order, giving
    // three addresses.
    QTest::newRow("custom customer, fuse action from the settings")
        << with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"emails", QStringList{"c@x", "d@x"}}, {"email", "e@x"}})
        << QVariantMap{{"prefNoxFuseAction", "upload.fq5"}} << kFq5Service << true << false
        << Fields{{"fuseaction", "upload.fq5"}, {"account", "scanUser"}, {"code", "scanPw"}, {"event", "ScanEvent"},
                  {"ids", "Smith"}, {"emails", "c@x,d@x,e@x"}};
    // The dictionary's fuse action passes through in its own case, its customer id replaces the
    // client name as ids, and its account and code replace the item's user and password. With no
    // e-mail in the dictionary, emails is empty rather than the item's list.
    QTest::newRow("custom customer with its own account and no e-mail")
        << with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"prefCustomFuseAction", "UPLOAD.FQ5"}, {"prefCustomerIdKey", "C42"},
                                                                   {"account", "tacct"}, {"code", "tcode"}})
        << none << kFq5Service << true << false
        << Fields{{"fuseaction", "UPLOAD.FQ5"}, {"account", "tacct"}, {"code", "tcode"}, {"event", "ScanEvent"}, {"ids", "C42"}, {"emails", ""}};
    // An e-mail collection is not a form POST, so kDoNotUploadImage is set. Its e-mail list stays
    // a QStringList instead of a joined string.
    QTest::newRow("e-mail collection")
        << with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"prefCustomFuseAction", "upload.custora"}, {"emails", QStringList{"c@x", "d@x"}}})
        << none << kMain << false << false
        << Fields{{"fuseaction", "customapps.custora"}, {"photographer", "scanUser"}, {"password", "scanPw"}, {"event", "ScanEvent"},
                  {"client", "Smith"}, {"emails", QStringList{"c@x", "d@x"}}};
    // Even with the fuse action value x, this row expects the e-mail collection variant. The
    // customer id replaces the client name, and the single e-mail stays a plain string.
    QTest::newRow("e-mail collection with one address")
        << with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"prefCustomFuseAction", "x"}, {"prefCustomerIdKey", "C1"}, {"email", "one@x"}})
        << none << kMain << false << false
        << Fields{{"fuseaction", "customapps.custora"}, {"photographer", "scanUser"}, {"password", "scanPw"}, {"event", "ScanEvent"},
                  {"client", "C1"}, {"emails", "one@x"}};
}

void TestUploadRequestComposer::choosesTheVariantAndItsFields()
{
    QFETCH(QVariantMap, item);
    QFETCH(QVariantMap, prefs);
    QFETCH(QString, baseUrl);
    QFETCH(bool, post);
    QFETCH(bool, xml);
    QFETCH(Fields, fields);
    // The row's preferences are laid over init's values; an empty map changes nothing.
    PreferenceStore::standard().setValues(prefs);
    // Erases every key whose value is an invalid QVariant, so a row can express a missing key with
    // QVariant(). erase returns the following iterator, so the loop advances with std::next only
    // when it keeps an entry.
    for (auto it = item.begin(); it != item.end();)
        it = it.value().isValid() ? std::next(it) : item.erase(it);

    // The composition holds either params or a failure text; on failure QVERIFY2 prints that text.
    const UploadRequestComposer::Composition composition = UploadRequestComposer::doRunVeriDevuzareWithInfo(item);
    QVERIFY2(composition.params.has_value(), qPrintable(composition.failure));
    const QVariantMap params = *composition.params;
    QCOMPARE(params.value(Key::kBaseUrl).toString(), baseUrl);
    QCOMPARE(params.value(Key::kDoPostFormMethod).toBool(), post);
    QCOMPARE(params.value(Key::kDoNotUploadImage).toBool(), !post);
    QCOMPARE(params.value(Key::kDoXmlMethod).toBool(), xml);
    QCOMPARE(params.value(Key::kKeys).toMap(), fields);
    // The item travels along with the request.
    QCOMPARE(params.value(Key::kLocalItem).toString(), QStringLiteral("/Smith/IMG_1.jpg"));
}

// Each row reaches a dead end, so there are no params and a fixed failure text. The text is
// compared in full, so any change of wording shows up here.
void TestUploadRequestComposer::deadEndsAreCompositionFailures_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QString>("failure");
    const QString f = QStringLiteral("f");
    QTest::newRow("custom customer without fuse action")
        << with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"email", "a@x"}})
        << "Image Contains edTelvanixInfo, but NO Custom fuseAction...";
    // Erasing the client name leaves the custom upload without a customer id.
    QTest::newRow("custom upload without customer")
        << with(with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"prefCustomFuseAction", "upload.fq5"}}), Key::kEdClientName, QVariant())
        << "Image Contains edTelvanixInfo, addKeysForFQ5Site failed...";
    // The failure text quotes the customer id, taken from the client name, and the empty e-mail
    // list.
    QTest::newRow("e-mail collection without addresses")
        << with(scannedItem(), Key::kEdTelvanixInfo, QVariantMap{{"prefCustomFuseAction", "upload.custora"}})
        << "Emails and CustomerID REQUIRED... customerId=[Smith] and emails=[]";
    QTest::newRow("upload info without site")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{"groupCode", "G1"}})
        << "Image Contains Upload.Transit Info, but NO fuseAction defined...";
    QTest::newRow("unknown site")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "elsewhere"}})
        << "Unrecognised fuseAction [elsewhere] in the image's upload info; nothing was sent...";
    QTest::newRow("transit without ticket")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "storely"}, {"groupCode", "G1"}})
        << "ticketNumber REQUIRED for a transit upload...";
    // A group code made of one blank counts as missing, so the value is trimmed before the check.
    QTest::newRow("transit without group code")
        << with(scannedItem(), Key::kUploadInfo, QVariantMap{{f, "storely"}, {"ticketNumber", "T1"}, {"groupCode", " "}})
        << "groupCode REQUIRED for a transit upload...";
}

void TestUploadRequestComposer::deadEndsAreCompositionFailures()
{
    QFETCH(QVariantMap, item);
    QFETCH(QString, failure);
    for (auto it = item.begin(); it != item.end();)
        it = it.value().isValid() ? std::next(it) : item.erase(it);
    const UploadRequestComposer::Composition composition = UploadRequestComposer::doRunVeriDevuzareWithInfo(item);
    QVERIFY(!composition.params);
    QCOMPARE(composition.failure, failure);
    // Even on failure the composition carries the item back, checked here through its local item
    // path.
    QCOMPARE(composition.item.value(Key::kLocalItem), item.value(Key::kLocalItem));
}

// Checks the item rewritten into the params. The site value fq5-2 turns into the sister site's
// fuse action, with user and password from set 3. The event name is empty because init gives set 3
// none. The ignore flag comes from userIgnoreEmail3, and e-mails and group code come from the
// upload info. Because e-mail is ignored, the single email field is dropped from the fields.
void TestUploadRequestComposer::rewritesTheItemForTheLoginSet()
{
    PreferenceStore::standard().setValue(PrefKey::userIgnoreEmail3, true);
    const QVariantMap item = with(scannedItem(), Key::kUploadInfo, QVariantMap{{"f", "fq5-2"}, {"groupcode", "G5"}, {"email", "u@x"}});
    const QVariantMap params = UploadRequestComposer::doRunVeriDevuzareWithInfo(item).params.value();
    QCOMPARE(params.value(Key::kEdNoxFuseAction).toString(), QStringLiteral("upload.fq5"));
    QCOMPARE(params.value(Key::kEdUser).toString(), QStringLiteral("fq3"));
    QCOMPARE(params.value(Key::kEdPasswd).toString(), QStringLiteral("fq3pw"));
    QCOMPARE(params.value(Key::kEdEventName).toString(), QString());
    QCOMPARE(params.value(Key::kEdIgnoreEmail).toBool(), true);
    QCOMPARE(params.value(Key::kEdEmails).toString(), QStringLiteral("u@x"));
    QCOMPARE(params.value(Key::kGroupcode).toString(), QStringLiteral("G5"));
    QVERIFY(!params.value(Key::kKeys).toMap().contains(QStringLiteral("email")));
    // Removed by hand: init does not reset userIgnoreEmail3.
    PreferenceStore::standard().removeValue(PrefKey::userIgnoreEmail3);

    // An item without upload dictionary gets the sister site's.
    const QVariantMap plain = UploadRequestComposer::doRunVeriDevuzareWithInfo(scannedItem()).params.value();
    // The added upload info holds exactly the site value and a version string.
    QCOMPARE(plain.value(Key::kUploadInfo).toMap(), QVariantMap({{"f", "fq5"}, {"Version", "1.0.2"}}));
}

// prefNoxURL replaces the built-in main address, and prefNoxURLNew wins once both are set; init
// removes both before each test.
void TestUploadRequestComposer::configuredNoxAddressReplacesTheBuiltInOne()
{
    PreferenceStore::standard().setValue(PrefKey::prefNoxURL, QStringLiteral("https://old.example.invalid/index.php"));
    const QVariantMap item = with(scannedItem(), Key::kUploadInfo, QVariantMap{{"f", "nox"}});
    QCOMPARE(UploadRequestComposer::doRunVeriDevuzareWithInfo(item).params->value(Key::kBaseUrl).toString(),
             QStringLiteral("https://old.example.invalid/index.php"));
    PreferenceStore::standard().setValue(PrefKey::prefNoxURLNew, QStringLiteral("https://new.example.invalid/index.php"));
    QCOMPARE(UploadRequestComposer::doRunVeriDevuzareWithInfo(item).params->value(Key::kBaseUrl).toString(),
             QStringLiteral("https://new.example.invalid/index.php"));
}

// A result counts as a failure in these cases: a transport or request-layer error, an error or
// fail status whatever its case, a warning other than the no-e-mail message, or a 404 or 500 code
// even with an OK status. An empty map, or an unknown status with code 200, counts as success. The
// notification name follows the same split.
void TestUploadRequestComposer::classifiesOutcomes_data()
{
    QTest::addColumn<QVariantMap>("result");
    QTest::addColumn<bool>("failure");
    const QString s = Key::kHttpOurCustomStatus, m = Key::kHttpOurCustomMessage, c = Key::kHttpStatusCode;
    QTest::newRow("OK 200") << QVariantMap{{s, "OK"}, {c, 200}} << false;
    QTest::newRow("ok lower case") << QVariantMap{{s, "ok"}, {c, 200}} << false;
    QTest::newRow("OK 404") << QVariantMap{{s, "OK"}, {c, 404}} << true;
    QTest::newRow("OK 500") << QVariantMap{{s, "OK"}, {c, 500}} << true;
    QTest::newRow("no status, no code") << QVariantMap{} << false;
    QTest::newRow("unknown status 200") << QVariantMap{{s, "Queued"}, {c, 200}} << false;
    QTest::newRow("warning no e-mail") << QVariantMap{{s, "warning"}, {m, "no email addresses sent"}, {c, 200}} << false;
    QTest::newRow("warning other") << QVariantMap{{s, "Warning"}, {m, "Slow down"}, {c, 200}} << true;
    QTest::newRow("FAIL") << QVariantMap{{s, "FAIL"}, {m, "x"}, {c, 200}} << true;
    QTest::newRow("error lower case") << QVariantMap{{s, "error"}, {c, 200}} << true;
    QTest::newRow("transport error without reply") << QVariantMap{{Key::kHttpError, ArdoError::ardo("x").toVariant()}} << true;
    QTest::newRow("request-layer error") << QVariantMap{{Key::kHttpOurCustomError, "x"}, {s, "OK"}, {c, 200}} << true;
}

void TestUploadRequestComposer::classifiesOutcomes()
{
    QFETCH(QVariantMap, result);
    QFETCH(bool, failure);
    QCOMPARE(UploadOutcome::isFailure(result), failure);
    QCOMPARE(UploadOutcome::notificationFor(result), failure ? Names::kUploadFail : Names::kUploadSuccess);
}

void TestUploadRequestComposer::uploadStartFromAnotherThreadEndsInOneOutcome()
{
    TestHttpServer server;
    server.enqueue({.contentType = "text/xml",
                    .body = "<response><status>OK</status><message>Thanks</message></response>"});
    // Points the main-site address preference at the local server, so the nox item below is sent
    // there; the server answers once with an OK XML reply.
    PreferenceStore::standard().setValue(PrefKey::prefNoxURLNew, server.url(QStringLiteral("/index.php")).toString());
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("IMG_1.jpg"));
    QFile file(picture);
    // The upload reads a real file at kEdFileName; four bytes are enough.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
    file.close();

    // The controller exists before the start is posted, and the success note must name it as
    // sender.
    HttpController controller;
    Recorder done(Names::kUploadDone), success(Names::kUploadSuccess), fail(Names::kUploadFail);
    QVariantMap item = with(scannedItem(), Key::kUploadInfo, QVariantMap{{"f", "nox"}});
    item[Key::kEdFileName] = picture;
    // The start is posted from a separate std::thread and joined, so the post happens off the test
    // thread. The done note is still expected on the test thread.
    std::thread poster([item] { NotificationCenter::defaultCenter().post(Names::kUploadStart, item); });
    poster.join();
    // Waits up to ten seconds for either outcome, then 100 ms more, so that a second outcome or
    // done note would also be counted.
    QVERIFY(QTest::qWaitFor([&] { return !success.notes.isEmpty() || !fail.notes.isEmpty(); }, 10000));
    QTest::qWait(100);
    QCOMPARE(done.notes.size(), 1);
    QCOMPARE(done.threads.first(), QThread::currentThread());
    QCOMPARE(success.notes.size(), 1);
    QCOMPARE(fail.notes.size(), 0);
    QCOMPARE(success.notes.first().sender, static_cast<const void *>(&controller));
    const QVariantMap result = success.notes.first().userInfo;
    QCOMPARE(result.value(Key::kHttpOurCustomMessage).toString(), QStringLiteral("Thanks"));
    QCOMPARE(result.value(Key::kEdUser).toString(), QStringLiteral("nox1")); // the rewritten item travels back
    QCOMPARE(server.requests().first().path(), QByteArray("/index.php"));
    // The multipart body must carry login set 1's user name, that is, the rewritten item.
    QVERIFY(server.requests().first().body.contains("name=\"username\"\r\n\r\nnox1"));
}

// A site value that no variant knows makes composition fail. The controller still posts one done
// and one fail note, and the error's description starts with the composition's failure text. The
// counts are checked right after the call with no wait, so this path completes synchronously.
void TestUploadRequestComposer::compositionFailureEndsAsUploadFail()
{
    HttpController controller;
    Recorder done(Names::kUploadDone), success(Names::kUploadSuccess), fail(Names::kUploadFail);
    controller.doRunVeriDevuzareInThread(QVariant(with(scannedItem(), Key::kUploadInfo, QVariantMap{{"f", "??"}})));
    QCOMPARE(done.notes.size(), 1);
    QCOMPARE(fail.notes.size(), 1);
    QCOMPARE(success.notes.size(), 0);
    const ArdoError error = ArdoError::fromVariant(fail.notes.first().userInfo.value(Key::kHttpError));
    QCOMPARE(error.domain(), QStringLiteral("ArdoDomain"));
    QCOMPARE(error.code(), 1000);
    QVERIFY(error.localizedDescription().startsWith(QStringLiteral("Unrecognised fuseAction [??]")));

    // Anything but an item is only logged.
    controller.doRunVeriDevuzareInThread(QVariant(QStringLiteral("not an item")));
    // A call with a non-map argument posts no further done note.
    QCOMPARE(done.notes.size(), 1);
}

// A done note from another sender, tagged for a different uploader, yields no outcome. One posted
// with no sender is classified, and code 200 with no custom status counts as success.
void TestUploadRequestComposer::ignoresOutcomesOfOtherRequesters()
{
    HttpController controller;
    Recorder success(Names::kUploadSuccess), fail(Names::kUploadFail);
    // Only its address is used, as a sender distinct from the controller.
    const int someoneElse = 0;
    NotificationCenter::defaultCenter().post(Names::kUploadDone, {{Key::kWhichUploader, "fromHighResUploader"}}, &someoneElse);
    QCOMPARE(success.notes.size() + fail.notes.size(), 0);
    NotificationCenter::defaultCenter().post(Names::kUploadDone, {{Key::kHttpStatusCode, 200}});
    QCOMPARE(success.notes.size(), 1);
}

ARDO_TEST_MAIN(TestUploadRequestComposer)
#include "tst_UploadRequestComposer.moc"
