/*
 * Checks the uploader's embedded-metadata readers and writers on pictures made at test time. The
 * formats covered are a property-list dictionary in a JPEG's EXIF UserComment, a 2048-byte text
 * trailer after a PNG, name=value text for the Dorixa reader, and a binary property list inside an
 * XMP property. QtTest calls init() before every test function and every data row, so each case
 * gets a fresh temporary folder and a fresh PictureFixtures, and files never leak between cases.
 * Each data-driven test pairs a _data method, which adds columns and rows, with a body that
 * QFETCHes those columns by the same names and types. The bad-file, truncation and threading tests
 * require every reader to come back, answering empty where it cannot read.
 */
#include "support/TestMain.h"

#include "support/DrawnPicture.h"
#include "support/ExivTagger.h"
#include "support/PictureFixtures.h"

#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/ArdoXmp.h"
#include "metadata/CaptureDate.h"
#include "metadata/DorixaMetaDataReader.h"
#include "metadata/ImageFileCompleteness.h"
#include "metadata/QMBRIX_XMLinEXIF.h"
#include "platform/PlistConverter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// The full dictionary has two upload addresses, Version 4.2, a still percent-escaped OriginalPath
// and the station "K7". Later rows replace "K7" to plant bad bytes inside an otherwise valid list.
const QByteArray kFullDictionary = PictureFixtures::plist(
    "<dict>\n"
    "\t<key>ZA_emailsForUpload</key>\n"
    "\t<array><string>ann@example.com</string><string>bob@example.com</string></array>\n"
    "\t<key>Version</key><string>4.2</string>\n"
    "\t<key>OriginalPath</key><string>/Pictures/Gr%C3%BC%C3%9Fe/A1_0001.jpg</string>\n"
    "\t<key>ZA_kioskStation</key><string>K7</string>\n"
    "</dict>");
// The emails key is present but its array is empty, and there is no Version. The rows expect the
// dictionary to be found but hasEmails to be false, so an empty array counts as no emails.
const QByteArray kNoVersion = PictureFixtures::plist(
    "<dict><key>ZA_emailsForUpload</key><array/><key>ZA_muxedMovieName</key><string>m.mov</string></dict>");
// A valid property list whose root is an array; the readers want a dictionary, so it is expected
// not to be found.
const QByteArray kArray = PictureFixtures::plist("<array><string>ann@example.com</string></array>");
} // namespace

class TestEmbeddedMetaData : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void jpegReaderReadsCommentsWrittenByExiv2_data();
    void jpegReaderReadsCommentsWrittenByExiv2();
    void pngReaderReadsOnlyTheTrailer_data();
    void pngReaderReadsOnlyTheTrailer();
    void dorixaTextIsGatheredByName_data();
    void dorixaTextIsGatheredByName();
    void dorixaReaderReadsTheComment();
    void writerReencodesAndKeepsOtherMetadata();
    void writerRefusesWhatItCannotEmbed();
    void xmpRoundTripsAndKeepsPngTrailer();
    void xmpWrittenByAnotherToolIsRead();
    void badFilesGiveNothing_data();
    void badFilesGiveNothing();
    void truncatedPicturesNeverCrashAReader();
    void readersWorkFromManyThreadsAtOnce();

private:
    // Held by pointer so that init() can replace both objects per case. Destroying the old
    // QTemporaryDir removes its folder, because auto-removal is on by default.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<PictureFixtures> fx;
};

void TestEmbeddedMetaData::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    fx = std::make_unique<PictureFixtures>(fDir->path());
}

