/*
 * Checks the display and edit helpers of the login settings on sample values.
 * LoginNameToFtpNameTransformer turns a login name and a fuse action into a shown address using
 * the hosts in the bundle's Deployment.plist, and it also derives a host's domain.
 * UpperStringTransformer, ShowSpacesTransformer and CustomTextFieldFormatter are checked as well.
 * initTestCase points ARDO_BUNDLE at a temporary bundle with known hosts and reloads the main
 * bundle, and cleanupTestCase restores the original.
 */
#include "support/TestMain.h"

#include "config/CustomTextFieldFormatter.h"
#include "config/LoginNameToFtpNameTransformer.h"
#include "config/Preferences.h"
#include "config/ShowSpacesTransformer.h"
#include "config/UpperStringTransformer.h"
#include "platform/Bundle.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QFile>

// The service hosts come from the bundle's deployment file; this test brings
// its own bundle so the expected addresses are its own.
class TestLoginTransformers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginNameDisplay_data();
    void loginNameDisplay();
    void loginNameDisplayReadsTheFuseActionSetting();
    void domainOfHost_data();
    void domainOfHost();
    void otherTransformers_data();
    void otherTransformers();
    void formatter_data();
    void formatter();

private:
    QTemporaryDir fDir;
    // Read when the object is built, before initTestCase replaces the variable, so cleanupTestCase
    // can put the original back.
    QByteArray fShippedBundle = qgetenv("ARDO_BUNDLE");
};

// Only Info.plist is copied from the shipped bundle; the Deployment.plist written here fixes the
// three hosts from which the expected strings are built.
void TestLoginTransformers::initTestCase()
{
    const QString bundle = fDir.filePath(QStringLiteral("T.bundle"));
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Resources")));
    QVERIFY(QFile::copy(QString::fromLocal8Bit(fShippedBundle) + QStringLiteral("/Info.plist"),
                        bundle + QStringLiteral("/Info.plist")));
    QVERIFY(PlistConverter::writeXmlFile(
        QVariantMap{{"MainServiceURL", "https://keys.nox.test/index.php"},
                    {"FQ5ServiceURL", "https://pics.fq5.test/index.php"},
                    {"FQ5UploadBaseURL", "http://up.fq5.test"}},
        bundle + QStringLiteral("/Resources/Deployment.plist")));
    qputenv("ARDO_BUNDLE", bundle.toLocal8Bit());
    Bundle::mainBundle().reload();
}

void TestLoginTransformers::cleanupTestCase()
{
    qputenv("ARDO_BUNDLE", fShippedBundle);
    Bundle::mainBundle().reload();
}

// With fuse action "upload.fq5" in any letter case, the name becomes a path on the FQ5ServiceURL
// host. "FrameQuill.upload" makes it a subdomain of the FQ5UploadBaseURL domain (up.fq5.test gives
// fq5.test). Any other action, including an empty one, makes it a subdomain of the MainServiceURL
// domain. Results use http although the deployment hosts are https, and no value or a null string
// gives the "Site Unknown" text.
void TestLoginTransformers::loginNameDisplay_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("fuseAction");
    QTest::addColumn<QString>("expected");
    const QString unknown = QStringLiteral("<Site Unknown - Please Fill In Your Login Name Below...>");
    QTest::newRow("nothing") << QVariant() << "upload.upload" << unknown;
    QTest::newRow("null string") << QVariant(QString()) << "upload.upload" << unknown;
    QTest::newRow("empty") << QVariant("") << "upload.fq5" << "Please Enter Your Login Name...";
    QTest::newRow("fq5 picture host") << QVariant("ann") << "upload.fq5" << "http://pics.fq5.test/ann";
    QTest::newRow("fq5 ignoring case") << QVariant("ann") << "UPLOAD.FQ5" << "http://pics.fq5.test/ann";
    QTest::newRow("framequill") << QVariant("ann") << "FrameQuill.upload" << "http://ann.fq5.test";
    QTest::newRow("nox") << QVariant("ann") << "upload.upload" << "http://ann.nox.test";
    QTest::newRow("no fuse action") << QVariant("ann") << "" << "http://ann.nox.test";
    QTest::newRow("number") << QVariant(42) << "upload.upload" << "http://42.nox.test";
}

