// The pieces of a hi-res order check: the query and upload bodies byte for
// byte, the two reply forms, the event filter, the file-name fallback, and
// the guard that lets only pictures and movies from the search folders (or
// the very file an order names) leave the station.

#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/PictureFixtures.h"

#include "net/UploadItemInfoKeys.h"
#include "orders/HiResOrderFinder.h"
#include "orders/HiResOrderReply.h"
#include "orders/HiResOrderRequests.h"
#include "orders/HttpHiResController.h"
#include "orders/OrderChecks.h"
#include "orders/OrderFileGuard.h"

#include <QTemporaryDir>

#include <unistd.h>

namespace Key = UploadItemInfoKeys;

// Checks the hi-res order pieces one at a time, each through static calls or a small object built
// inside the test. Request bodies are compared whole against hand-built multipart text, with
// part() supplying one field and the boundary line that follows it. Replies go through
// HiResOrderReply::parse and HttpHiResController::uploadStatusPair, and single orders through
// HiResOrderFinder, whose decisions depend on Settings such as the event filter, the alternate
// folder and the bundle parent folder. OrderFileGuard::refusal is checked against real files,
// links and devices, and OrderChecks::delaySeconds against its limits. The only shared state is
// the temporary folder fDir, which each test fills under its own names.
class TestHiResOrders : public QObject
{
    Q_OBJECT
private slots:
    void queryBodyByteForByte();
    void uploadBodyByteForByte_data();
    void uploadBodyByteForByte();
    void anUnreadableFileIsNotSent();
    void replyForms_data();
    void replyForms();
    void unreadableReplies_data();
    void unreadableReplies();
    void uploadReplyPair();
    void eventFilter_data();
    void eventFilter();
    void fileNameFallback_data();
    void fileNameFallback();
    void finderRules();
    void guard_data();
    void guard();
    void checkInterval_data();
    void checkInterval();

private:
    QTemporaryDir fDir;
};

namespace {
// Returns one form-data field followed by the boundary line that opens the next part; a whole body
// starts with CRLF and the first boundary and ends with the closing boundary plus "--", as
// queryBodyByteForByte writes out in full.
QByteArray part(const QByteArray &name, const QByteArray &value)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--0xKhTmLbOuNdArY\r\n";
}
} // namespace

void TestHiResOrders::queryBodyByteForByte()
{
    // The username goes out as UTF-8, and the password exactly as given, with its outer blanks,
    // its CRLF and the unescaped ampersand.
    const QByteArray expected = "\r\n--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"fuseaction\"\r\n\r\norders.v4check"
                                "\r\n--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"username\"\r\n\r\nM\xc3\xbcller"
                                "\r\n--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"password\"\r\n\r\n p&w \r\n"
                                "\r\n--0xKhTmLbOuNdArY--\r\n";
    // data() yields an optional; value_or turns a missing body into an empty array, so QCOMPARE
    // shows the difference instead of failing to compile or crashing.
    QCOMPARE(HiResOrderRequests::queryBody(QStringLiteral("orders.v4check"), QStringLiteral("M\u00fcller"),
                                           QStringLiteral(" p&w \r\n")).data().value_or(QByteArray()),
             expected);
}

void TestHiResOrders::uploadBodyByteForByte_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QVariantMap>("ids");
    QTest::addColumn<QByteArray>("idParts");
    QTest::addColumn<QByteArray>("contentType");
    // With all three ids present, the body lists them as orderid, imageid, pictureid.
    const QVariantMap all{{Key::kEdOrderId, QStringLiteral("9001")}, {Key::kEdImageId, QStringLiteral("77")},
                          {Key::kEdPictureId, QStringLiteral("5")}};
    QTest::newRow("every id, jpeg") << QStringLiteral("IMG_77.jpg") << all
                                    << part("orderid", "9001") + part("imageid", "77") + part("pictureid", "5")
                                    << QByteArray("image/jpeg");
    // The content type follows the suffix regardless of case: the rows require image/png for PNG,
    // image/jpeg for tif and video/quicktime for MOV.
    QTest::newRow("imageid only, PNG in capitals") << QStringLiteral("IMG_77.PNG") << QVariantMap{{Key::kEdImageId, QStringLiteral("77")}}
                                                   << part("imageid", "77") << QByteArray("image/png");
    QTest::newRow("tif is sent as jpeg") << QStringLiteral("IMG_77.tif") << QVariantMap{{Key::kEdImageId, QStringLiteral("77")}}
                                         << part("imageid", "77") << QByteArray("image/jpeg");
    QTest::newRow("a movie as a movie") << QStringLiteral("CLIP_77.MOV") << QVariantMap{{Key::kEdImageId, QStringLiteral("77")}}
                                        << part("imageid", "77") << QByteArray("video/quicktime");
}

