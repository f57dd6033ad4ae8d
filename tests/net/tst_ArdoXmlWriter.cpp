/*
 * Checks ArdoXmlWriter, which turns a QVariantMap into an indented XML document under a data
 * element. It also checks UploadRequestComposer, which normalises comma lists and rewrites upload
 * fields and addresses before the document is written. Writer cases call doStartConversion and
 * compare mString() with exact text, tabs and newlines included. Composer cases pass
 * translateKeysForXML a parameter map made by fq5Params and inspect the returned keys, base URL
 * and movie path. Preferences in PreferenceStore::standard() shape that outcome.
 */
#include "support/TestMain.h"

#include "config/Preferences.h"
#include "net/ArdoXmlWriter.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadRequestComposer.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace Key = UploadItemInfoKeys;

namespace {
// Every document from the writer starts with this declaration line.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");

// Wraps the field map and picture path the way translateKeysForXML takes them. uploadInfo is added
// only when non-empty, so rows without it test an absent entry rather than an empty one.
QVariantMap fq5Params(const QVariantMap &keys, const QVariantMap &uploadInfo, const QString &fileName = QStringLiteral("/src/a.jpg"))
{
    QVariantMap params{{Key::kKeys, keys}, {Key::kEdFileName, fileName}};
    if (!uploadInfo.isEmpty())
        params[Key::kUploadInfo] = uploadInfo;
    return params;
}
} // namespace

class TestArdoXmlWriter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writesNestedDictionariesAndLists();
    void leavesOutWhatItCannotWrite();
    void leavesOutWhatNestsTooDeep();
    void escapesTextSoTheDocumentStaysWellFormed();
    void lookupNamesListElements();
    void normalisesCommaLists_data();
    void normalisesCommaLists();
    void translatesFieldsForTheDocument();
    void groupCodeRules_data();
    void groupCodeRules();
    void userdataRules_data();
    void userdataRules();
    void movieThumbnailGoesToTheVideoAddress();
};

// Clears the two preferences that single cases set, so a value left by one case cannot change the
// group code or upload address of the next.
void TestArdoXmlWriter::init()
{
    PreferenceStore &store = PreferenceStore::standard();
    store.removeValue(PrefKey::prefAppendClientCodeToGroupCode);
    store.removeValue(PrefKey::prefUseFQ5AlternateURL);
}

void TestArdoXmlWriter::writesNestedDictionariesAndLists()
{
    ArdoXmlWriter writer;
    // Each nesting level adds one tab, and entries of a string list are named item0, item1 and so
    // on by position.
    QVERIFY(writer.doStartConversion({
        {QStringLiteral("account"), QStringLiteral("jsmith")},
        {QStringLiteral("emails"), QStringList{QStringLiteral("a@x"), QStringLiteral("b@y"), QStringLiteral("c@z")}},
        {QStringLiteral("userdata"), QVariantMap{{QStringLiteral("user"), QVariantMap{{QStringLiteral("groupcode"), QStringLiteral("G1")}}}}},
    }));
    // The fields come out in map key order, each on its own line, with the closing tag of a nested
    // element at its opening tag's indent.
    QCOMPARE(writer.mString(), kDeclaration +
             "<data>\n"
             "\t<account>jsmith</account>\n"
             "\t<emails>\n"
             "\t\t<item0>a@x</item0>\n"
             "\t\t<item1>b@y</item1>\n"
             "\t\t<item2>c@z</item2>\n"
             "\t</emails>\n"
             "\t<userdata>\n"
             "\t\t<user>\n"
             "\t\t\t<groupcode>G1</groupcode>\n"
             "\t\t</user>\n"
             "\t</userdata>\n"
             "</data>\n");

    // A second conversion starts afresh.
    writer.doStartConversion({});
    QCOMPARE(writer.mString(), kDeclaration + "<data>\n</data>\n");
}

void TestArdoXmlWriter::leavesOutWhatItCannotWrite()
{
    ArdoXmlWriter writer;
    // Integers, doubles and empty lists are skipped, but list positions still count them: 2.5
    // takes index 1, so the map after it is written as item2.
    writer.doStartConversion({
        {QStringLiteral("a"), 5},
        {QStringLiteral("b"), QVariantList{}},
        {QStringLiteral("c"), QStringLiteral("kept")},
        {QStringLiteral("d"), QVariantList{QStringLiteral("x"), 2.5, QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}}},
    });
    // The tabs of a value without an element stay in front of the next line.
    QCOMPARE(writer.mString(), kDeclaration +
             "<data>\n"
             "\t\t\t<c>kept</c>\n"
             "\t<d>\n"
             "\t\t<item0>x</item0>\n"
             "\t\t\t\t<item2>\n"
             "\t\t\t<k>v</k>\n"
             "\t\t</item2>\n"
             "\t</d>\n"
             "</data>\n");
}