void TestEmbeddedMetaData::jpegReaderReadsCommentsWrittenByExiv2_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("comment"); // empty: no UserComment at all
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("hasEmails");

    QTest::newRow("dictionary") << "Ascii" << kFullDictionary << true << "4.2" << true;
    // Version is missing, so the expected value is a null QString; toString() on an absent key
    // gives an empty one, and the two compare equal.
    QTest::newRow("without Version") << "Ascii" << kNoVersion << true << QString() << false;
    // exiv2 stores a "Unicode" UserComment as UCS-2, so this row checks that the reader decodes
    // that charset back to the same non-ASCII text.
    QTest::newRow("UCS-2 comment, non-ASCII text")
        << "Unicode" << PictureFixtures::plist("<dict><key>Version</key><string>Grüße</string></dict>") << true
        << "Grüße" << false;
    QTest::newRow("array instead of dictionary") << "Ascii" << kArray << false << QString() << false;
    QTest::newRow("plain text") << "Ascii" << QByteArray("just a caption") << false << QString() << false;
    // An empty comment makes the body skip setUserComment, so the picture has EXIF, from the Make
    // tag, but no UserComment.
    QTest::newRow("no UserComment") << "Ascii" << QByteArray() << false << QString() << false;
}

void TestEmbeddedMetaData::jpegReaderReadsCommentsWrittenByExiv2()
{
    QFETCH(QString, charset);
    QFETCH(QByteArray, comment);
    QFETCH(bool, found);
    QFETCH(QString, version);
    QFETCH(bool, hasEmails);

    QVERIFY2(fx->draw(QStringLiteral("p.jpg")), qPrintable(fx->error()));
    // The Make tag guarantees an EXIF block even when no comment is written, so the "no
    // UserComment" row tests a missing tag rather than a missing block.
    QVERIFY2(fx->tag(QStringLiteral("p.jpg"), {{QStringLiteral("Exif.Image.Make"), QStringLiteral("Maker")}}), qPrintable(fx->error()));
    if (!comment.isEmpty())
        QVERIFY2(fx->setUserComment(QStringLiteral("p.jpg"), QString::fromUtf8(comment), charset), qPrintable(fx->error()));

    const QString path = fx->path(QStringLiteral("p.jpg"));
    const auto dictionary = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path);
    QCOMPARE(dictionary.has_value(), found);
    QCOMPARE(ArdoMetaDataReader::jpegImageHasEmails(path), hasEmails);
    // A JPEG named .jpg is never the PNG reader's.
    QVERIFY(!ArdoMetaDataReader::getArdoMetaDataFromPng(path));
    if (!found)
        return;
    QCOMPARE(dictionary->value(ArdoMetaDataKeys::kVersion).toString(), version);
    if (hasEmails) {
        QCOMPARE(dictionary->value(ArdoMetaDataKeys::kEmailsForUpload).toStringList(),
                 (QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}));
        // Carried unchanged, still escaped.
        QCOMPARE(dictionary->value(ArdoMetaDataKeys::kOriginalPath).toString(),
                 QStringLiteral("/Pictures/Gr%C3%BC%C3%9Fe/A1_0001.jpg"));
    }
    // read() picks the source itself; a found JPEG dictionary must be reported as coming from
    // EXIF.
    const auto reading = ArdoMetaDataReader::read(path);
    QCOMPARE(reading.source, ArdoMetaDataReader::Source::JpegExif);
}