void TestHiResOrders::uploadBodyByteForByte()
{
    QFETCH(QString, fileName);
    QFETCH(QVariantMap, ids);
    QFETCH(QByteArray, idParts);
    QFETCH(QByteArray, contentType);
    // Bytes that look like a boundary line go as they are; the delimiter
    // itself would end the part early, and fails the body instead.
    const QByteArray bytes("\xff\xd8 picture \r\n-- 0xKhTmLbOuNdArY\r\n bytes --0xKhTmLbOuNdArY");
    const QString path = TestFiles::write(fDir.filePath(fileName), bytes);
    // User, password and the file's full path complete the upload item around the ids.
    QVariantMap item = ids;
    item.insert(Key::kEdUser, QStringLiteral("ardotst"));
    item.insert(Key::kEdPasswd, QStringLiteral("tst4321"));
    item.insert(Key::kEdFileName, path);
    QString error;
    const auto body = HiResOrderRequests::uploadBody(QStringLiteral("orders.v4upload"), item, &error);
    QVERIFY2(body, qPrintable(error));
    // Fields come in the order fuseaction, username, password, ids, file; the filename attribute
    // carries only the bare name in UTF-8, while the bytes are read from the full path.
    const QByteArray expected = "\r\n--0xKhTmLbOuNdArY\r\n" + part("fuseaction", "orders.v4upload") + part("username", "ardotst")
                                + part("password", "tst4321") + idParts
                                + "Content-Disposition: form-data; name=\"imgfile\"; filename=\"" + fileName.toUtf8() + "\"\r\n"
                                + "Content-Type: " + contentType + "\r\n\r\n" + bytes + "\r\n--0xKhTmLbOuNdArY--\r\n";
    QCOMPARE(body->data().value_or(QByteArray()), expected);
}

void TestHiResOrders::anUnreadableFileIsNotSent()
{
    QString error;
    // A file that was never written yields no body and an error that begins with the
    // reading-failure text.
    QVERIFY(!HiResOrderRequests::uploadBody(QStringLiteral("orders.v4upload"),
                                            {{Key::kEdFileName, fDir.filePath(QStringLiteral("gone.jpg"))}}, &error));
    QVERIFY(error.startsWith(QStringLiteral("Error in Reading the Contents of file at path:\n")));
    const QString locked = TestFiles::write(fDir.filePath(QStringLiteral("locked.jpg")), "x");
    // Leaving only owner write permission makes the file unreadable to its owner.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Root reads files whatever their permission bits, so the second case is only checked for
    // other users.
    if (::geteuid() != 0)
        QVERIFY(!HiResOrderRequests::uploadBody(QStringLiteral("orders.v4upload"), {{Key::kEdFileName, locked}}, &error));
}