void TestArdoXmlWriter::leavesOutWhatNestsTooDeep()
{
    // A picture's userdata is written element by element; however deep it
    // nests, the writer must neither overflow the stack nor write an endless
    // document.
    QVariant deep = QStringLiteral("bottom");
    // Builds 200 levels of single-entry maps with the text at the very bottom.
    for (int level = 0; level < 200; ++level)
        deep = QVariantMap{{QStringLiteral("d"), deep}};
    ArdoXmlWriter writer;
    writer.doStartConversion({{QStringLiteral("c"), QStringLiteral("kept")}, {QStringLiteral("userdata"), deep}});
    const QString xml = writer.mString();
    QVERIFY(xml.contains(QStringLiteral("<c>kept</c>")));
    // The bottom text lies past the writer's depth limit, so its absence shows the deep part was
    // cut while the sibling c was kept.
    QVERIFY(!xml.contains(QStringLiteral("bottom")));
    // Re-reads the output to check it is well-formed and to find its deepest element, data
    // counting as level 1.
    QXmlStreamReader reader(xml);
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            deepest = qMax(deepest, ++depth);
        else if (reader.isEndElement())
            --depth;
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // The test accepts a cut anywhere from 64 to 128 levels deep.
    QVERIFY2(deepest <= 128, qPrintable(QString::number(deepest)));
    QVERIFY(deepest >= 64);
}

void TestArdoXmlWriter::escapesTextSoTheDocumentStaysWellFormed()
{
    ArdoXmlWriter writer;
    // &, < and > in text are written as entities.
    writer.doStartConversion({{QStringLiteral("metadata"), QStringLiteral("Tom & Jerry <3 > all")}});
    QCOMPARE(writer.mString(), kDeclaration + "<data>\n\t<metadata>Tom &amp; Jerry &lt;3 &gt; all</metadata>\n</data>\n");
}

void TestArdoXmlWriter::lookupNamesListElements()
{
    ArdoXmlWriter writer;
    // The default lookup maps userdataxx, so an ordinary userdata list is unaffected until
    // setMLookupArrayName replaces the map.
    QCOMPARE(writer.lookupArrayName(), QVariantMap({{QStringLiteral("userdataxx"), QStringLiteral("user")}}));
    writer.setMLookupArrayName({{QStringLiteral("userdata"), QStringLiteral("user")}});
    // With userdata mapped to user, each list entry is written as a user element instead of itemN.
    writer.doStartConversion({{QStringLiteral("userdata"), QVariantList{
        QVariantMap{{QStringLiteral("name"), QStringLiteral("A")}}, QVariantMap{{QStringLiteral("name"), QStringLiteral("B")}}}}});
    QCOMPARE(writer.mString(), kDeclaration +
             "<data>\n"
             "\t<userdata>\n"
             "\t\t<user>\n\t\t\t<name>A</name>\n\t\t</user>\n"
             "\t\t<user>\n\t\t\t<name>B</name>\n\t\t</user>\n"
             "\t</userdata>\n"
             "</data>\n");
}

void TestArdoXmlWriter::normalisesCommaLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");
    // Splitting happens on commas, spaces, underscores, dots and hyphens, duplicates go and the
    // rest sort by code point. So "B2,A1,A1,X-9" yields B2, A1, X, 9 and then "9,A1,B2,X".
    QTest::newRow("members and code") << "B2,A1,A1,X-9" << "9,A1,B2,X";
    QTest::newRow("every separator") << "a b_c.d-e,,f" << "a,b,c,d,e,f";
    // Upper-case letters sort before lower-case ones, so the order is not a case-blind
    // alphabetical one.
    QTest::newRow("case-sensitive order") << "b,B,a,A" << "A,B,a,b";
    QTest::newRow("duplicates") << "G1,G1, G1" << "G1";
    // Only separators are given, so nothing remains and the result is empty.
    QTest::newRow("nothing left") << " ,-_." << "";
}

void TestArdoXmlWriter::normalisesCommaLists()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(UploadRequestComposer::validCommaDelimitedString(text), normalised);
}

