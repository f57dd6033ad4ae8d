// The pieces of a digital-download check: the search folders, the query
// address, the order list read from a reply, the event filter, the
// confirmation byte for byte, and the delivery of a picture into the source
// folder with its metadata carried across and the order embedded.

#include "support/PictureFixtures.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "metadata/ArdoMetaDataReader.h"
#include "metadata/CaptureDate.h"
#include "orders/DigitalDownloadDelivery.h"
#include "orders/DigitalDownloadFinder.h"
#include "orders/DigitalDownloadRequests.h"
#include "orders/HttpDigitalDownloadController.h"

#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestDigitalDownloads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void searchPaths_data();
    void searchPaths();
    void queryAddressEncodesEveryValue();
    void orderLists_data();
    void orderLists();
    void eventFilter_data();
    void eventFilter();
    void confirmationByteForByte();
    void namesFromTheServiceAreMadeSafe_data();
    void namesFromTheServiceAreMadeSafe();
    void deliveryCarriesTheMetadataAcross();
    void aNameTakenGetsTheMillisecondSuffix();
    void theFinderKeepsToItsFolder();

private:
    // A single temporary folder for the whole test object, shared by all tests, which is why each
    // test uses its own subfolder names. TMPDIR is also pointed inside it.
    QTemporaryDir fDir;
};

void TestDigitalDownloads::initTestCase()
{
    // The work folders go to the temporary folder: this program's own.
    QVERIFY(QDir().mkpath(fDir.filePath(QStringLiteral("tmp"))));
    // QDir::tempPath reads TMPDIR on Unix, so setting it before any test keeps the deliveries'
    // work folders inside fDir.
    qputenv("TMPDIR", fDir.filePath(QStringLiteral("tmp")).toUtf8());
}

// Method 1 selects folder 0, method 2 folder 1, method 3 both, and 0 falls back to folder 0. Paths
// are trimmed, a trailing slash is dropped and a repeated folder is listed once. A folder that is
// missing or not a directory is skipped.
void TestDigitalDownloads::searchPaths_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("folder0");   // "@" the temporary folder
    QTest::addColumn<QString>("folder1");
    QTest::addColumn<QStringList>("expected");
    const QString a = QStringLiteral("@/A"), b = QStringLiteral("@/B"), gone = QStringLiteral("@/gone");
    QTest::newRow("1: folder 0") << 1 << a << b << QStringList{a};
    QTest::newRow("2: folder 1") << 2 << a << b << QStringList{b};
    QTest::newRow("3: both") << 3 << a << b << QStringList{a, b};
    QTest::newRow("3: the same folder once") << 3 << a << QStringLiteral(" @/A/ \n") << QStringList{a};
    // With method 2 and folder 1 missing, folder 0 is used instead.
    QTest::newRow("2, folder 1 missing: folder 0 anyway") << 2 << a << gone << QStringList{a};
    QTest::newRow("0: folder 0 anyway") << 0 << a << b << QStringList{a};
    QTest::newRow("3, folder 0 missing") << 3 << gone << b << QStringList{b};
    // With method 1 and folder 0 missing, the result is empty; folder 1 is not a fallback in that
    // direction.
    QTest::newRow("nothing usable") << 1 << gone << b << QStringList{};
    QTest::newRow("a file is no folder") << 1 << QStringLiteral("@/file") << QString() << QStringList{};
}

void TestDigitalDownloads::searchPaths()
{
    QFETCH(int, method);
    QFETCH(QString, folder0);
    QFETCH(QString, folder1);
    QFETCH(QStringList, expected);
    // The folders and the file are created on every row; mkpath on an existing folder still
    // succeeds. gone is never created.
    QDir().mkpath(fDir.filePath(QStringLiteral("A")));
    QDir().mkpath(fDir.filePath(QStringLiteral("B")));
    TestFiles::write(fDir.filePath(QStringLiteral("file")), "x");
    // "@" stands for the temporary folder's path, in the inputs and in the expected list alike.
    for (QString *s : {&folder0, &folder1})
        s->replace(QLatin1Char('@'), fDir.path());
    for (QString &s : expected)
        s.replace(QLatin1Char('@'), fDir.path());
    QCOMPARE(DigitalDownloadFinder::getSearchPaths(method, folder0, folder1), expected);
}