void TestHiResOrders::replyForms_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("v4");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("orders"); // imageid|orderid|pictureid|location|filename|event, "-" when absent

    // The first image repeats imageid and the expected row keeps the first value, 77. The second
    // image's localfilelocation is present but empty and comes back as an empty string, not as
    // absent. Locations stay percent-encoded after parsing.
    const QByteArray v4 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status>OK</status><message>2 order(s)</message>"
                          "<image><imageid>77</imageid><orderid>9001</orderid><pictureid>5</pictureid>"
                          "<localfilelocation>%2FVolumes%2FA%2FIMG_1.jpg</localfilelocation><filename>IMG_1.jpg</filename>"
                          "<event>event7</event><imageid>78</imageid></image>"
                          "<image><imageid>79</imageid><localfilelocation></localfilelocation></image></response>";
    QTest::newRow("v4") << v4 << true << QStringLiteral("OK") << QStringLiteral("2 order(s)")
                        << QStringList{QStringLiteral("77|9001|5|%2FVolumes%2FA%2FIMG_1.jpg|IMG_1.jpg|event7"),
                                       QStringLiteral("79|-|-||-|-")};
    // With neither status nor message, the status becomes the bad-response text; with only a
    // message, as the next row shows, it becomes OK.
    QTest::newRow("v4 without status or message")
        << QByteArray("<response><image><imageid>1</imageid></image></response>") << true
        << QStringLiteral("Bad Response from Server.") << QString() << QStringList{QStringLiteral("1|-|-|-|-|-")};
    QTest::newRow("v4 message without status") << QByteArray("<r><message>m</message></r>") << true << QStringLiteral("OK")
                                               << QStringLiteral("m") << QStringList{};
    // The older form reads <order> and ignores <image>; its filename element is not taken, so that
    // field stays absent.
    QTest::newRow("older form") << QByteArray("<response><order><imageid>5</imageid><pictureid>6</pictureid>"
                                              "<localfilelocation>/x.jpg</localfilelocation><filename>f</filename></order>"
                                              "<image><imageid>9</imageid></image><status>OK</status></response>")
                                << false << QStringLiteral("OK") << QString() << QStringList{QStringLiteral("5|-|6|/x.jpg|-|-")};
    // The v4 form reads no <order> elements, so the reply counts as having nothing it knows.
    QTest::newRow("v4 reads no older orders") << QByteArray("<response><order><imageid>5</imageid></order></response>") << true
                                              << QStringLiteral("Bad Response from Server.") << QString() << QStringList{};
    // The row names give the encodings; both byte forms must decode to the same event text.
    QTest::newRow("mac roman bytes") << QByteArray("<response><image><imageid>1</imageid><event>Caf\x8e</event></image>"
                                                   "<message>x</message></response>")
                                     << true << QStringLiteral("OK") << QStringLiteral("x")
                                     << QStringList{QStringLiteral("1|-|-|-|-|Caf\u00e9")};
    QTest::newRow("utf-8 bytes") << QByteArray("<response><image><imageid>1</imageid><event>Caf\xc3\xa9</event></image>"
                                               "<message>x</message></response>")
                                 << true << QStringLiteral("OK") << QStringLiteral("x")
                                 << QStringList{QStringLiteral("1|-|-|-|-|Caf\u00e9")};
    // Well-formed XML with none of the known elements parses without error, but yields no orders
    // and the bad-response status.
    QTest::newRow("an error page that is XML has no orders")
        << QByteArray("<html><body><h1>503</h1></body></html>") << true << QStringLiteral("Bad Response from Server.") << QString()
        << QStringList{};
}

void TestHiResOrders::replyForms()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, v4);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(QStringList, orders);
    QString error;
    const auto parsed = HiResOrderReply::parse(reply, v4, &error);
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(parsed->status, status);
    QCOMPARE(parsed->message, message);
    QStringList got;
    // Absent fields print as "-", present but empty ones as nothing between the bars.
    auto text = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("-")); };
    for (const HiResOrder &o : parsed->orders)
        got << QStringList{text(o.imageId), text(o.orderId), text(o.pictureId), text(o.location), text(o.fileName), text(o.event)}
                   .join(QLatin1Char('|'));
    QCOMPARE(got, orders);
}

void TestHiResOrders::unreadableReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Each row must fail to parse and leave an error: unclosed HTML tags, a reply cut off inside
    // an element, no bytes, entity declarations, nesting a hundred levels under the root, and a
    // body over 4 MiB.
    QTest::newRow("html") << QByteArray("<!DOCTYPE html>\n<html><body><p>Bad gateway<br></body></html>");
    QTest::newRow("truncated") << QByteArray("<?xml version=\"1.0\"?>\n<response>\n<status>OK</status>\n<image><imageid>7");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("entities") << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><response>&b;</response>");
    // repeated(1) leaves the single root tag.
    QTest::newRow("too deep") << QByteArray("<response>").repeated(1) + QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100)
                                     + QByteArray("</response>");
    QTest::newRow("over 4 MiB") << QByteArray("<response>") + QByteArray(4 * 1024 * 1024, ' ') + QByteArray("</response>");
}

void TestHiResOrders::unreadableReplies()
{
    QFETCH(QByteArray, reply);
    QString error;
    QVERIFY(!HiResOrderReply::parse(reply, true, &error));
    QVERIFY(!error.isEmpty());
}