void TestEmbeddedMetaData::pngReaderReadsOnlyTheTrailer_data()
{
    QTest::addColumn<QString>("name");
    // "noise" also draws a real picture, one made of random pixels.
    QTest::addColumn<QByteArray>("prefix"); // written before the trailer; "png" = a real picture
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<bool>("found");

    // The plist text followed by NUL bytes up to 2048 in all.
    const QByteArray nulPadded = PictureFixtures::trailer(kFullDictionary, '\0');
    QTest::newRow("picture + NUL padding") << "a.png" << QByteArray("png") << nulPadded << true;
    QTest::newRow("picture + blank padding")
        << "a.png" << QByteArray("png") << PictureFixtures::trailer(kNoVersion, ' ') << true;
    // Line ends, a blank and a tab after the closing tag and before the padding must still parse.
    QTest::newRow("line ends and blanks")
        << "a.png" << QByteArray("png") << PictureFixtures::trailer(kFullDictionary + "\r\n \t\n", ' ') << true;
    QTest::newRow("upper-case extension") << "A.PNG" << QByteArray("png") << nulPadded << true;
    // One byte "X" plus the 2048-byte trailer makes 2049 bytes. The reader takes the last 2048
    // starting at offset 1, so no real picture is needed in front.
    QTest::newRow("2049 bytes: read from byte 1") << "a.png" << QByteArray("X") << nulPadded << true;
    // A file of exactly 2048 bytes is expected to give nothing, so the file must be strictly
    // longer than the trailer.
    QTest::newRow("2048 bytes: no room for a trailer") << "a.png" << QByteArray() << nulPadded << false;
    // The extension decides which reader applies, not the content.
    QTest::newRow("jpg extension, PNG content") << "a.jpg" << QByteArray("png") << nulPadded << false;
    QTest::newRow("array") << "a.png" << QByteArray("png") << PictureFixtures::trailer(kArray, '\0') << false;
    QByteArray notUtf8 = nulPadded;
    // 0xC3 starts a two-byte UTF-8 sequence, and 0x28 is not a continuation byte, so the trailer
    // is no longer valid UTF-8.
    notUtf8.replace("K7", "\xC3\x28");
    QTest::newRow("not UTF-8") << "a.png" << QByteArray("png") << notUtf8 << false;
    QTest::newRow("no trailer, large picture") << "a.png" << QByteArray("noise") << QByteArray() << false;
    // Unreadable metadata makes a picture without metadata, never a stopped process.
    QByteArray withNul = kFullDictionary;
    // The length argument 3 keeps the embedded NUL, which a C-string constructor would stop at.
    withNul.replace("K7", QByteArray("K\0" "7", 3));
    QTest::newRow("NUL inside a string") << "a.png" << QByteArray("X") << PictureFixtures::trailer(withNul, '\0') << false;
    // The dict plus 64 nested arrays gives 65 levels, a depth the reader is expected to refuse.
    const QByteArray deep = PictureFixtures::plist("<dict><key>ZA_emailsForUpload</key><array/><key>uploadInfo</key>"
                                                   + QByteArray("<array>").repeated(64) + QByteArray("</array>").repeated(64)
                                                   + "</dict>");
    QTest::newRow("nested 65 deep") << "a.png" << QByteArray("X") << PictureFixtures::trailer(deep, '\0') << false;
}

void TestEmbeddedMetaData::pngReaderReadsOnlyTheTrailer()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, trailer);
    QFETCH(bool, found);

    QByteArray bytes = prefix;
    if (prefix == "png" || prefix == "noise") {
        const QString picture = QStringLiteral("source.png");
        QVERIFY2(fx->draw(picture, QSize(64, 64), prefix == "noise"), qPrintable(fx->error()));
        bytes = fx->read(picture);
        // A gradient only has to exist; the noise picture must exceed the trailer size so that a
        // trailer-sized tail can come only from the picture.
        QVERIFY(bytes.size() > (prefix == "noise" ? 2048 : 0));
    }
    // The file is the prefix bytes followed by the trailer. In the noise row the trailer is empty,
    // leaving only the picture.
    QVERIFY(fx->write(name, bytes + trailer));
    const QString path = fx->path(name);
    const auto dictionary = ArdoMetaDataReader::getArdoMetaDataFromPng(path);
    QCOMPARE(dictionary.has_value(), found);
    if (found) {
        QVERIFY(dictionary->contains(ArdoMetaDataKeys::kEmailsForUpload));
        QCOMPARE(ArdoMetaDataReader::read(path).source, ArdoMetaDataReader::Source::PngTrailer);
    }
    // A picture with its trailer is complete; the trailer never hides IEND.
    if (prefix == "png")
        QVERIFY(ImageFileCompleteness::isImageFileComplete(path));
}

