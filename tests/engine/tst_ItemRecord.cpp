/*
 * Checks the upload record that UploadItemRecord::build makes for one picture: which values come
 * from the preferences, which from the caller's request, the login and the picture's embedded
 * metadata, and which are left out. ScanFixtures provides the folders and writes JPEG or PNG files
 * that carry a metadata map. Before each test, init() sets the preferences the record reads. The
 * helper build() passes a fixed request together with the item path, the client name and the
 * file's own date. Data-driven tables cover the sitting fallback, the capture time, the metadata
 * text and the fuse action.
 */
#include "support/ExivTagger.h"
#include "support/ScanFixtures.h"
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "engine/UploadItemRecord.h"
#include "metadata/ItemDate.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"

#include <QFile>

namespace K = UploadItemInfoKeys;

namespace {

// Embedded metadata shared by the tests: five email entries, nested maps, a percent-encoded
// original path, a kiosk station, and a movie name with no folder.
QVariantMap sample()
{
    return {
        {QStringLiteral("Version"), QStringLiteral("3.1")},
        {QStringLiteral("ZA_emailsForUpload"),
         QVariantList{QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org"),
                      QStringLiteral("d@x.org"), QStringLiteral("e@x.org")}},
        {QStringLiteral("uploadinfo"), QVariantMap{{QStringLiteral("f"), QStringLiteral("FQ5-2")}}},
        {QStringLiteral("ZA_telvanixInfo"), QVariantMap{{QStringLiteral("code"), QStringLiteral("T9")}}},
        {QStringLiteral("ZA_kioskStation"), QStringLiteral("K7")},
        {QStringLiteral("OriginalPath"), QStringLiteral("%2FVolumes%2FCard%2FIMG_1.CR2")},
        {QStringLiteral("ZA_muxedMovieName"), QStringLiteral("IMG_1_muxed.mov")},
        {QStringLiteral("SittingInfoDictionary"), QVariantMap{{QStringLiteral("sittingid"), QStringLiteral("S1")}}},
    };
}

} // namespace

class TestItemRecord : public QObject, public ScanFixtures
{
    Q_OBJECT
private slots:
    void init();
    void jpegRecordCarriesEveryKey();
    void pngTrailerFeedsOnlyTheReaderKeys();
    void sittingFallbackAndCaptureTime_data();
    void sittingFallbackAndCaptureTime();
    void metaDataTextAndFuseAction_data();
    void metaDataTextAndFuseAction();
    void missingValuesAreLeftOut();

private:
    // Builds a record from a fixed request; the default user is a login that gets no sitting
    // fallback.
    QVariantMap build(const QString &itemPath, const QString &user = QStringLiteral("studio"));
};

void TestItemRecord::init()
{
    resetFolders();
    PreferenceStore &store = PreferenceStore::standard();
    // With a trailing slash: the record names the folder without it.
    store.setValue(PrefKey::prefLocalSourceUploadFolder, root() + QLatin1Char('/'));
    // The default fuse action; jpegRecordCarriesEveryKey expects the metadata sentence and the
    // fuse action that follow from it.
    store.setValue(PrefKey::prefNoxFuseAction, QStringLiteral("upload.surfo"));
}

QVariantMap TestItemRecord::build(const QString &itemPath, const QString &user)
{
    // The record replaces the request's root and mirror folders (the expected maps hold root() and
    // the fixtures' Mirror folder), passes the event and client names through, drops kHttpError,
    // and keeps an unknown key such as callerKey as it is.
    const QVariantMap request{{QString(K::kLocalRootFolder), QStringLiteral("/elsewhere")},
                              {QString(K::kLocalMirrorFolder), QStringLiteral("/elsewhere-mirror")},
                              {QString(K::kUserEnteredEventName), QStringLiteral("Gala")},
                              {QString(K::kUserEnteredClientName), QStringLiteral("Smith")},
                              {QString(K::kHttpError), QStringLiteral("left over")},
                              {QStringLiteral("callerKey"), 7}};
    // The client name and the password are fixed; the item date is read from the file on disk.
    return UploadItemRecord::build({request, itemPath, QStringLiteral("Smith"),
                                    ItemDate::GetAndUpdateFileCreationDate(root() + itemPath, true, false), user,
                                    QStringLiteral("pw")});
}