void TestHiResOrders::uploadReplyPair()
{
    using Pair = QPair<QString, QString>;
    // The pair is the text of the root's first two children, whatever their names, as the second
    // call with a, b and c shows.
    QCOMPARE(HttpHiResController::uploadStatusPair("<response><status>OK</status><message>Hi-res received</message></response>"),
             std::optional<Pair>(Pair{QStringLiteral("OK"), QStringLiteral("Hi-res received")}));
    QCOMPARE(HttpHiResController::uploadStatusPair("<r><a>ERROR</a><b>no such order</b><c/></r>"),
             std::optional<Pair>(Pair{QStringLiteral("ERROR"), QStringLiteral("no such order")}));
    // A root with a single child, or text that is not well-formed XML, yields no pair.
    QVERIFY(!HttpHiResController::uploadStatusPair("<response><status>OK</status></response>"));
    QVERIFY(!HttpHiResController::uploadStatusPair("<html><body>502</body>"));
}

void TestHiResOrders::eventFilter_data()
{
    QTest::addColumn<QString>("orderEvent");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("served");
    QTest::newRow("same") << QStringLiteral("event7") << QStringLiteral("event7") << true;
    // The comparison ignores case and surrounding blanks.
    QTest::newRow("case and blanks") << QStringLiteral("Event7 ") << QStringLiteral(" event7") << true;
    QTest::newRow("other event") << QStringLiteral("event8") << QStringLiteral("event7") << false;
    // With the filter on, an empty or blank current event, or an order without an event, is never
    // served.
    QTest::newRow("no current event") << QStringLiteral("event7") << QString() << false;
    QTest::newRow("blank current event") << QStringLiteral("event7") << QStringLiteral("  ") << false;
    QTest::newRow("order without event") << QString() << QStringLiteral("event7") << false;
    // A plus sign is compared as itself, not read as an encoded blank.
    QTest::newRow("plus is no blank here") << QStringLiteral("summer fair") << QStringLiteral("summer+fair") << false;
}

void TestHiResOrders::eventFilter()
{
    QFETCH(QString, orderEvent);
    QFETCH(QString, current);
    QFETCH(bool, served);
    // The same rows then go through findV4, so the static rule and the finder must agree.
    QCOMPARE(HiResOrderFinder::eventMatches(orderEvent, current), served);
    // The file holds a single byte rather than image data: an order that passes the event filter
    // reaches the file check and is refused there, while one that fails is skipped first. The
    // first word of the reason tells the two apart.
    const QString picture = TestFiles::write(fDir.filePath(QStringLiteral("event/E_1.jpg")), "x");
    HiResOrderFinder::Settings settings;
    settings.eventFilter = true;
    settings.currentEvent = current;
    settings.methodTag = 1;
    HiResOrderFinder finder(settings);
    HiResOrder order;
    order.imageId = QStringLiteral("1");
    order.location = picture;
    // A null event leaves the order's event unset, testing the absent case rather than an empty
    // string.
    if (!orderEvent.isNull())
        order.event = orderEvent;
    const HiResOrderFinder::Decision decision = finder.findV4(order);
    QVERIFY2(decision.reason.startsWith(served ? QStringLiteral("refused") : QStringLiteral("skipped")), qPrintable(decision.reason));
}

void TestHiResOrders::fileNameFallback_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("candidate");
    // A trailing "copy", with or without a blank, is dropped, and the digits before the underscore
    // name the folder: "12_0042 copy.jpg" becomes "12/12_0042.jpg".
    QTest::newRow("copy with a blank") << QStringLiteral("12_0042 copy.jpg") << QStringLiteral("12/12_0042.jpg");
    QTest::newRow("copy without a blank") << QStringLiteral("12_0042copy.jpg") << QStringLiteral("12/12_0042.jpg");
    // Without a copy marker, ".jpg" is appended to the whole name; the folder here keeps eight of
    // the nine digits before the underscore, and "IMG" before the underscore gives no folder.
    QTest::newRow("letters around the digits") << QStringLiteral("A123456789Z_1.jpg") << QStringLiteral("12345678/A123456789Z_1.jpg.jpg");
    QTest::newRow("no digits") << QStringLiteral("IMG_0042.JPG") << QStringLiteral("IMG_0042.JPG.jpg");
    // With no underscore, the digits of the stem name the folder: "4711.jpg" becomes
    // "4711/4711.jpg.jpg".
    QTest::newRow("no underscore") << QStringLiteral("4711.jpg") << QStringLiteral("4711/4711.jpg.jpg");
}