// Every query value is percent-encoded, including &, =, + and #, / and non-ASCII text as UTF-8
// bytes, so a password cannot split into extra parameters. Whether or not the base ends in a
// slash, exactly one slash separates it from the path.
void TestDigitalDownloads::queryAddressEncodesEveryValue()
{
    const QUrl url = DigitalDownloadRequests::searchUrl(QStringLiteral("http://127.0.0.1:8080/"), QStringLiteral("ardo tst"),
                                                        QStringLiteral("p&w=1+2#3"), QStringLiteral("Summer Fair/\u00e9"));
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:8080/digitaldownloads/search/?photographer=ardo%20tst&password=p%26w%3D1%2B2%233"
                            "&location=Summer%20Fair%2F%C3%A9"));
    QCOMPARE(DigitalDownloadRequests::confirmUrl(QStringLiteral("http://h")).toString(),
             QStringLiteral("http://h/digitaldownloads/confirm/"));
}

void TestDigitalDownloads::orderLists_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("ids"); // empty: no orders
    // When readable is false, orderList returns no value; when it is true with no ids, the reply
    // was read and held no orders.
    QTest::addColumn<bool>("readable");
    QTest::newRow("one order") << QByteArray("<?xml version=\"1.0\"?><digitaldownloads><digitaldownload><id>D1</id>"
                                             "<client>12345</client></digitaldownload></digitaldownloads>")
                               << QStringList{QStringLiteral("D1")} << true;
    // Every order of the reply counts, not only the last one.
    QTest::newRow("three orders") << QByteArray("<digitaldownloads><digitaldownload><id>D1</id></digitaldownload>"
                                                "<digitaldownload><id>D2</id></digitaldownload>"
                                                "<digitaldownload><id>D3</id></digitaldownload></digitaldownloads>")
                                  << QStringList{QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D3")} << true;
    QTest::newRow("no orders") << QByteArray("<digitaldownloads></digitaldownloads>") << QStringList{} << true;
    // A status-and-message reply is readable but holds no orders.
    QTest::newRow("a refusal is no order") << QByteArray("<response><status>ERROR</status><message>Invalid username</message></response>")
                                           << QStringList{} << true;
    QTest::newRow("an error page") << QByteArray("<html><body>503 Service Unavailable</body></html>") << QStringList{} << false;
}

void TestDigitalDownloads::orderLists()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, ids);
    QFETCH(bool, readable);
    QString error;
    const std::optional<QVariantList> orders = DigitalDownloadRequests::orderList(reply, &error);
    QCOMPARE(orders.has_value(), readable);
    QStringList got;
    // value_or gives an empty list for an unreadable reply, so the id comparison holds for those
    // rows too.
    for (const QVariant &order : orders.value_or(QVariantList()))
        got << order.toMap().value(QStringLiteral("id")).toString();
    QCOMPARE(got, ids);
}

// A plus in the current event reads as a blank, both sides are trimmed and case is ignored. An
// empty value on either side never matches; a current event of a lone plus becomes empty.
void TestDigitalDownloads::eventFilter_data()
{
    QTest::addColumn<QString>("orderEvent");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("served");
    QTest::newRow("plus reads as a blank") << QStringLiteral("summer fair") << QStringLiteral("Summer+Fair") << true;
    QTest::newRow("blanks around") << QStringLiteral(" summer fair ") << QStringLiteral("summer fair") << true;
    QTest::newRow("other event") << QStringLiteral("winter") << QStringLiteral("summer") << false;
    QTest::newRow("no current event") << QStringLiteral("winter") << QString() << false;
    QTest::newRow("a lone plus is empty") << QStringLiteral("x") << QStringLiteral("+") << false;
    QTest::newRow("no order event") << QString() << QStringLiteral("winter") << false;
}

void TestDigitalDownloads::eventFilter()
{
    QFETCH(QString, orderEvent);
    QFETCH(QString, current);
    QFETCH(bool, served);
    QCOMPARE(HttpDigitalDownloadController::eventMatches(orderEvent, current), served);
}

void TestDigitalDownloads::confirmationByteForByte()
{
    const QVariantMap order{{QStringLiteral("id"), QStringLiteral("D1")}, {QStringLiteral("client"), QStringLiteral("12345")},
                            {QStringLiteral("event"), QStringLiteral("summer & fair")},
                            {QStringLiteral("email"), QStringLiteral("buyer@example.com")}};
    const QVariantMap record = DigitalDownloadRequests::confirmationRecord(order, QStringLiteral("OK"), QStringLiteral("DONE"));
    // QVariantMap keeps keys sorted. The order's id appears twice, as ddid and id, its email is
    // not carried, and msg and status come from the arguments.
    QCOMPARE(record.keys(), (QStringList{QStringLiteral("client"), QStringLiteral("ddid"), QStringLiteral("event"),
                                         QStringLiteral("id"), QStringLiteral("msg"), QStringLiteral("status")}));
    const QByteArray xml = DigitalDownloadRequests::confirmationXml(record);
    // Each key becomes one tab-indented element in key order, and the ampersand is escaped.
    QCOMPARE(xml, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<data>\n\t<client>12345</client>\n\t<ddid>D1</ddid>\n"
                             "\t<event>summer &amp; fair</event>\n\t<id>D1</id>\n\t<msg>DONE</msg>\n\t<status>OK</status>\n</data>\n"));
    // The XML is wrapped in one multipart part with a fixed boundary and file name. If data() is
    // empty, value_or yields an empty array and the comparison fails.
    QCOMPARE(DigitalDownloadRequests::confirmationBody(xml).data().value_or(QByteArray()),
             "\r\n--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"data\"; filename=\"dummyfilename.jpg\"\r\n"
             "Content-Type: text/xml\r\n\r\n" + xml + "\r\n--0xKhTmLbOuNdArY\r\n");
}