void TestEmbeddedMetaData::dorixaTextIsGatheredByName_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("dorixa");
    QTest::addColumn<QStringList>("scanData");
    QTest::addColumn<QStringList>("userField");

    // Fields are split on ';', and names and values are trimmed. A piece without '=' ("no equals
    // sign") is dropped.
    QTest::newRow("example") << "ScanData=123;User Field = abc ;no equals sign" << true << QStringList{"123"}
                             << QStringList{"abc"};
    // Once text counts as Dorixa, names match in any case and repeated names collect their values
    // in order. An empty value ("ScanData=" at the end) and unknown names add nothing.
    QTest::newRow("names ignore case, values add up")
        << "\n ScanData=1; scandata = 2 ;USER FIELD=x;Other=y;ScanData=\n" << true << QStringList{"1", "2"}
        << QStringList{"x"};
    // Only the first '=' splits name from value; here User Field alone is enough for the text to
    // count.
    QTest::newRow("value holding =") << "User Field=a=b" << true << QStringList() << QStringList{"a=b"};
    // Deciding that text is Dorixa text is case-sensitive, unlike gathering the names afterwards.
    QTest::newRow("marker test is case-sensitive") << "scandata=1" << false << QStringList() << QStringList();
    QTest::newRow("XML property list") << QString::fromUtf8(kFullDictionary) << false << QStringList()
                                       << QStringList();
}

void TestEmbeddedMetaData::dorixaTextIsGatheredByName()
{
    QFETCH(QString, comment);
    QFETCH(bool, dorixa);
    QFETCH(QStringList, scanData);
    QFETCH(QStringList, userField);

    const auto fields = DorixaMetaDataReader::fieldsFromText(comment);
    QCOMPARE(fields.has_value(), dorixa);
    if (!dorixa)
        return;
    QCOMPARE(fields->value(DorixaMetaDataReader::kScanData).toStringList(), scanData);
    QCOMPARE(fields->value(DorixaMetaDataReader::kUserField).toStringList(), userField);
    // Only names that received a value are in the map: two in "example", one in "value holding =".
    QCOMPARE(fields->size(), int(!scanData.isEmpty()) + int(!userField.isEmpty()));
}

