/*
 * Checks ArdoNSXmlParser, which folds an XML upload reply into nested QVariantMaps and lists and
 * refuses input that is not such a reply. Each case builds a parser from raw bytes and sets a root
 * key before calling parse(). Some cases also add container names through itemNeedsDictionary. The
 * case then reads result(), mDictionary() or parserError(). The status-pair cases pass the folded
 * dictionary to the static uploadStatusPair. The log case also drives UploadReplyReader::interpret
 * while ErrorOutputCapture collects what is written.
 */
#include "support/TestMain.h"

#include "support/ErrorOutputCapture.h"

#include "net/ArdoNSXmlParser.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadReplyReader.h"

namespace {
// Builds an expected QVariantMap inline; QMap::insert replaces, so a repeated key keeps its last
// value.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto &[k, v] : entries)
        out.insert(k, v);
    return out;
}
} // namespace

class TestArdoNSXmlParser : public QObject
{
    Q_OBJECT
private slots:
    void foldsReplies_data();
    void foldsReplies();
    void refusesWhatIsNotAReply_data();
    void refusesWhatIsNotAReply();
    void addedContainerNames();
    void readsTheStatusPair_data();
    void readsTheStatusPair();
    void aHugeReplyWritesLittleToTheLog_data();
    void aHugeReplyWritesLittleToTheLog();
};