void TestLoginTransformers::loginNameDisplay()
{
    QFETCH(QVariant, value);
    QFETCH(QString, fuseAction);
    QFETCH(QString, expected);
    QCOMPARE(LoginNameToFtpNameTransformer().transformedValue(value, fuseAction), expected);
    QVERIFY(!LoginNameToFtpNameTransformer::allowsReverseTransformation());
}

// Without an explicit action the transformer reads prefNoxFuseAction from the standard store,
// which is set here first.
void TestLoginTransformers::loginNameDisplayReadsTheFuseActionSetting()
{
    PreferenceStore::standard().setValue(PrefKey::prefNoxFuseAction, QStringLiteral("upload.fq5"));
    QCOMPARE(LoginNameToFtpNameTransformer().transformedValue(QVariant("kim")).toString(),
             QStringLiteral("http://pics.fq5.test/kim"));
}

// The first label is dropped when the host has three or more labels, so "a.b.c.d" gives "b.c.d".
// Two-label and single-label hosts are kept whole, as is a dotted numeric address.
void TestLoginTransformers::domainOfHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("domain");
    QTest::newRow("service host") << "upload.noxphoto.invalid" << "noxphoto.invalid";
    QTest::newRow("deeper") << "a.b.c.d" << "b.c.d";
    QTest::newRow("two labels kept") << "example.com" << "example.com";
    QTest::newRow("single label") << "localhost" << "localhost";
    QTest::newRow("address") << "127.0.0.1" << "127.0.0.1";
}

void TestLoginTransformers::domainOfHost()
{
    QFETCH(QString, host);
    QFETCH(QString, domain);
    QCOMPARE(LoginNameToFtpNameTransformer::domainOfHost(host), domain);
}

// UpperStringTransformer gives the Site Unknown text for no value and an invalid value for an
// empty string; anything else is turned into text and upper-cased with its spaces kept.
// ShowSpacesTransformer wraps the text in brackets so edge spaces show, and passes an empty string
// through.
void TestLoginTransformers::otherTransformers_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("upper");
    QTest::addColumn<QVariant>("spaces");
    const QVariant unknown(QStringLiteral("<Site Unknown - Please Fill In Your Login Name Below...>"));
    QTest::newRow("nothing") << QVariant() << unknown << unknown;
    QTest::newRow("empty") << QVariant("") << QVariant() << QVariant("");
    QTest::newRow("text") << QVariant(" ab c ") << QVariant(" AB C ") << QVariant("[ ab c ]");
    QTest::newRow("number") << QVariant(7) << QVariant("7") << QVariant("[7]");
}

void TestLoginTransformers::otherTransformers()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, upper);
    QFETCH(QVariant, spaces);
    QCOMPARE(UpperStringTransformer().transformedValue(value), upper);
    QCOMPARE(ShowSpacesTransformer().transformedValue(value), spaces);
}

// The default limit is 9. An edit is upper-cased, and refused in favour of the earlier text when
// the upper-cased result is over the limit. For example, "ABß" upper-cases to "ABSS", four
// characters, which is over a limit of 3.
void TestLoginTransformers::formatter_data()
{
    QTest::addColumn<int>("maximum"); // 0 = the default
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lower case shown upper") << 0 << "" << "abc" << "ABC";
    QTest::newRow("upper stands") << 0 << "AB" << "ABC" << "ABC";
    QTest::newRow("ninth character") << 0 << "ABCDEFGH" << "ABCDEFGHI" << "ABCDEFGHI";
    QTest::newRow("tenth character refused") << 0 << "ABCDEFGHI" << "ABCDEFGHIj" << "ABCDEFGHI";
    QTest::newRow("set maximum") << 3 << "AB" << "ABcd" << "AB";
    QTest::newRow("upper-casing lengthens") << 3 << "AB" << "ABß" << "AB";
    QTest::newRow("deleting") << 0 << "ABC" << "" << "";
}

void TestLoginTransformers::formatter()
{
    QFETCH(int, maximum);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    CustomTextFieldFormatter formatter;
    QCOMPARE(formatter.maximumLength(), 9);
    if (maximum > 0)
        formatter.setMaximumLength(maximum);
    QCOMPARE(formatter.applyEdit(before, typed), shown);
    // Converting typed text to the object value and back returns it unchanged, without
    // upper-casing.
    QCOMPARE(formatter.stringForObjectValue(formatter.objectValueForString(typed)), typed);
}

ARDO_TEST_MAIN(TestLoginTransformers)
#include "tst_LoginTransformers.moc"