void TestEmbeddedMetaData::dorixaReaderReadsTheComment()
{
    QVERIFY2(fx->draw(QStringLiteral("d.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->setUserComment(QStringLiteral("d.jpg"), QStringLiteral("ScanData=123;User Field = abc ;junk")),
             qPrintable(fx->error()));
    const QString path = fx->path(QStringLiteral("d.jpg"));
    // The same comment as the "example" row, now read back out of a JPEG's UserComment as written
    // by exiv2.
    const auto fields = DorixaMetaDataReader::dorixaFields(path);
    QVERIFY(fields.has_value());
    QCOMPARE(fields->value(DorixaMetaDataReader::kScanData).toStringList(), QStringList{"123"});
    QCOMPARE(fields->value(DorixaMetaDataReader::kUserField).toStringList(), QStringList{"abc"});
    DorixaMetaDataReader::getDorixaMetaDataFromJpeg(path); // logs only
    // Dorixa text is not a property list, so the Ardo reader finds nothing in the same comment.
    QVERIFY(!ArdoMetaDataReader::getArdoMetaDataFromJpeg(path));
}

void TestEmbeddedMetaData::writerReencodesAndKeepsOtherMetadata()
{
    const QString source = QStringLiteral("source.jpg");
    QVERIFY2(fx->draw(source, QSize(64, 48)), qPrintable(fx->error()));
    // Tags in EXIF, IPTC and XMP, plus an old UserComment, all of which the writer must carry over
    // except the comment it replaces.
    QVERIFY2(fx->tag(source, {{QStringLiteral("Exif.Image.Make"), QStringLiteral("Maker Inc")},
                              {QStringLiteral("Exif.Image.Model"), QStringLiteral("Model 7")},
                              {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")},
                              {QStringLiteral("Exif.Photo.UserComment"), QStringLiteral("charset=Ascii an old caption")},
                              {QStringLiteral("Iptc.Application2.Headline"), QStringLiteral("Headline")},
                              {QStringLiteral("Xmp.dc.title"), QStringLiteral("Title")}}),
             qPrintable(fx->error()));
    const QByteArray original = fx->read(source);
    QCOMPARE(DrawnPicture::jpegQuality(original), std::optional<int>(PictureFixtures::kJpegQuality));

    const QVariantMap embedded{
        {QStringLiteral("ZA_emailsForUpload"), QVariantList{QStringLiteral("zoë@example.com")}},
        {QStringLiteral("OriginalPath"), QStringLiteral("/P/Gr%C3%BC%C3%9Fe.jpg")},
        {QStringLiteral("Name"), QStringLiteral("Grüße 😀 <&>")},
        {QStringLiteral("When"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc())},
        {QStringLiteral("Blob"), QByteArray("\x00\x01\xFF", 3)},
    };
    // The map mixes non-ASCII text, an emoji with XML specials, a UTC date and raw bytes including
    // NUL and 0xFF, covering each property-list type the readers must keep intact.
    const auto result = QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegAtPath(
        embedded, fx->path(source));
    QVERIFY(result.has_value());
    QVERIFY(fx->write(QStringLiteral("out.jpg"), *result));
    const QString out = fx->path(QStringLiteral("out.jpg"));

    // Re-encoded, same picture size, at quality 90 (estimated from the
    // quantisation table; the source was drawn at another quality).
    QVERIFY(*result != original);
    QImage decoded;
    QVERIFY(decoded.loadFromData(*result));
    QCOMPARE(decoded.size(), QSize(64, 48));
    QCOMPARE(DrawnPicture::jpegQuality(*result), std::optional<int>(90));

    // The other entries, as libexiv2 reads them outside the uploader.
    const QString listing = ExivTagger::listing(out);
    // Each pattern matches exiv2's listing columns: key, type, byte count and value.
    for (const char *line : {"Exif.Image.Make +Ascii +\\d+ +Maker Inc", "Exif.Image.Model +Ascii +\\d+ +Model 7",
                             "Exif.Photo.DateTimeOriginal +Ascii +\\d+ +2011:03:06 14:22:33",
                             "Iptc.Application2.Headline +String +\\d+ +Headline", "Xmp.dc.title .*Title"})
        QVERIFY2(QRegularExpression(QLatin1String(line)).match(listing).hasMatch(), line);
    // The writer replaces the UserComment rather than adding a second one.
    QVERIFY(!listing.contains("an old caption"));

    // The readers find the dictionary, non-ASCII text, dates and data intact.
    const auto read = ArdoMetaDataReader::getArdoMetaDataFromJpeg(out);
    QVERIFY(read.has_value());
    // Compares the whole map, so every value must come back with the same type and content.
    QCOMPARE(*read, embedded);
    QVERIFY(ArdoMetaDataReader::jpegImageHasEmails(out));
    QCOMPARE(QMBRIX_XMLinEXIF::propertyListObjectForJpegAtPath(out), std::optional<QVariant>(embedded));
    // The capture date comes from DateTimeOriginal, which must read the same before and after
    // re-encoding.
    QCOMPARE(CaptureDate::GetInternalPictureCaptureDate(out), CaptureDate::GetInternalPictureCaptureDate(fx->path(source)));

    // Any property-list object can be embedded and read back.
    const QVariant array = QVariantList{QStringLiteral("x"), qint64(3)};
    // The writer takes any property-list root, here an array; only the Ardo reader insists on a
    // dictionary.
    const auto withArray = QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(array, original);
    QVERIFY(withArray.has_value());
    QCOMPARE(QMBRIX_XMLinEXIF::propertyListObjectForJpegData(*withArray), std::optional<QVariant>(array));
}

void TestEmbeddedMetaData::writerRefusesWhatItCannotEmbed()
{
    QVERIFY2(fx->draw(QStringLiteral("s.jpg")), qPrintable(fx->error()));
    const QByteArray jpeg = fx->read(QStringLiteral("s.jpg"));
    const QVariantMap small{{QStringLiteral("k"), QStringLiteral("v")}};
    using W = QMBRIX_XMLinEXIF;
    // Refusals cover a null object, empty data, an empty path, a missing file and bytes that are
    // no JPEG.
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(QVariant(), jpeg));
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(small, QByteArray()));
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegAtPath(small, QString()));
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegAtPath(small, fx->path("missing.jpg")));
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(small, QByteArray("not a picture")));
    // The data is a JPEG cut to 20 bytes, too short to hold the segments the writer needs; the
    // object here is a byte array.
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(jpeg.left(jpeg.size() / 2), jpeg.left(20)));
    // No property-list form.
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(QVariant(QSize(1, 2)), jpeg));
    // More than an EXIF segment can hold.
    const QVariantMap huge{{QStringLiteral("k"), QString(70000, QLatin1Char('x'))}};
    QVERIFY(!W::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(huge, jpeg));
    QVERIFY(!W::propertyListObjectForJpegData(QByteArray()));
    QVERIFY(!W::propertyListObjectForJpegAtPath(QString()));
    QVERIFY(!W::propertyListObjectForJpegData(jpeg)); // no comment
}