// Each row holds a reply, the root key that picks which folded container becomes the result, and
// the expected QVariant, which is compared as a whole. Text is trimmed, so " OK " folds to "OK".
// With root key "key" nothing matches, so the whole document comes back with the response element
// as its one entry. An empty root key does the same for any top element.
void TestArdoNSXmlParser::foldsReplies_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("rootKey");
    QTest::addColumn<QVariant>("expected");
    const QVariantMap okPair = map({{"status", "OK"}, {"message", "Uploaded"}});
    const QByteArray okReply = "<?xml version=\"1.0\"?>\n<response>\n  <status> OK </status>\n  <message>Uploaded</message>\n</response>\n";

    QTest::newRow("root key response") << okReply << "response" << QVariant(okPair);
    QTest::newRow("root key key keeps the response entry") << okReply << "key" << QVariant(map({{"response", okPair}}));
    // Root-key matching is case-sensitive: "Response" does not match "response", so its map is
    // kept under its own name.
    QTest::newRow("capitalised container folded, root key exact")
        << QByteArray("<Response><status>OK</status></Response>") << "response"
        << QVariant(map({{"Response", map({{"status", "OK"}})}}));
    QTest::newRow("upper-case nested containers")
        << QByteArray("<RESPONSE><Result a=\"1\"><status>OK</status></Result></RESPONSE>") << ""
        << QVariant(map({{"RESPONSE", map({{"Result", map({{"a", "1"}, {"status", "OK"}})}})}}));
    QTest::newRow("attributes of a key container")
        << QByteArray("<key error=\"false\" msg=\"ok\"/>") << "key" << QVariant(map({{"error", "false"}, {"msg", "ok"}}));
    QTest::newRow("attributes of a leaf are ignored")
        << QByteArray("<response><status code=\"7\">OK</status></response>") << "response" << QVariant(map({{"status", "OK"}}));
    // Every child of IDS adds its text to the list in document order, whatever its tag, so <other>
    // contributes "3".
    QTest::newRow("ids become a list of texts")
        << QByteArray("<response><IDS><id>1</id><id>2</id><other>3</other></IDS></response>") << "response"
        << QVariant(map({{"IDS", QVariantList{"1", "2", "3"}}}));
    // image elements are gathered by exact tag, so image and Image land in two lists; each
    // element's attributes and child leaves form one map.
    QTest::newRow("two images gathered")
        << QByteArray("<response><image id=\"a\"/><Image id=\"b\"><path>/x</path></Image></response>") << "response"
        << QVariant(map({{"image", QVariantList{map({{"id", "a"}})}}, {"Image", QVariantList{map({{"id", "b"}, {"path", "/x"}})}}}));
    QTest::newRow("repeated images under one name")
        << QByteArray("<response><image id=\"a\"/><image id=\"b\"/></response>") << "response"
        << QVariant(map({{"image", QVariantList{map({{"id", "a"}}), map({{"id", "b"}})}}}));
    QTest::newRow("one image is a list of one")
        << QByteArray("<response><image id=\"a\"/></response>") << "response"
        << QVariant(map({{"image", QVariantList{map({{"id", "a"}})}}}));
    // The attribute image="x" on response already holds the key image, and the child image element
    // of the same name is not added.
    QTest::newRow("image beside an attribute of the same name is dropped")
        << QByteArray("<response image=\"x\"><image id=\"a\"/></response>") << "response"
        << QVariant(map({{"image", "x"}}));
    // Under a list container such as groupcodes, each child is appended in order: a container
    // child as its map, a leaf as its text.
    QTest::newRow("containers inside a list are appended")
        << QByteArray("<groupcodes><image id=\"a\"/><code>G1</code></groupcodes>") << ""
        << QVariant(map({{"groupcodes", QVariantList{map({{"id", "a"}}), "G1"}}}));
    QTest::newRow("loose text of a container under value")
        << QByteArray("<response><status>OK</status>trailing words</response>") << "response"
        << QVariant(map({{"status", "OK"}, {"value", "trailing words"}}));
    // A repeated leaf overwrites the earlier value, so A then B leaves B, and a whitespace-only
    // leaf adds no key at all.
    QTest::newRow("second status wins, blank leaf adds nothing")
        << QByteArray("<response><status>A</status><status>B</status><message>  \n </message></response>") << "response"
        << QVariant(map({{"status", "B"}}));
    // The entity, the CDATA section and the character reference arrive as separate text pieces
    // that are joined before trimming, giving "AT&T <b> A".
    QTest::newRow("text pieces between two tags are one text")
        << QByteArray("<response><message>AT&amp;T <![CDATA[<b>]]> &#65;</message></response>") << "response"
        << QVariant(map({{"message", "AT&T <b> A"}}));
    // A lone top-level leaf has no container to fold into, so parse() succeeds yet result() is an
    // invalid QVariant.
    QTest::newRow("top-level leaf gives no result")
        << QByteArray("<status>OK</status>") << "response" << QVariant();
    // The leaf directly under the unrecognised envelope is dropped, while the nested response
    // still matches the root key.
    QTest::newRow("container under an unknown top element")
        << QByteArray("<envelope><status>lost</status><response><status>OK</status></response></envelope>") << "response"
        << QVariant(map({{"status", "OK"}}));
}

void TestArdoNSXmlParser::foldsReplies()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, rootKey);
    QFETCH(QVariant, expected);
    ArdoNSXmlParser parser(xml);
    parser.setRootKey(rootKey);
    // Verbose mode is on, so every row also goes through the logging path without its result
    // changing.
    parser.setDoVerbose(true);
    QVERIFY(parser.parse());
    // parserError() is an optional; an empty one means no error was recorded.
    QVERIFY(!parser.parserError());
    QCOMPARE(parser.result(), expected);
}