void TestArdoXmlWriter::translatesFieldsForTheDocument()
{
    const QVariantMap keys{
        {QStringLiteral("account"), QStringLiteral("acct")},
        {QStringLiteral("code"), QStringLiteral("pw")},
        {QStringLiteral("password"), QStringLiteral("pw")},
        {QStringLiteral("username"), QStringLiteral("acct")},
        {QStringLiteral("event"), QStringLiteral("Gala")},
        {QStringLiteral("fuseaction"), QStringLiteral("upload.fq5")},
        {QStringLiteral("ids"), QStringLiteral("Smith")},
        {QStringLiteral("client"), QStringLiteral("Smith")},
        {QStringLiteral("emails"), QStringLiteral("a@x,b@y")},
        {QStringLiteral("metadata"), QStringLiteral("item text")},
        {QStringLiteral("capturetime"), QStringLiteral("2026-01-02 03:04:05")},
    };
    // fq5Params adds no uploadInfo here, and /src/a.jpg has no movie beside it, so the default
    // upload address is used and no movie path is set.
    const QVariantMap params = UploadRequestComposer::translateKeysForXML(fq5Params(keys, {}));
    QCOMPARE(params.value(Key::kDoXmlMethod).toBool(), true);
    QCOMPARE(params.value(Key::kBaseUrl).toString(), QStringLiteral("http://upload.fq5.invalid/upload"));
    QVERIFY(!params.contains(Key::kEdMoviePath));
    // password, username, event, fuseaction, ids and client do not appear in the output. Because
    // client and ids share a value, as do code and password, the test does not pin which of each
    // pair feeds code and locationid. metadata is replaced by fixed text, and emails is copied to
    // email as well.
    const QVariantMap expected{
        {QStringLiteral("account"), QStringLiteral("acct")},
        {QStringLiteral("code"), QStringLiteral("Smith")},
        {QStringLiteral("locationid"), QStringLiteral("pw")},
        {QStringLiteral("keypw"), QStringLiteral("k7Rw2pQx")},
        {QStringLiteral("metadata"), QStringLiteral("Ardo-VeriDevuzare xml")},
        {QStringLiteral("emails"), QStringLiteral("a@x,b@y")},
        {QStringLiteral("email"), QStringLiteral("a@x,b@y")},
        {QStringLiteral("capturetime"), QStringLiteral("2026-01-02 03:04:05")},
    };
    QCOMPARE(params.value(Key::kKeys).toMap(), expected);
}

void TestArdoXmlWriter::groupCodeRules_data()
{
    QTest::addColumn<QVariantMap>("uploadInfo");
    QTest::addColumn<bool>("appendClient");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("groupcode");
    // g and gl differ only in case; each row's uploadInfo holds either or both.
    const QString g = QStringLiteral("groupCode"), gl = QStringLiteral("groupcode");
    // A groupCode of spaces counts as empty, so the lower-case groupcode is used for both outputs.
    QTest::newRow("blank groupCode falls back to groupcode")
        << QVariantMap{{g, QStringLiteral("   ")}, {gl, QStringLiteral("G1")}} << false << "G1" << "G1";
    QTest::newRow("groupCode wins") << QVariantMap{{g, QStringLiteral("G2")}, {gl, QStringLiteral("G1")}} << false << "G2" << "G2";
    // With appending on, the trimmed client is added after the group code in code only; groupcode
    // stays as given.
    QTest::newRow("client appended") << QVariantMap{{g, QStringLiteral("G1")}} << true << "G1,C7" << "G1";
    // The members are joined with groupCode before normalising, so A1, X, 9, B2, A1 becomes
    // "9,A1,B2,X", while groupcode keeps the raw text.
    QTest::newRow("members normalised")
        << QVariantMap{{g, QStringLiteral("A1,X-9")}, {QStringLiteral("groupCodeMembers"), QStringList{QStringLiteral("B2"), QStringLiteral("A1")}}}
        << false << "9,A1,B2,X" << "A1,X-9";
    // "--" plus a blank member normalises to nothing, so code falls back to the group code as
    // given.
    QTest::newRow("members leaving nothing keep the code")
        << QVariantMap{{g, QStringLiteral("--")}, {QStringLiteral("groupCodeMembers"), QStringList{QStringLiteral(" ")}}}
        << false << "--" << "--";
    // A numeric group code is sent as its decimal text.
    QTest::newRow("numeric group code") << QVariantMap{{g, 1234}} << false << "1234" << "1234";
    // With no group code, code is the client alone and groupcode is absent, which reads as an
    // empty string.
    QTest::newRow("no group code: client") << QVariantMap{{QStringLiteral("f"), QStringLiteral("fq5")}} << true << "C7" << "";
}

void TestArdoXmlWriter::groupCodeRules()
{
    QFETCH(QVariantMap, uploadInfo);
    QFETCH(bool, appendClient);
    QFETCH(QString, code);
    QFETCH(QString, groupcode);
    PreferenceStore::standard().setValue(PrefKey::prefAppendClientCodeToGroupCode, appendClient);
    const QVariantMap keys{{QStringLiteral("client"), QStringLiteral(" C7 ")}, {QStringLiteral("code"), QStringLiteral("pw")}};
    const QVariantMap fields = UploadRequestComposer::translateKeysForXML(fq5Params(keys, uploadInfo)).value(Key::kKeys).toMap();
    // code is trimmed before the comparison, so surrounding whitespace is not part of what is
    // checked.
    QCOMPARE(fields.value(QStringLiteral("code")).toString().trimmed(), code);
    QCOMPARE(fields.value(QStringLiteral("groupcode")).toString(), groupcode);
}