void TestEmbeddedMetaData::xmpRoundTripsAndKeepsPngTrailer()
{
    const QVariantMap dictionary{{QStringLiteral("sitting"), QStringLiteral("S-1")},
                                 {QStringLiteral("n"), qint64(42)},
                                 {QStringLiteral("when"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc())}};
    // The PNG gets a trailer first, so the XMP write must keep it at the end of the file, as the
    // checks at 570 and 571 require.
    for (const QString &name : {QStringLiteral("x.jpg"), QStringLiteral("x.png")}) {
        QVERIFY2(fx->draw(name), qPrintable(fx->error()));
        const QString path = fx->path(name);
        if (name.endsWith(QLatin1String(".png")))
            QVERIFY(fx->write(name, fx->read(name) + PictureFixtures::trailer(kFullDictionary, '\0')));
        // A freshly drawn picture has no Ardo XMP yet.
        QVERIFY(!ArdoXmp::ardoXMP(path));

        QString error;
        QVERIFY2(ArdoXmp::setArdoXMP(path, dictionary, &error), qPrintable(error));
        QCOMPARE(ArdoXmp::ardoXMP(path), std::optional<QVariantMap>(dictionary));

        // The packet as the file holds it: our namespace, prefix and
        // property, holding a binary property list in Base64.
        const QString packet = QString::fromUtf8(ExivTagger::xmpPacket(path));
        QVERIFY2(packet.contains(QStringLiteral("xmlns:ardo=\"%1\"").arg(ArdoXmp::kNamespaceURI)), qPrintable(packet));
        // Accepts the property written either as an attribute or as an element, and captures
        // Base64 text.
        const auto value = QRegularExpression(QStringLiteral("ardo:image_attr(?:=\"|>)([A-Za-z0-9+/=]+)")).match(packet);
        QVERIFY2(value.hasMatch(), qPrintable(packet));
        // "bplist00" is the magic that opens every binary property list.
        QVERIFY(QByteArray::fromBase64(value.captured(1).toLatin1()).startsWith("bplist00"));

        if (name.endsWith(QLatin1String(".png"))) {
            QVERIFY(ArdoMetaDataReader::getArdoMetaDataFromPng(path).has_value());
            QVERIFY(ImageFileCompleteness::isImageFileComplete(path));
        }
    }
    QString error;
    QVERIFY(!ArdoXmp::setArdoXMP(fx->path(QStringLiteral("missing.jpg")), dictionary, &error));
    QVERIFY(!error.isEmpty());
    // A QSize has no property-list form, so serialising fails and the error says so.
    QVERIFY(!ArdoXmp::setArdoXMP(fx->path(QStringLiteral("x.jpg")), {{QStringLiteral("k"), QVariant(QSize())}}, &error));
    QVERIFY2(error.startsWith(QLatin1String("Failed to serialize dict")), qPrintable(error));
}