// errorContains is only a fragment, since messages carry the reader's position after the fixed
// text.
void TestArdoNSXmlParser::refusesWhatIsNotAReply_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("errorContains");
    // This page holds a <response/> element, yet the whole document is refused as HTML rather than
    // searched for it.
    QTest::newRow("HTML page") << QByteArray("<HTML><head><title>502</title></head><body><response/></body></HTML>") << "HTML";
    QTest::newRow("HTML page with doctype") << QByteArray("<!DOCTYPE html>\n<html><body>Bad gateway</body></html>") << "HTML";
    // A DOCTYPE declaring entities is refused, whether the entity is internal or names an external
    // file, so no entity is ever expanded.
    QTest::newRow("internal entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"zz\">]><response>&e;</response>") << "document type";
    QTest::newRow("external entity") << QByteArray("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><response>&e;</response>") << "document type";
    QTest::newRow("truncated") << QByteArray("<response><status>OK</status><mess") << "line 1";
    QTest::newRow("empty") << QByteArray() << "Premature end of document";
    // The explicit length keeps the embedded NUL bytes, where the C-string constructor would stop.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << "line 1";
    // The filler alone is kMaxReplySize bytes, so the tags push the reply just past the limit of
    // 4194304 bytes.
    QByteArray huge = "<response><message>" + QByteArray(ArdoNSXmlParser::kMaxReplySize, 'x') + "</message></response>";
    QTest::newRow("over 4 MiB") << huge << "larger than the 4194304 bytes";
    // nested(d) gives d levels in all, the response element plus d - 1 subdictionary elements, so
    // nested(65) is one level over the 64 allowed.
    const auto nested = [](int depth) {
        return "<response>" + QByteArray("<subdictionary>").repeated(depth - 1) + QByteArray("</subdictionary>").repeated(depth - 1)
               + "</response>";
    };
    QTest::newRow("nested 65 deep") << nested(65) << "deeper than 64 levels";
    // 30000 levels must be refused by the depth check instead of being recursed into.
    QTest::newRow("nested 30000 deep") << nested(30000) << "deeper than 64 levels";
}

void TestArdoNSXmlParser::refusesWhatIsNotAReply()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, errorContains);
    ArdoNSXmlParser parser(data);
    parser.setRootKey(QStringLiteral("key"));
    // A refused reply leaves no partial result: parse() returns false and result() stays invalid.
    QVERIFY(!parser.parse());
    QVERIFY(parser.parserError().has_value());
    QVERIFY2(parser.parserError()->contains(errorContains), qPrintable(*parser.parserError()));
    QVERIFY(!parser.result().isValid());
}

void TestArdoNSXmlParser::addedContainerNames()
{
    // reply is not a known container, and order becomes one only through the name added to
    // itemNeedsDictionary before parse(). Its attribute id and its leaf status then fold into one
    // map, which the root key "order" selects.
    ArdoNSXmlParser parser("<reply><order id=\"9\"><status>new</status></order></reply>");
    parser.itemNeedsDictionary().insert(QStringLiteral("order"));
    parser.setRootKey(QStringLiteral("order"));
    QVERIFY(parser.parse());
    QCOMPARE(parser.mDictionary(), map({{"id", "9"}, {"status", "new"}}));
}

void TestArdoNSXmlParser::readsTheStatusPair_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    // The fixed message reported with "FAIL" when the reply lacks a status or a message.
    const QString notEnough = ArdoNSXmlParser::notEnoughDataMessage();
    QTest::newRow("response pair") << QByteArray("<response><status>OK</status><message>Done</message></response>") << "OK" << "Done";
    QTest::newRow("msg instead of message") << QByteArray("<response><status>Warning</status><msg>Hm</msg></response>") << "Warning" << "Hm";
    // message is preferred over msg even when msg comes first.
    QTest::newRow("message wins over msg") << QByteArray("<response><status>OK</status><msg>b</msg><message>a</message></response>") << "OK" << "a";
    QTest::newRow("result element") << QByteArray("<result><status>ERROR</status><message>No</message></result>") << "ERROR" << "No";
    // With root key "key", a key element's attributes supply both values.
    QTest::newRow("key attributes") << QByteArray("<key status=\"OK\" msg=\"fine\"/>") << "OK" << "fine";
    QTest::newRow("status only") << QByteArray("<response><status>OK</status></response>") << "FAIL" << notEnough;
    QTest::newRow("message only") << QByteArray("<response><message>Done</message></response>") << "FAIL" << notEnough;
    // Only the exact lower-case response is searched, so the capitalised element yields the
    // not-enough-data pair.
    QTest::newRow("capitalised Response") << QByteArray("<Response><status>OK</status><message>m</message></Response>") << "FAIL" << notEnough;
    QTest::newRow("no container") << QByteArray("<status>OK</status>") << "FAIL" << notEnough;
    // The response plus 63 x elements make exactly 64 levels, the deepest still accepted;
    // nested(65) in refusesWhatIsNotAReply_data is the first refused.
    QTest::newRow("nested 64 deep")
        << "<response><status>OK</status><message>deep</message>" + QByteArray("<x>").repeated(63) + "y"
               + QByteArray("</x>").repeated(63) + "</response>"
        << "OK" << "deep";
}