// Each value is trimmed first, and a blank-only value takes the fallback. Characters outside
// letters, digits and -_@. become underscores, then leading dots are removed. For example,
// ../../etc/x becomes .._.._etc_x and then _.._etc_x.
void TestDigitalDownloads::namesFromTheServiceAreMadeSafe_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << QStringLiteral("D-17_a@b.c") << QStringLiteral("D-17_a@b.c");
    QTest::newRow("a path") << QStringLiteral("../../etc/x") << QStringLiteral("_.._etc_x");
    QTest::newRow("hidden") << QStringLiteral("..x") << QStringLiteral("x");
    QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("unknownId");
    QTest::newRow("shell") << QStringLiteral("$(rm -rf ~)") << QStringLiteral("__rm_-rf___");
}

void TestDigitalDownloads::namesFromTheServiceAreMadeSafe()
{
    QFETCH(QString, value);
    QFETCH(QString, safe);
    QCOMPARE(DigitalDownloadDelivery::safeNameComponent(value, QStringLiteral("unknownId")), safe);
}

void TestDigitalDownloads::deliveryCarriesTheMetadataAcross()
{
    // Two pictures go into their own folder: a tagged JPEG and a PNG with no metadata.
    PictureFixtures pictures(fDir.filePath(QStringLiteral("hires")));
    QVERIFY(pictures.draw(QStringLiteral("12345_0001.jpg"), QSize(64, 48)));
    QVERIFY(pictures.tag(QStringLiteral("12345_0001.jpg"), {{QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:06 14:22:33")},
                                                            {QStringLiteral("Exif.Image.Make"), QStringLiteral("Maker")}}));
    QVERIFY(pictures.draw(QStringLiteral("12345_0002.png"), QSize(32, 32)));
    const QString source = fDir.filePath(QStringLiteral("source"));
    QVERIFY(QDir().mkpath(source));
    // The order id holds a slash, and the e-mail is padded with a blank and a newline.
    const QVariantMap order{{QStringLiteral("id"), QStringLiteral("D/1")}, {QStringLiteral("email"), QStringLiteral(" buyer@example.com\n")}};
    std::optional<DigitalDownloadDelivery> delivery = DigitalDownloadDelivery::create(order, source, 1700000000123);
    QVERIFY(delivery);
    // The slash in the id becomes an underscore, and the millisecond value passed to create ends
    // both folder names. Only the drop folder lies directly in source.
    QVERIFY(delivery->workFolder().endsWith(QStringLiteral("/Order_D_1_1700000000123")));
    QCOMPARE(delivery->dropFolder(), source + QStringLiteral("/DD_Order_D_1_1700000000123"));
    QString note;
    QVERIFY2(delivery->deliver(pictures.path(QStringLiteral("12345_0001.jpg")), &note), qPrintable(note));
    QVERIFY2(delivery->deliver(pictures.path(QStringLiteral("12345_0002.png")), &note), qPrintable(note));
    // tree lists folders with a trailing slash. The source folder holds only the drop folder, and
    // the PNG arrives as a .jpg.
    QCOMPARE(TestFiles::tree(source), (QStringList{QStringLiteral("DD_Order_D_1_1700000000123/"),
                                                   QStringLiteral("DD_Order_D_1_1700000000123/12345_0001.jpg"),
                                                   QStringLiteral("DD_Order_D_1_1700000000123/12345_0002.jpg")}));
    const QString dropped = delivery->dropFolder() + QStringLiteral("/12345_0001.jpg");
    // Both delivered pictures must carry this embedded upload info, with the e-mail trimmed and
    // the id left raw.
    const QVariantMap expected{{QStringLiteral("uploadInfo"),
                                QVariantMap{{QStringLiteral("f"), QStringLiteral("fq5-3")}, {QStringLiteral("email"), QStringLiteral("buyer@example.com")},
                                            {QStringLiteral("id"), QStringLiteral("D/1")}}}};
    QCOMPARE(ArdoMetaDataReader::getArdoMetaDataFromJpeg(dropped).value_or(QVariantMap()), expected);
    QCOMPARE(ArdoMetaDataReader::getArdoMetaDataFromJpeg(delivery->dropFolder() + QStringLiteral("/12345_0002.jpg")).value_or(QVariantMap()),
             expected);
    QCOMPARE(QImageReader(delivery->dropFolder() + QStringLiteral("/12345_0002.jpg")).format(), QByteArray("jpeg"));
    // The delivered picture must have a capture date, and it must equal the original's.
    QVERIFY(CaptureDate::GetInternalPictureCaptureDate(dropped));
    QCOMPARE(CaptureDate::GetInternalPictureCaptureDate(dropped), CaptureDate::GetInternalPictureCaptureDate(pictures.path(QStringLiteral("12345_0001.jpg"))));
    // The originals stay where they were, unchanged.
    QVERIFY(QFileInfo::exists(pictures.path(QStringLiteral("12345_0002.png"))));
}

// dropName returns a free name unchanged. A taken name gets a dash and the millisecond value
// before the extension, so A_1.jpg with 42 becomes A_1-42.jpg.
void TestDigitalDownloads::aNameTakenGetsTheMillisecondSuffix()
{
    const QString folder = fDir.filePath(QStringLiteral("drop"));
    QCOMPARE(DigitalDownloadDelivery::dropName(folder, QStringLiteral("A_1.jpg"), 42), QStringLiteral("A_1.jpg"));
    TestFiles::write(folder + QStringLiteral("/A_1.jpg"), "x");
    QCOMPARE(DigitalDownloadDelivery::dropName(folder, QStringLiteral("A_1.jpg"), 42), QStringLiteral("A_1-42.jpg"));

    PictureFixtures pictures(fDir.filePath(QStringLiteral("twice")));
    QVERIFY(pictures.draw(QStringLiteral("one/B_1.jpg")));
    QVERIFY(pictures.draw(QStringLiteral("two/B_1.jpg")));
    const QString source = fDir.filePath(QStringLiteral("source2"));
    QVERIFY(QDir().mkpath(source));
    // create gets 7, yet the second picture's suffix below must be thirteen digits, so deliver
    // does not take its suffix from that argument.
    std::optional<DigitalDownloadDelivery> delivery = DigitalDownloadDelivery::create({{QStringLiteral("id"), QStringLiteral("D2")}}, source, 7);
    QVERIFY(delivery);
    QString note;
    QVERIFY(delivery->deliver(pictures.path(QStringLiteral("one/B_1.jpg")), &note));
    QVERIFY(delivery->deliver(pictures.path(QStringLiteral("two/B_1.jpg")), &note));
    const QStringList dropped = TestFiles::tree(delivery->dropFolder());
    QCOMPARE(dropped.size(), 2);
    QVERIFY(dropped.contains(QStringLiteral("B_1.jpg")));
    // The tree's order is not relied on; the entry other than the plain name is picked.
    const QString second = dropped.at(dropped.at(0) == QLatin1String("B_1.jpg") ? 1 : 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^B_1-\\d{13}\\.jpg$")).match(second).hasMatch(), qPrintable(second));
}

// find runs the given program on each search folder and accepts only absolute paths inside that
// folder. So the system path and the relative line printed by the script are rejected. Pictures
// under the source folder are excluded too, although it lies inside the search folder. The first
// folder does not exist and finds nothing, so the folder reported is the one whose pictures were
// kept.
void TestDigitalDownloads::theFinderKeepsToItsFolder()
{
    const QString folder = fDir.filePath(QStringLiteral("finder"));
    const QString source = folder + QStringLiteral("/ToBeUploaded");
    TestFiles::write(folder + QStringLiteral("/Day1/777_1.jpg"), "x");
    TestFiles::write(source + QStringLiteral("/DD_Order_X_1/777_2.jpg"), "x");
    const QString liar = TestFiles::write(fDir.filePath(QStringLiteral("liar.sh")),
                                          "#!/bin/sh\nout=$(find \"$1\" -name '777_*' | sort)\n[ -n \"$out\" ] || exit 0\n"
                                          "echo /etc/passwd\necho relative/777_3.jpg\necho \"$out\"\n");
    const DigitalDownloadFinder::Found found = DigitalDownloadFinder::find(liar, {fDir.filePath(QStringLiteral("empty")), folder},
                                                                           QStringLiteral("777"), source);
    QCOMPARE(found.pictures, QStringList{folder + QStringLiteral("/Day1/777_1.jpg")});
    QCOMPARE(found.folder, folder);
}

ARDO_TEST_MAIN(TestDigitalDownloads)
#include "tst_DigitalDownloads.moc"