void TestEmbeddedMetaData::xmpWrittenByAnotherToolIsRead()
{
    // A binary property list made by Python's plistlib (plistlib.dumps(
    // {'sitting': 'S-9', 'list': [1, 2]}, fmt=plistlib.FMT_BINARY)), in an XMP
    // packet that names our namespace with a prefix of its own: the namespace
    // is what counts.
    const QByteArray base64 = "YnBsaXN0MDDSAQIDBlRsaXN0V3NpdHRpbmeiBAUQARACU1MtOQgNEhodHyEAAAAAAAABAQAAAAAAAAAHAAAAAAAAAAAAAAAAAAAAJQ==";
    // The packet binds the Ardo namespace URI to the prefix "other" rather than the one the writer
    // uses.
    const QByteArray packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                              "  <rdf:Description rdf:about=\"\" xmlns:other=\""
                              + ArdoXmp::kNamespaceURI.toString().toUtf8() + "\">\n"
                              "   <other:image_attr>" + base64 + "</other:image_attr>\n"
                              "  </rdf:Description>\n"
                              " </rdf:RDF>\n"
                              "</x:xmpmeta>\n"
                              "<?xpacket end=\"w\"?>";
    QVERIFY2(fx->draw(QStringLiteral("t.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->setXmpPacket(QStringLiteral("t.jpg"), packet), qPrintable(fx->error()));
    // Confirms exiv2 kept the element with the foreign prefix, so the read below truly meets
    // another tool's naming.
    QVERIFY(ExivTagger::xmpPacket(fx->path(QStringLiteral("t.jpg"))).contains("<other:image_attr>" + base64));
    const auto read = ArdoXmp::ardoXMP(fx->path(QStringLiteral("t.jpg")));
    QVERIFY(read.has_value());
    QCOMPARE(read->value(QStringLiteral("sitting")).toString(), QStringLiteral("S-9"));
    QCOMPARE(read->value(QStringLiteral("list")).toList().size(), 2);
}

void TestEmbeddedMetaData::badFilesGiveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");

    // The kind column selects how the file is made; "missing" matches no branch and leaves no file
    // at all.
    QTest::newRow("missing") << "missing.jpg" << "missing";
    QTest::newRow("folder") << "folder.png" << "folder";
    QTest::newRow("empty") << "empty.jpg" << "empty";
    QTest::newRow("garbage named jpg") << "garbage.jpg" << "garbage";
    QTest::newRow("garbage named png") << "garbage.png" << "garbage";
    QTest::newRow("comment not UTF-8") << "latin.jpg" << "latin1";
    // convert picks the format from the extension, so this is a TIFF carrying the oversized
    // comment.
    QTest::newRow("megabytes of comment") << "big.tif" << "huge";
    QTest::newRow("JPEG cut inside EXIF") << "cut.jpg" << "cut";
}

void TestEmbeddedMetaData::badFilesGiveNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString path = fx->path(name);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(fDir->path()).mkdir(name));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(fx->write(name, QByteArray()));
    } else if (kind == QLatin1String("garbage")) {
        // 5000 bytes of 0xC3 carry no picture signature and are more than 2048, so the PNG reader
        // has room for a trailer that is not valid UTF-8.
        QVERIFY(fx->write(name, QByteArray(5000, '\xC3')));
    } else if (kind == QLatin1String("latin1")) {
        QVERIFY2(fx->draw(name), qPrintable(fx->error()));
        // The string holds single-byte characters that are not valid UTF-8, so it goes through the
        // command file rather than argv.
        QVERIFY2(fx->setRawUserComment(name, "<plist><dict><key>k</key><string>Gr\xFC\xDF" "e</string></dict></plist>"),
                 qPrintable(fx->error()));
    } else if (kind == QLatin1String("huge")) {
        QVERIFY2(fx->draw(name), qPrintable(fx->error()));
        const QByteArray text = "<plist><dict><key>k</key><string>" + QByteArray(3 << 20, 'x') + "</string></dict></plist>";
        QVERIFY2(fx->setRawUserComment(name, text), qPrintable(fx->error()));
        QVERIFY(QFileInfo(path).size() > (3 << 20));
    } else if (kind == QLatin1String("cut")) {
        QVERIFY2(fx->draw(name), qPrintable(fx->error()));
        QVERIFY2(fx->setUserComment(name, QString::fromUtf8(kFullDictionary)), qPrintable(fx->error()));
        // Keeps the first 200 bytes, which ends the file before the comment is complete.
        QVERIFY(fx->write(name, fx->read(name).left(200)));
    }

    // Every reader answers empty, and read() must give a reason for finding nothing.
    QVERIFY(!ArdoMetaDataReader::getArdoMetaDataFromJpeg(path));
    QVERIFY(!ArdoMetaDataReader::getArdoMetaDataFromPng(path));
    QVERIFY(!ArdoMetaDataReader::jpegImageHasEmails(path));
    QVERIFY(!ArdoMetaDataReader::read(path).reason.isEmpty());
    QVERIFY(!DorixaMetaDataReader::dorixaFields(path));
    QVERIFY(!QMBRIX_XMLinEXIF::propertyListObjectForJpegAtPath(path));
    QVERIFY(!ArdoXmp::ardoXMP(path));
    QVERIFY(!CaptureDate::GetInternalPictureCaptureDate(path));
}