void TestItemRecord::jpegRecordCarriesEveryKey()
{
    const QString path = write(QStringLiteral("/Smith/IMG_1.jpg"), jpegWith(sample()));
    QString error;
    // Sets the EXIF original date; the record turns it into a capture time with dashes in the date
    // part and keeps the time.
    QVERIFY2(ExivTagger::set(path, {{QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")}},
                             &error),
             qPrintable(error));
    // Only the first four of the five embedded email entries are expected, joined with commas; the
    // movie name is resolved into the item's folder under root().
    const QVariantMap expected{
        {QString(K::kLocalRootFolder), root()},
        {QString(K::kLocalMirrorFolder), tempPath() + QStringLiteral("/Mirror")},
        {QString(K::kLocalItem), QStringLiteral("/Smith/IMG_1.jpg")},
        {QString(K::kUserEnteredEventName), QStringLiteral("Gala")},
        {QString(K::kUserEnteredClientName), QStringLiteral("Smith")},
        {QStringLiteral("callerKey"), 7},
        {QString(K::kEdFileName), path},
        {QString(K::kEdUser), QStringLiteral("studio")},
        {QString(K::kEdPasswd), QStringLiteral("pw")},
        {QString(K::kEdClientName), QStringLiteral("Smith")},
        {QString(K::kEdEventName), QStringLiteral("Gala")},
        {QString(K::kEdMetaData), QStringLiteral("From Surfo Miami 2010 Event.")},
        {QString(K::kEdCaptureTime), QStringLiteral("2011-03-06 14:22:33")},
        {QString(K::kEdNoxFuseAction), QStringLiteral("upload.surfo")},
        {QString(K::kEdSittingInfoDictionary), QVariantMap{{QStringLiteral("sittingid"), QStringLiteral("S1")}}},
        {QString(K::kEdEmails), QStringLiteral("a@x.org,b@x.org,c@x.org,d@x.org")},
        {QString(K::kEdOriginalPath), QStringLiteral("%2FVolumes%2FCard%2FIMG_1.CR2")},
        {QString(K::kEdTelvanixInfo), QVariantMap{{QStringLiteral("code"), QStringLiteral("T9")}}},
        {QString(K::kUploadInfo), QVariantMap{{QStringLiteral("f"), QStringLiteral("FQ5-2")}}},
        {QString(K::kEdKioskStation), QStringLiteral("K7")},
        {QString(K::kEdMuxedMovieName), root() + QStringLiteral("/Smith/IMG_1_muxed.mov")},
    };
    const QVariantMap record = build(QStringLiteral("/Smith/IMG_1.jpg"));
    // Values are compared one by one, so a failure names the key; then the key lists must be
    // equal, so the record holds no key beyond those expected.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(record.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(record.keys(), expected.keys());
}

void TestItemRecord::pngTrailerFeedsOnlyTheReaderKeys()
{
    // From a PNG trailer only some keys are read: the original path, kiosk station, movie name and
    // sitting reach the record, while emails, upload info and the other map do not.
    write(QStringLiteral("/Smith/IMG_2.png"), pngWith(sample()));
    const QVariantMap record = build(QStringLiteral("/Smith/IMG_2.png"));
    QCOMPARE(record.value(K::kEdOriginalPath).toString(), QStringLiteral("%2FVolumes%2FCard%2FIMG_1.CR2"));
    QCOMPARE(record.value(K::kEdKioskStation).toString(), QStringLiteral("K7"));
    QCOMPARE(record.value(K::kEdMuxedMovieName).toString(), root() + QStringLiteral("/Smith/IMG_1_muxed.mov"));
    QVERIFY(record.contains(K::kEdSittingInfoDictionary));
    QVERIFY(!record.contains(K::kEdEmails));
    QVERIFY(!record.contains(K::kUploadInfo));
    QVERIFY(!record.contains(K::kEdTelvanixInfo));
}

void TestItemRecord::sittingFallbackAndCaptureTime_data()
{
    QTest::addColumn<QVariant>("sitting"); // invalid: no key in the picture
    QTest::addColumn<QString>("user");
    QTest::addColumn<QVariant>("expectedSitting");
    QTest::addColumn<QString>("captureTime"); // empty: the file's own date
    // The fallback sitting for the fieldhaven login carries A123, the part before the underscore
    // in the test picture's name A123_0007.jpg.
    const QVariantMap fallback{{QStringLiteral("sittingid"), QStringLiteral("A123")}};
    // The login is matched without regard to case: FieldHaven and fieldhaven both get the
    // fallback.
    QTest::newRow("fieldhaven, no sitting") << QVariant() << QStringLiteral("FieldHaven") << QVariant(fallback) << QString();
    // A sitting that is not a map is replaced by the fallback, the same as a missing one.
    QTest::newRow("fieldhaven, sitting not a dictionary") << QVariant(QStringLiteral("S1")) << QStringLiteral("fieldhaven")
                                                         << QVariant(fallback) << QString();
    // Any other login gets no sitting key at all, shown as an invalid QVariant.
    QTest::newRow("other login, no sitting") << QVariant() << QStringLiteral("studio") << QVariant() << QString();
    const QVariantMap timed{{QStringLiteral("sittingid"), QStringLiteral("S2")},
                            {QStringLiteral("capturetime"), QStringLiteral("2020-01-02T03:04:05")}};
    // A capture time inside the sitting map is sent exactly as written, the T included, in place
    // of the file's date.
    QTest::newRow("sitting capture time wins") << QVariant(timed) << QStringLiteral("fieldhaven") << QVariant(timed)
                                               << QStringLiteral("2020-01-02T03:04:05");
}

void TestItemRecord::sittingFallbackAndCaptureTime()
{
    QFETCH(QVariant, sitting);
    QFETCH(QString, user);
    QFETCH(QVariant, expectedSitting);
    QFETCH(QString, captureTime);
    // Besides an optional sitting, the picture carries only a version, so without a sitting time
    // the record falls back to the file's date.
    QVariantMap metadata{{QStringLiteral("Version"), QStringLiteral("1")}};
    if (sitting.isValid())
        metadata.insert(QStringLiteral("SittingInfoDictionary"), sitting);
    const QString path = write(QStringLiteral("/Smith/A123_0007.jpg"), jpegWith(metadata));
    const QVariantMap record = build(QStringLiteral("/Smith/A123_0007.jpg"), user);
    QCOMPARE(record.value(K::kEdSittingInfoDictionary), expectedSitting);
    // The file's modification time, in the same format as the EXIF-derived capture time.
    const QString fileDate = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(record.value(K::kEdCaptureTime).toString(), captureTime.isEmpty() ? fileDate : captureTime);
}

void TestItemRecord::metaDataTextAndFuseAction_data()
{
    QTest::addColumn<QVariant>("prefMetaData");
    QTest::addColumn<QVariant>("fuseAction");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sentFuseAction");
    // A known lowercase fuse action selects its own fixed sentence as the metadata text, and is
    // sent unchanged.
    QTest::newRow("customer text") << QVariant() << QVariant(QStringLiteral("upload.hoops"))
                                   << QStringLiteral("From Courtside Finals 2011 Event.") << QStringLiteral("upload.hoops");
    // Capitals do not match: the text is empty, but the fuse action is still sent as given.
    QTest::newRow("fuse action in capitals") << QVariant() << QVariant(QStringLiteral("UPLOAD.SURFO")) << QString()
                                             << QStringLiteral("UPLOAD.SURFO");
    // A metadata preference replaces the sentence that the fuse action would give.
    QTest::newRow("preference wins") << QVariant(QStringLiteral("Own text")) << QVariant(QStringLiteral("upload.surfo"))
                                     << QStringLiteral("Own text") << QStringLiteral("upload.surfo");
    // Without a fuse action preference, the record sends upload.upload and an empty text.
    QTest::newRow("no fuse action") << QVariant() << QVariant() << QString() << QStringLiteral("upload.upload");
}

void TestItemRecord::metaDataTextAndFuseAction()
{
    QFETCH(QVariant, prefMetaData);
    QFETCH(QVariant, fuseAction);
    QFETCH(QString, text);
    QFETCH(QString, sentFuseAction);
    // Rows holding an invalid QVariant write that value, standing for no text or fuse action set.
    PreferenceStore::standard().setValue(PrefKey::prefMetaData, prefMetaData);
    PreferenceStore::standard().setValue(PrefKey::prefNoxFuseAction, fuseAction);
    write(QStringLiteral("/Smith/x.jpg"), plainJpeg());
    const QVariantMap record = build(QStringLiteral("/Smith/x.jpg"));
    // The metadata key is present even when its text is empty.
    QVERIFY(record.contains(K::kEdMetaData));
    QCOMPARE(record.value(K::kEdMetaData).toString(), text);
    QCOMPARE(record.value(K::kEdNoxFuseAction).toString(), sentFuseAction);
}

void TestItemRecord::missingValuesAreLeftOut()
{
    // Starts from the full sample and spoils three values: an empty email list, a movie name that
    // climbs out of the item's folder with "..", and a string where a map is expected.
    QVariantMap metadata = sample();
    metadata.insert(QStringLiteral("ZA_emailsForUpload"), QVariantList());
    metadata.insert(QStringLiteral("ZA_muxedMovieName"), QStringLiteral("../../etc/passwd"));
    metadata.insert(QStringLiteral("ZA_telvanixInfo"), QStringLiteral("not a dictionary"));
    write(QStringLiteral("/Smith/y.jpg"), jpegWith(metadata));
    // Calls build directly with an empty user, password, client name and event name and no date,
    // to show that empty inputs give no key rather than an empty value.
    const QVariantMap record = UploadItemRecord::build(
        {{{QString(K::kLocalRootFolder), root()}, {QString(K::kUserEnteredEventName), QString()}},
         QStringLiteral("/Smith/y.jpg"), QString(), std::nullopt, QString(), QString()});
    for (QLatin1StringView key : {K::kEdEmails, K::kEdMuxedMovieName, K::kEdTelvanixInfo, K::kEdUser, K::kEdPasswd,
                                  K::kEdClientName, K::kEdEventName, K::kEdCaptureTime})
        QVERIFY2(!record.contains(key), key.data());
    // The file name and the kiosk station still come through, so the rest of the record is built.
    QCOMPARE(record.value(K::kEdFileName).toString(), root() + QStringLiteral("/Smith/y.jpg"));
    QCOMPARE(record.value(K::kEdKioskStation).toString(), QStringLiteral("K7"));
}

ARDO_TEST_MAIN(TestItemRecord)
#include "tst_ItemRecord.moc"