void TestHiResOrders::fileNameFallback()
{
    QFETCH(QString, fileName);
    QFETCH(QString, candidate);
    QCOMPARE(HiResOrderFinder::fileNameCandidate(fileName), candidate);
}

void TestHiResOrders::finderRules()
{
    PictureFixtures pictures(fDir.filePath(QStringLiteral("finder")));
    QVERIFY2(pictures.draw(QStringLiteral("Archive/Day1/IMG_1.jpg")), qPrintable(pictures.error()));
    QVERIFY(pictures.draw(QStringLiteral("old/ABC_1.jpg")));
    QVERIFY(pictures.draw(QStringLiteral("bundle/12_0042.jpg")));
    HiResOrderFinder::Settings settings;
    settings.methodTag = 3;
    // Searches by file name look under the alternate folder; the file-name fallback uses the
    // bundle parent folder.
    settings.alternateFolder = pictures.path(QStringLiteral("Archive"));
    settings.bundleParentFolder = pictures.path(QStringLiteral("bundle"));
    HiResOrderFinder finder(settings);
    HiResOrder order;
    order.imageId = QStringLiteral("1");

    // A bracketed location is taken as it is, without a search.
    order.location = QStringLiteral("[%1]").arg(pictures.path(QStringLiteral("old/ABC_1.jpg")));
    QCOMPARE(finder.findV4(order).path.value_or(QString()), pictures.path(QStringLiteral("old/ABC_1.jpg")));
    // With doubled brackets the path found is empty, so the search is not run either.
    order.location = QStringLiteral("[[/Volumes/Archive/IMG_1.jpg]]");
    QVERIFY(!finder.findV4(order).path);
    // Percent-encoded and padded with white space (v4 trims; the older form does not).
    order.location = QStringLiteral("  %2FVolumes%2FCARD%2FIMG_1.jpg\n");
    // The decoded path is not used as it stands: its file name, IMG_1.jpg, is found in
    // Archive/Day1 under the alternate folder.
    QCOMPARE(finder.findV4(order).path.value_or(QString()), pictures.path(QStringLiteral("Archive/Day1/IMG_1.jpg")));
    // findOlder does not trim, so the same padded location finds nothing.
    QVERIFY(!finder.findOlder(order).path);
    // Without a location, the file name leads to the folder holding the
    // bundle (the capture software's old main folder is no Linux path).
    order.location = QString();
    order.fileName = QStringLiteral("12_0042 copy.jpg");
    QCOMPARE(finder.findV4(order).path.value_or(QString()), pictures.path(QStringLiteral("bundle/12_0042.jpg")));
    // No location element at all: skipped.
    order.location.reset();
    QVERIFY(finder.findV4(order).reason.startsWith(QStringLiteral("skipped")));
    // A location given: no fallback.
    order.location = QStringLiteral("/Volumes/X/NOPE.jpg");
    QVERIFY(!finder.findV4(order).path);
}