void TestEmbeddedMetaData::truncatedPicturesNeverCrashAReader()
{
    // Every cut of a picture whose metadata is complete and varied: each
    // reader must come back, with the dictionary or without.
    QVERIFY2(fx->draw(QStringLiteral("whole.jpg")), qPrintable(fx->error()));
    // EXIF, XMP and the comment are all present, so the cuts pass through each kind of metadata.
    QVERIFY2(fx->tag(QStringLiteral("whole.jpg"), {{QStringLiteral("Exif.Image.Make"), QStringLiteral("Maker")},
                                                   {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")},
                                                   {QStringLiteral("Xmp.dc.title"), QStringLiteral("Title")}}),
             qPrintable(fx->error()));
    QVERIFY2(fx->setUserComment(QStringLiteral("whole.jpg"), QString::fromUtf8(kFullDictionary)), qPrintable(fx->error()));
    const QByteArray whole = fx->read(QStringLiteral("whole.jpg"));
    // The whole file must yield the dictionary, otherwise found > 0 below would prove nothing.
    QVERIFY(ArdoMetaDataReader::getArdoMetaDataFromJpeg(fx->path(QStringLiteral("whole.jpg"))));
    const QString path = fx->path(QStringLiteral("cut.jpg"));
    int found = 0;
    for (qsizetype length = 0; length < whole.size(); length += 5) {
        QVERIFY(fx->write(QStringLiteral("cut.jpg"), whole.left(length)));
        found += ArdoMetaDataReader::getArdoMetaDataFromJpeg(path).has_value();
        QVERIFY(!ImageFileCompleteness::isImageFileComplete(path));
        // Results are ignored here; these readers only have to return.
        CaptureDate::GetInternalPictureCaptureDate(path);
        QMBRIX_XMLinEXIF::propertyListObjectForJpegData(whole.left(length));
        ArdoXmp::ardoXMP(path);
    }
    // Cuts after the metadata segment still carry the whole dictionary.
    QVERIFY(found > 0);
}

void TestEmbeddedMetaData::readersWorkFromManyThreadsAtOnce()
{
    // The scan thread and the order threads read pictures at the same time;
    // exiv2's XMP toolkit is shared between them.
    QVERIFY2(fx->draw(QStringLiteral("m.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->tag(QStringLiteral("m.jpg"), {{QStringLiteral("Xmp.dc.title"), QStringLiteral("Title")},
                                               {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")}}),
             qPrintable(fx->error()));
    QVERIFY2(fx->setUserComment(QStringLiteral("m.jpg"), QString::fromUtf8(kFullDictionary)), qPrintable(fx->error()));
    // Writes XMP on top of the EXIF comment, so each thread reads both kinds of metadata.
    QVERIFY(ArdoXmp::setArdoXMP(fx->path(QStringLiteral("m.jpg")), {{QStringLiteral("k"), QStringLiteral("v")}}));
    const QString path = fx->path(QStringLiteral("m.jpg"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // 4 threads each make 25 passes, 100 rounds of three readers in all. Failures go into an
    // atomic counter and are checked once after join, off the worker threads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const auto dictionary = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path);
                const auto xmp = ArdoXmp::ardoXMP(path);
                // Version is compared as a QVariant against a QString; the XMP value must be the
                // "v" written above.
                if (!dictionary || dictionary->value(QStringLiteral("Version")) != QStringLiteral("4.2") || !xmp
                    || xmp->value(QStringLiteral("k")) != QStringLiteral("v")
                    || !CaptureDate::GetInternalPictureCaptureDate(path))
                    ++wrong;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

ARDO_TEST_MAIN(TestEmbeddedMetaData)
#include "tst_EmbeddedMetaData.moc"