void TestArdoXmlWriter::userdataRules_data()
{
    QTest::addColumn<QVariantMap>("uploadInfo");
    QTest::addColumn<QVariant>("userdata");
    // A userdata map as it might come with a picture, already holding its own user entry.
    const QVariantMap imageUser{{QStringLiteral("user"), QVariantMap{{QStringLiteral("groupcode"), QStringLiteral("IMG")}, {QStringLiteral("seat"), QStringLiteral("12")}}}};
    const QVariantList userList{QVariantMap{{QStringLiteral("name"), QStringLiteral("A")}}};
    QTest::newRow("no group, image dictionary unchanged")
        << QVariantMap{{QStringLiteral("userdata"), imageUser}} << QVariant(imageUser);
    // Without picture userdata, groupCode and ticketNumber are copied into a user map under
    // lower-case keys.
    QTest::newRow("group and ticket")
        << QVariantMap{{QStringLiteral("groupCode"), QStringLiteral("G1")}, {QStringLiteral("ticketNumber"), QStringLiteral("T9")}}
        << QVariant(QVariantMap{{QStringLiteral("user"), QVariantMap{{QStringLiteral("groupcode"), QStringLiteral("G1")}, {QStringLiteral("ticketnumber"), QStringLiteral("T9")}}}});
    // The picture's user map is sent as it is; the group code is not merged into it.
    QTest::newRow("image user wins over the group")
        << QVariantMap{{QStringLiteral("groupCode"), QStringLiteral("G1")}, {QStringLiteral("userdata"), imageUser}}
        << QVariant(QVariantMap{{QStringLiteral("user"), QVariantMap{{QStringLiteral("groupcode"), QStringLiteral("IMG")}, {QStringLiteral("seat"), QStringLiteral("12")}}}});
    // A userdata list is not wrapped or extended with the ticket.
    QTest::newRow("image list beside a ticket is sent unchanged")
        << QVariantMap{{QStringLiteral("ticketNumber"), QStringLiteral("T9")}, {QStringLiteral("userdata"), userList}} << QVariant(userList);
    // With no group, ticket or userdata the output has no userdata key, so value() yields an
    // invalid QVariant.
    QTest::newRow("nothing") << QVariantMap{{QStringLiteral("f"), QStringLiteral("fq5")}} << QVariant();
}

void TestArdoXmlWriter::userdataRules()
{
    QFETCH(QVariantMap, uploadInfo);
    QFETCH(QVariant, userdata);
    const QVariantMap fields = UploadRequestComposer::translateKeysForXML(fq5Params({}, uploadInfo)).value(Key::kKeys).toMap();
    QCOMPARE(fields.value(QStringLiteral("userdata")), userdata);
}

void TestArdoXmlWriter::movieThumbnailGoesToTheVideoAddress()
{
    // The directory holds clip.MOV.jpg with clip.MOV beside it, and lone.mp4.jpg whose movie does
    // not exist.
    QTemporaryDir dir;
    const QString thumb = dir.filePath(QStringLiteral("clip.MOV.jpg"));
    const QString orphan = dir.filePath(QStringLiteral("lone.mp4.jpg"));
    for (const QString &path : {thumb, dir.filePath(QStringLiteral("clip.MOV")), orphan}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The alternate address ends with a slash, and the expected addresses show it joined without a
    // doubled slash.
    PreferenceStore::standard().setValue(PrefKey::prefUseFQ5AlternateURL, true);
    PreferenceStore::standard().setValue(PrefKey::prefFQ5AlternateURL, QStringLiteral("http://127.0.0.1:9/"));
    QVariantMap params = UploadRequestComposer::translateKeysForXML(fq5Params({}, {}, thumb));
    // A thumbnail whose name minus .jpg is an existing file switches the address to /upload/video
    // and names that file as the movie path.
    QCOMPARE(params.value(Key::kBaseUrl).toString(), QStringLiteral("http://127.0.0.1:9/upload/video"));
    QCOMPARE(params.value(Key::kEdMoviePath).toString(), dir.filePath(QStringLiteral("clip.MOV")));

    // The orphan thumbnail has no movie beside it, so the picture address is used and no movie
    // path is set.
    params = UploadRequestComposer::translateKeysForXML(fq5Params({}, {}, orphan));
    QCOMPARE(params.value(Key::kBaseUrl).toString(), QStringLiteral("http://127.0.0.1:9/upload"));
    QVERIFY(!params.contains(Key::kEdMoviePath));
}

ARDO_TEST_MAIN(TestArdoXmlWriter)
#include "tst_ArdoXmlWriter.moc"