void TestArdoNSXmlParser::readsTheStatusPair()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, status);
    QFETCH(QString, message);
    // The upload reply's configuration.
    ArdoNSXmlParser parser(xml);
    parser.setRootKey(QStringLiteral("key"));
    parser.itemNeedsDictionary().insert(QStringLiteral("key"));
    QVERIFY(parser.parse());
    // uploadStatusPair works from the folded dictionary alone; when status or message is missing
    // it gives "FAIL" with notEnoughDataMessage().
    const ArdoNSXmlParser::StatusPair pair = ArdoNSXmlParser::uploadStatusPair(parser.mDictionary());
    QCOMPARE(pair.status, status);
    QCOMPARE(pair.message, message);
}

void TestArdoNSXmlParser::aHugeReplyWritesLittleToTheLog_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("gathered");
    // Both rows repeat an 8-byte element: plain leaves read through UploadReplyReader, or image
    // elements gathered into one list by the parser itself.
    QTest::newRow("300000 leaves") << QByteArray("<x>1</x>") << false;
    QTest::newRow("300000 gathered images") << QByteArray("<image/>") << true;
}

// A reply of 300,000 elements once wrote 66 MB of log, a line per element,
// from the main thread. What a reply writes to the log is bounded; the reply
// is still read whole.
void TestArdoNSXmlParser::aHugeReplyWritesLittleToTheLog()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, gathered);
    // 300000 elements of 8 bytes make 2,400,000 bytes plus the wrapping tags, under kMaxReplySize,
    // so the reply is read rather than refused.
    const int count = 300000;
    QByteArray reply = "<response><status>OK</status><message>fine</message>";
    // The reserve covers the opening part, every element and the 11-byte closing tag, so the loop
    // appends without reallocating.
    reply.reserve(reply.size() + count * element.size() + 20);
    for (int i = 0; i < count; ++i)
        reply += element;
    reply += "</response>";
    QVERIFY(reply.size() < ArdoNSXmlParser::kMaxReplySize);

    ErrorOutputCapture log;
    if (gathered) {
        ArdoNSXmlParser parser(reply);
        parser.setRootKey(QStringLiteral("response"));
        parser.setDoVerbose(true);
        QVERIFY(parser.parse());
        // All 300000 images must be in the list: the log is trimmed, the reply is not.
        QCOMPARE(parser.mDictionary().value("image").toList().size(), count);
    } else {
        // The header fields carry a text/xml Content-Type because interpret chooses how to read
        // the body by it, as readsTheReplyByContentType in the controller tests shows.
        QVariantMap result{{UploadItemInfoKeys::kHttpAllHeaderFields, QVariantMap{{"Content-Type", "text/xml"}}}};
        UploadReplyReader::interpret(result, reply);
        QCOMPARE(result.value(UploadItemInfoKeys::kHttpOurCustomStatus).toString(), QStringLiteral("OK"));
        QCOMPARE(result.value(UploadItemInfoKeys::kHttpOurCustomMessage).toString(), QStringLiteral("fine"));
    }
    const QString written = log.text();
    // A line per element would far exceed 200000 characters, so the check passes only if output
    // stops early and reports what was left out of the log.
    QVERIFY2(written.size() < 200000, qPrintable(QStringLiteral("%1 characters of log").arg(written.size())));
    QVERIFY(written.contains(QStringLiteral("left out of the log")));
}

ARDO_TEST_MAIN(TestArdoNSXmlParser)
#include "tst_ArdoNSXmlParser.moc"