void TestHiResOrders::guard_data()
{
    QTest::addColumn<QString>("path");     // "@" the temporary folder
    QTest::addColumn<QString>("ordered");  // the order's own path
    QTest::addColumn<bool>("sent");
    QTest::newRow("a picture in the search folder") << QStringLiteral("@/search/Day1/A_1.jpg") << QString() << true;
    QTest::newRow("a movie in the search folder") << QStringLiteral("@/search/Day1/CLIP.mov") << QString() << true;
    // A file outside the search folders passes only when it is exactly the ordered path.
    QTest::newRow("the ordered picture itself") << QStringLiteral("@/elsewhere/B_1.png") << QStringLiteral("@/elsewhere/B_1.png") << true;
    QTest::newRow("a picture elsewhere") << QStringLiteral("@/elsewhere/B_1.png") << QString() << false;
    // Being the ordered path is not enough: the file must still be a picture or a movie.
    QTest::newRow("passwd") << QStringLiteral("/etc/passwd") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("text named .jpg") << QStringLiteral("@/search/notes.jpg") << QString() << false;
    QTest::newRow("movie name, other bytes") << QStringLiteral("@/search/fake.mov") << QString() << false;
    // Folders and devices are refused even when ordered.
    QTest::newRow("a folder") << QStringLiteral("@/search/Day1") << QStringLiteral("@/search/Day1") << false;
    QTest::newRow("a device") << QStringLiteral("/dev/zero") << QStringLiteral("/dev/zero") << false;
    // A path containing ".." is refused, even though it names the same picture that passes in the
    // ordered-picture row.
    QTest::newRow("dot dot") << QStringLiteral("@/search/../elsewhere/B_1.png") << QStringLiteral("@/search/../elsewhere/B_1.png") << false;
    QTest::newRow("a link out of the search folder") << QStringLiteral("@/search/link.png") << QString() << false;
    // A symbolic link is refused even when the order names it and its target is a valid picture.
    QTest::newRow("the ordered path is a link") << QStringLiteral("@/search/link.png") << QStringLiteral("@/search/link.png") << false;
    QTest::newRow("relative") << QStringLiteral("search/Day1/A_1.jpg") << QStringLiteral("search/Day1/A_1.jpg") << false;
    // A file with a picture suffix but no bytes is refused.
    QTest::newRow("empty") << QStringLiteral("@/search/empty.jpg") << QString() << false;
}

void TestHiResOrders::guard()
{
    QFETCH(QString, path);
    QFETCH(QString, ordered);
    QFETCH(bool, sent);
    PictureFixtures pictures(fDir.filePath(QStringLiteral("guard")));
    QVERIFY(pictures.draw(QStringLiteral("search/Day1/A_1.jpg")));
    QVERIFY(pictures.draw(QStringLiteral("elsewhere/B_1.png")));
    // CLIP.mov gets twelve leading bytes plus filler that the guard must accept as a movie;
    // fake.mov carries the same suffix over plain text and must not pass.
    TestFiles::write(pictures.path(QStringLiteral("search/Day1/CLIP.mov")), QByteArray("\0\0\0\x14" "ftypqt  ", 12) + QByteArray(100, 'm'));
    TestFiles::write(pictures.path(QStringLiteral("search/fake.mov")), "not a movie at all");
    // The check goes by content, not suffix: text under a .jpg name is refused.
    TestFiles::write(pictures.path(QStringLiteral("search/notes.jpg")), "root:x:0:0");
    TestFiles::write(pictures.path(QStringLiteral("search/empty.jpg")), "");
    // search/link.png becomes a symbolic link to the picture in elsewhere.
    QFile::link(pictures.path(QStringLiteral("elsewhere/B_1.png")), pictures.path(QStringLiteral("search/link.png")));
    const QString base = fDir.filePath(QStringLiteral("guard"));
    // "@" in a row stands for this test's guard folder.
    path.replace(QLatin1Char('@'), base);
    ordered.replace(QLatin1Char('@'), base);
    // An empty refusal means the file may be sent; otherwise the text is printed when the row
    // fails.
    const QString refusal = OrderFileGuard::refusal(path, {base + QStringLiteral("/search")}, ordered);
    QVERIFY2(refusal.isEmpty() == sent, qPrintable(refusal));
}

void TestHiResOrders::checkInterval_data()
{
    QTest::addColumn<std::optional<double>>("minutes");
    QTest::addColumn<int>("seconds");
    // Minutes are converted to seconds: 0.5 gives 30, 15 gives 900.
    QTest::newRow("half a minute") << std::optional<double>(0.5) << 30;
    QTest::newRow("fifteen minutes") << std::optional<double>(15) << 900;
    // Zero and negative intervals fall back to 10 seconds, and an unset interval to 3600.
    QTest::newRow("zero") << std::optional<double>(0) << 10;
    QTest::newRow("negative") << std::optional<double>(-3) << 10;
    QTest::newRow("unset") << std::optional<double>() << 3600;
    // 525600 minutes would be 31536000 seconds; the result is held to 604800, one week.
    QTest::newRow("a year is a week") << std::optional<double>(525600) << 604800;
}

void TestHiResOrders::checkInterval()
{
    QFETCH(std::optional<double>, minutes);
    QFETCH(int, seconds);
    QCOMPARE(OrderChecks::delaySeconds(minutes), seconds);
}

ARDO_TEST_MAIN(TestHiResOrders)
#include "tst_HiResOrders.moc"
