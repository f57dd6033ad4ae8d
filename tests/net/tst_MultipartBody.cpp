/*
 * Checks how multipart form bodies are built from text fields, files and an XML document, byte for
 * byte against the fixed boundary, and how they are streamed through the body's device. A body is
 * filled by MultipartBody's append calls or by an UploadPostBody recipe. It is then read either
 * whole through data() or in chunks through createDevice(), and several tests require the two
 * paths to agree. Other tests cover values that carry the delimiter, which are refused when
 * appended or fail the device while streaming. The rest cover files that change on disk, per-file
 * digests, and a Python parser that splits the body into its parts.
 */
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "net/MultipartBody.h"
#include "net/MultipartBodyDevice.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadPostBody.h"
#include "net/UploadRequestBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// The delimiter line as bodies lay it out: CRLF, two dashes, the boundary, CRLF, which is 21
// bytes. Every part is closed by it and recipe bodies open with it, so a body with no parts equals
// this line exactly.
const QByteArray kLine = "\r\n--0xKhTmLbOuNdArY\r\n";

// Deterministic filler: each value is drawn from 0 to 255 and cast to char, so the bytes are
// arbitrary binary and may hold CR, LF or dashes.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes for the same size on every run, and a shorter call
    // returns a prefix of a longer one, so failures repeat.
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// Reads the device the way the network stack does: in chunks of odd sizes.
QByteArray drain(QIODevice *device, qint64 chunk)
{
    // Collects whatever the device hands on; a read of 0 (end) and of -1 (failure) both stop the
    // loop, so after a failure the result is the bytes sent before it.
    QByteArray out;
    // The buffer is as large as the chunk, so the 8 MiB row allocates 8 MiB once.
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device->read(buffer.data(), chunk);
        if (n <= 0)
            break;
        out.append(buffer.constData(), n);
    }
    return out;
}
} // namespace

// Each private slot is a test case, and QtTest runs every _data slot first to build the rows for
// the slot of the same name.
class TestMultipartBody : public QObject
{
    Q_OBJECT
private slots:
    void contentTypeByExtension_data();
    void contentTypeByExtension();
    void appendOperationsRefuseAbsentInput();
    void formFieldBodyByteForByte();
    void formFieldBodyWithoutUsableFieldsOrFile();
    void unreadableFileIsSentAsEmptyPart();
    void deviceStreamsTheSameBytes_data();
    void deviceStreamsTheSameBytes();
    void fileRemovedAfterAppendIsStillSentWhole();
    void fileThatShrinksFailsTheBody();
    void textHoldingTheDelimiterIsRefused_data();
    void textHoldingTheDelimiterIsRefused();
    void fileHoldingTheDelimiterFailsWhileStreaming_data();
    void fileHoldingTheDelimiterFailsWhileStreaming();
    void deviceDigestsTheFileBytesItHandsOn();
    void xmlBodyByteForByte();
    void independentParserSplitsTheParts_data();
    void independentParserSplitsTheParts();

private:
    // One temporary directory shared by all tests; several tests write the same file names into
    // it, and each write replaces the earlier file.
    QTemporaryDir fDir;
};

void TestMultipartBody::contentTypeByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");
    // The extension is matched regardless of case, and only the last extension counts, so
    // clip.mov.jpg is a JPEG. A name with no extension, or one not listed, falls back to
    // image/jpeg. Every expected line ends with the blank line that closes the part header.
    QTest::newRow("PNG upper case") << "photo.PNG" << QByteArray("Content-Type: image/png\r\n\r\n");
    QTest::newRow("MOV upper case") << "clip.MOV" << QByteArray("Content-Type: video/quicktime\r\n\r\n");
    QTest::newRow("mp4") << "clip.mp4" << QByteArray("Content-Type: video/mp4\r\n\r\n");
    QTest::newRow("movie thumbnail") << "clip.mov.jpg" << QByteArray("Content-Type: image/jpeg\r\n\r\n");
    QTest::newRow("no extension") << "IMG_0001" << QByteArray("Content-Type: image/jpeg\r\n\r\n");
    QTest::newRow("jpeg") << "a.jpeg" << QByteArray("Content-Type: image/jpeg\r\n\r\n");
    QTest::newRow("other") << "notes.tif" << QByteArray("Content-Type: image/jpeg\r\n\r\n");
}

void TestMultipartBody::contentTypeByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    // The folder prefix shows that only the file name decides the type.
    QCOMPARE(MultipartBody::contentTypeLineForFile(QStringLiteral("/some/folder/") + name), line);
}

void TestMultipartBody::appendOperationsRefuseAbsentInput()
{
    // Every call below must return false and add nothing. The refused inputs are a null value, a
    // null name, a non-text value, empty XML bytes, a path that does not exist and an empty path.
    MultipartBody body;
    QVERIFY(!body.appendData(QVariant(), QStringLiteral("a")));
    QVERIFY(!body.appendData(QStringLiteral("v"), QString()));
    QVERIFY(!body.appendData(QVariant(5), QStringLiteral("n")));
    QVERIFY(!body.appendData(QByteArray(), QStringLiteral("datafile"), QStringLiteral("text/xml")));
    QVERIFY(!body.appendImageData2(fDir.filePath(QStringLiteral("missing.jpg")), QStringLiteral("imgfile")));
    QVERIFY(!body.appendImageData2(QString(), QStringLiteral("imgfile")));
    // A refused append leaves no partial bytes behind, so the body stays empty.
    QVERIFY(body.isEmpty());
    QCOMPARE(MultipartBody::getBoundaryString(), QStringLiteral("0xKhTmLbOuNdArY"));
    QCOMPARE(MultipartBody::contentTypeHeaderValue(), QByteArray("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
}

void TestMultipartBody::formFieldBodyByteForByte()
{
    // The picture holds CRLF followed by two dashes, which is not the boundary, so it must pass
    // through unchanged; the length 17 counts the bytes exactly.
    const QString picture = TestFiles::write(fDir.filePath(QStringLiteral("IMG_0001.JPG")), QByteArray("\xff\xd8jpeg\r\n--bytes\xff\xd9", 17));
    const QVariantMap fields{
        {QStringLiteral("emails"), QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}},
        {QStringLiteral("event"), QStringLiteral("  Gala & Ball\n")},
        {QStringLiteral("count"), 5},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}},
        {QStringLiteral("username"), QStringLiteral("Grüße")},
    };
    // The recipe walks the map in key order: count, emails, event, nested, username. The int and
    // the nested map are dropped, the string list is joined with commas, and the event value is
    // trimmed of its outer spaces and newline.
    const MultipartBody body = UploadPostBody::buildCustomPostBodyData(fields, picture, QStringLiteral("imgfile"));
    const QByteArray expected =
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"emails\"\r\n"
        "\r\n"
        "a@x.org,b@y.org"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"event\"\r\n"
        "\r\n"
        "Gala & Ball"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"username\"\r\n"
        "\r\n"
        "Gr\xc3\xbc\xc3\x9f" "e"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"imgfile\"; filename=\"IMG_0001.JPG\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "\r\n"
        "\xff\xd8jpeg\r\n--bytes\xff\xd9"
        "\r\n--0xKhTmLbOuNdArY\r\n";
    // data() returns an optional; it is empty when a file can no longer be read in full.
    const auto bytes = body.data();
    QVERIFY(bytes.has_value());
    QCOMPARE(*bytes, expected);
    // size() must report the same count as the bytes data() builds.
    QCOMPARE(body.size(), expected.size());
    // The body ends with the plain delimiter line, with no closing dashes.
    QVERIFY(!bytes->endsWith("--\r\n"));
}

void TestMultipartBody::formFieldBodyWithoutUsableFieldsOrFile()
{
    // A double is not a usable field and there is no file, so only the opening delimiter remains.
    const QVariantMap fields{{QStringLiteral("n"), 3.5}};
    MultipartBody onlyBoundary = UploadPostBody::buildCustomPostBodyData(fields, QString(), QString());
    QCOMPARE(onlyBoundary.data().value(), kLine);

    // A picture that vanished before the body was built is left out; the
    // fields still go.
    MultipartBody noPicture = UploadPostBody::buildCustomPostBodyData(
        {{QStringLiteral("a"), QStringLiteral("1")}}, fDir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("imgfile"));
    QCOMPARE(noPicture.data().value(),
             kLine + "Content-Disposition: form-data; name=\"a\"\r\n\r\n1" + kLine);

    // An empty text value is still a field.
    MultipartBody emptyValue = UploadPostBody::buildCustomPostBodyData(
        {{QStringLiteral("e"), QStringLiteral("  ")}}, QString(), QString());
    // A value made only of spaces is trimmed to nothing, but its part is still written with an
    // empty content.
    QCOMPARE(emptyValue.data().value(), kLine + "Content-Disposition: form-data; name=\"e\"\r\n\r\n" + kLine);
}

void TestMultipartBody::unreadableFileIsSentAsEmptyPart()
{
    // A folder exists but cannot be read as a file: the part is announced
    // and closed without content.
    QVERIFY(QDir(fDir.path()).mkpath(QStringLiteral("folder.png")));
    MultipartBody body;
    QVERIFY(body.appendImageData2(fDir.filePath(QStringLiteral("folder.png")), QStringLiteral("imgfile")));
    // No appendBoundary call came first here, so the body starts directly at the part header; the
    // png type comes from the name alone.
    QCOMPARE(body.data().value(),
             "Content-Disposition: form-data; name=\"imgfile\"; filename=\"folder.png\"\r\n"
             "Content-Type: image/png\r\n\r\n" + kLine);
}

void TestMultipartBody::deviceStreamsTheSameBytes_data()
{
    QTest::addColumn<qint64>("chunk");
    QTest::newRow("1 byte") << qint64(1);
    QTest::newRow("odd 4093") << qint64(4093);
    QTest::newRow("64 KiB") << qint64(65536);
    // 8 << 20 is 8 MiB, more than the roughly 3 MiB body, so one read can return the whole body.
    QTest::newRow("larger than the body") << qint64(8 << 20);
}

void TestMultipartBody::deviceStreamsTheSameBytes()
{
    QFETCH(qint64, chunk);
    // 3 MiB plus 17 makes a body whose size is not a multiple of any chunk. The 1-byte row uses
    // 70000 bytes to keep the number of reads moderate.
    const QByteArray movieBytes = randomBytes(chunk == 1 ? 70000 : 3 * 1024 * 1024 + 17);
    const QString thumb = TestFiles::write(fDir.filePath(QStringLiteral("clip.mov.jpg")), randomBytes(5000));
    const QString movie = TestFiles::write(fDir.filePath(QStringLiteral("clip.mov")), movieBytes);
    MultipartBody body;
    body.appendBoundary();
    QVERIFY(body.appendData(QStringLiteral("a"), QStringLiteral("k")));
    QVERIFY(body.appendData(QByteArray("<?xml?>"), QStringLiteral("datafile"), QStringLiteral("text/xml")));
    QVERIFY(body.appendImageData2(thumb, QStringLiteral("imgfile")));
    QVERIFY(body.appendImageData2(movie, QStringLiteral("videofile")));

    const QByteArray inMemory = body.data().value();
    QCOMPARE(inMemory.size(), body.size());
    // The caller owns the returned device, so it is held in a unique_ptr.
    std::unique_ptr<MultipartBodyDevice> device(body.createDevice());
    // The device is sequential, yet it reports the full body size as both its total and its
    // available bytes before any read.
    QVERIFY(device->isSequential());
    QCOMPARE(device->totalSize(), body.size());
    QCOMPARE(device->bytesAvailable(), body.size());
    const QByteArray streamed = drain(device.get(), chunk);
    QCOMPARE(streamed.size(), inMemory.size());
    // Reading in chunks of any size must give the same bytes as data().
    QVERIFY(streamed == inMemory);
    QVERIFY(device->atEnd());
    // After the last byte, nothing is left and atEnd holds.
    QCOMPARE(device->bytesAvailable(), qint64(0));
}

void TestMultipartBody::fileRemovedAfterAppendIsStillSentWhole()
{
    const QByteArray bytes = randomBytes(100000);
    const QString path = TestFiles::write(fDir.filePath(QStringLiteral("removed.jpg")), bytes);
    MultipartBody body;
    QVERIFY(body.appendImageData2(path, QStringLiteral("imgfile")));
    // Removing the file after the append must not change what the body sends.
    QVERIFY(QFile::remove(path));
    std::unique_ptr<MultipartBodyDevice> device(body.createDevice());
    QVERIFY(drain(device.get(), 4096).contains(bytes));
}

void TestMultipartBody::fileThatShrinksFailsTheBody()
{
    const QString path = TestFiles::write(fDir.filePath(QStringLiteral("shrinks.jpg")), randomBytes(100000));
    MultipartBody body;
    QVERIFY(body.appendImageData2(path, QStringLiteral("imgfile")));
    // Shrinking the file to 10 bytes after the append makes both paths fail: data() returns no
    // value at all.
    QVERIFY(QFile::resize(path, 10));
    QVERIFY(!body.data().has_value());

    std::unique_ptr<MultipartBodyDevice> device(body.createDevice());
    QSignalSpy failed(device.get(), &MultipartBodyDevice::readFailed);
    const QByteArray partial = drain(device.get(), 4096);
    // The device hands on only what it read before noticing the shrink, and it emits readFailed
    // once with a message that names the file.
    QVERIFY(partial.size() < body.size());
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("shrinks.jpg")));
    // Once failed, the device yields nothing more.
    QCOMPARE(device->read(1).size(), 0);
}

void TestMultipartBody::textHoldingTheDelimiterIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");
    const QString injected = QStringLiteral("x\r\n--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"eventId\"\r\n\r\nX");
    // The refusal reason names the field and states that it holds the boundary line.
    QTest::newRow("injected field") << "caption" << injected << true << "form field [caption] holds the form's boundary line";
    // The value comes right after the header's blank line, so a value opening with dashes and the
    // boundary already forms a delimiter, even with no CRLF of its own.
    QTest::newRow("value opening with the boundary")
        << "caption" << "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"a\"" << true << "[caption]";
    // The reason writes the line break in the name as a space.
    QTest::newRow("line break in the name") << "a\r\nb" << "v" << true << "name [a b] holds a line break";
    // A boundary without a line break before it, and a boundary that differs in its last
    // character, are both accepted.
    QTest::newRow("boundary not after a line break") << "caption" << "x--0xKhTmLbOuNdArY" << false << "";
    QTest::newRow("near miss") << "caption" << "\r\n--0xKhTmLbOuNdArX" << false << "";
}

// The boundary is fixed and the bytes go as they are: a value that would end
// its part early is not appended, and the body says why it must not be sent.
void TestMultipartBody::textHoldingTheDelimiterIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    MultipartBody body;
    body.appendBoundary();
    // Refusal shows as a false return and a non-empty problem() holding the reason; an accepted
    // value leaves problem() empty.
    QCOMPARE(body.appendData(value, name), !refused);
    QCOMPARE(body.problem().isEmpty(), !refused);
    QVERIFY2(body.problem().contains(reason), qPrintable(body.problem()));
    if (refused)
        QCOMPARE(body.data().value(), kLine);

    // The XML document and the form-field recipe check the same way.
    const QVariantMap fields{{name, value}};
    QCOMPARE(UploadPostBody::buildCustomPostBodyData(fields, QString(), QString()).problem().isEmpty(), !refused);
    MultipartBody xml;
    xml.appendData(value.toUtf8(), QStringLiteral("datafile"), QStringLiteral("text/xml"));
    // The XML append takes only the value's bytes, not the field name, so the line-break-in-name
    // row is accepted there.
    QCOMPARE(xml.problem().isEmpty(), !refused || name.contains(QLatin1Char('\n')));

    // The request is then not composed at all: the upload fails with the reason.
    const QString picture = TestFiles::write(fDir.filePath(QStringLiteral("IMG_0001.jpg")), randomBytes(100));
    const QVariantMap params{{UploadItemInfoKeys::kBaseUrl, QStringLiteral("http://127.0.0.1:9/up")},
                             {UploadItemInfoKeys::kEdFileName, picture},
                             {UploadItemInfoKeys::kKeys, fields}};
    // The builder returns a variant. When the body has a problem, it holds a Refusal whose reason
    // names the picture file, says it is not sent, and carries the body's reason.
    const UploadRequestBuilder::Result built = UploadRequestBuilder::buildURLRequestPostForm(params);
    const auto *refusal = std::get_if<UploadRequestBuilder::Refusal>(&built);
    QCOMPARE(refusal != nullptr, refused);
    if (refusal)
        QVERIFY2(refusal->reason.contains(QStringLiteral("IMG_0001.jpg] is not sent: ")) && refusal->reason.contains(reason),
                 qPrintable(refusal->reason));
}

void TestMultipartBody::fileHoldingTheDelimiterFailsWhileStreaming_data()
{
    QTest::addColumn<qint64>("at"); // where the delimiter's "--" lies in the file; -1: only near misses
    QTest::addColumn<qint64>("size");
    QTest::newRow("opening the file") << qint64(0) << qint64(100000);
    QTest::newRow("in the middle") << qint64(50000) << qint64(100000);
    // The 17 delimiter bytes start 9 bytes before the 1 MiB mark and end 8 bytes after it.
    QTest::newRow("across the seam of two disk reads") << qint64((1 << 20) - 9) << qint64(3 << 20);
    QTest::newRow("late in a large file") << qint64((3 << 20) + 100) << qint64(4 << 20);
    // At 100000 minus 17, the delimiter fills the last 17 bytes of the file, just before the
    // closing delimiter line.
    QTest::newRow("closing the file") << qint64(100000 - 17) << qint64(100000);
    QTest::newRow("near misses only") << qint64(-1) << qint64(3 << 20);
}

void TestMultipartBody::fileHoldingTheDelimiterFailsWhileStreaming()
{
    QFETCH(qint64, at);
    QFETCH(qint64, size);
    QByteArray bytes = randomBytes(size);
    const QByteArray dashes = "--0xKhTmLbOuNdArY";
    // Harmless look-alikes: the boundary without its line break, another one.
    bytes.replace(1000, dashes.size(), dashes);
    bytes.replace((1 << 19), 19, "\r\n--0xKhTmLbOuNdArX");
    // A CRLF is written just before the delimiter so that it forms a real line. At 0 none is
    // needed, because the part header's blank line comes right before the file's first byte.
    if (at >= 2)
        bytes.replace(at - 2, 2, "\r\n");
    if (at >= 0)
        bytes.replace(at, dashes.size(), dashes);
    const QString path = TestFiles::write(fDir.filePath(QStringLiteral("hostile.jpg")), bytes);
    MultipartBody body;
    body.appendBoundary();
    QVERIFY(body.appendImageData2(path, QStringLiteral("imgfile")));
    QVERIFY(body.problem().isEmpty()); // a file is only read as it is sent

    // Read as the toolkit's network stack reads (small pieces, through the
    // read-ahead) and as the streamed sender reads (straight into its buffer).
    for (const qint64 chunk : {qint64(16384), qint64((1 << 20) + 3)}) {
        std::unique_ptr<MultipartBodyDevice> device(body.createDevice());
        QSignalSpy failed(device.get(), &MultipartBodyDevice::readFailed);
        const QByteArray streamed = drain(device.get(), chunk);
        if (at < 0) {
            QCOMPARE(failed.count(), 0);
            // With near misses only, nothing fails and every byte of the body is sent.
            QCOMPARE(streamed.size(), body.size());
            continue;
        }
        QCOMPARE(failed.count(), 1);
        const QString message = failed.first().first().toString();
        // The message names the file, mentions the boundary and gives the delimiter's offset
        // within the file.
        QVERIFY2(message.contains(QStringLiteral("hostile.jpg")) && message.contains(QStringLiteral("boundary"))
                     && message.contains(QStringLiteral("at byte %1").arg(at)),
                 qPrintable(message));
        // Found as the bytes went, not by reading the file beforehand: what came
        // before the last disk read was handed on, the delimiter never was.
        QVERIFY(streamed.size() >= (at / (1 << 20)) * (1 << 20));
        // Skipping the first 21 bytes passes over the body's own opening delimiter; after it, the
        // file's delimiter must never have been handed on.
        QVERIFY(!streamed.mid(kLine.size()).contains(MultipartBody::delimiter()));
        QCOMPARE(device->read(1).size(), 0);
    }
}

void TestMultipartBody::deviceDigestsTheFileBytesItHandsOn()
{
    const QByteArray thumbBytes = randomBytes(5000);
    const QByteArray movieBytes = randomBytes(2 * 1024 * 1024 + 3);
    const QString thumb = TestFiles::write(fDir.filePath(QStringLiteral("digest.mov.jpg")), thumbBytes);
    const QString movie = TestFiles::write(fDir.filePath(QStringLiteral("digest.mov")), movieBytes);
    MultipartBody body;
    body.appendBoundary();
    QVERIFY(body.appendData(QStringLiteral("a"), QStringLiteral("k")));
    QVERIFY(body.appendImageData2(thumb, QStringLiteral("imgfile")));
    QVERIFY(body.appendImageData2(movie, QStringLiteral("videofile")));
    const auto sha = [](const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); };

    std::unique_ptr<MultipartBodyDevice> device(body.createDevice());
    // Digests are kept only when asked for before reading; the plain device below still counts
    // sent bytes but has no digest.
    device->setDigesting(true);
    // Holding back 1000 bytes leaves the closing delimiter line (21 bytes) and at least the
    // movie's last 979 bytes unread.
    QByteArray buffer(body.size() - 1000, Qt::Uninitialized);
    QVERIFY(device->read(buffer.data(), buffer.size()) > 0);
    QList<MultipartBodyDevice::SentFile> sent = device->sentFiles();
    // There is one entry per file part, in body order; the thumbnail was sent whole, so its
    // SHA-256 hex matches.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).sha256, sha(thumbBytes));
    QVERIFY(sent.at(1).sent < movieBytes.size());
    QVERIFY2(sent.at(1).sha256.isEmpty(), "a file not sent whole has no digest");

    // The network stack may start the body again: the digests start over.
    QVERIFY(device->reset());
    drain(device.get(), 16384);
    sent = device->sentFiles();
    QCOMPARE(sent.at(0).sha256, sha(thumbBytes));
    QCOMPARE(sent.at(1).sha256, sha(movieBytes));
    // After a full read, the movie reports all of its bytes sent along with its path.
    QCOMPARE(sent.at(1).sent, qint64(movieBytes.size()));
    QCOMPARE(sent.at(1).path, movie);

    std::unique_ptr<MultipartBodyDevice> plain(body.createDevice());
    drain(plain.get(), 16384);
    QVERIFY(plain->sentFiles().at(1).sha256.isEmpty());
    QCOMPARE(plain->sentFiles().at(1).sent, qint64(movieBytes.size()));
}

void TestMultipartBody::xmlBodyByteForByte()
{
    const QString thumb = TestFiles::write(fDir.filePath(QStringLiteral("clip.mov.jpg")), QByteArray("JPG"));
    const QString movie = TestFiles::write(fDir.filePath(QStringLiteral("clip.mov")), QByteArray("MOOV"));
    // The entry whose file does not exist is left out, and the other two files follow the XML part
    // in list order.
    const QVariantList files{
        QVariantMap{{QStringLiteral("key"), QStringLiteral("imgfile")}, {QStringLiteral("value"), thumb}},
        QVariantMap{{QStringLiteral("key"), QStringLiteral("missing")}, {QStringLiteral("value"), fDir.filePath(QStringLiteral("nope.mov"))}},
        QVariantMap{{QStringLiteral("key"), QStringLiteral("videofile")}, {QStringLiteral("value"), movie}},
    };
    const QVariantMap fields{
        {QStringLiteral("account"), QStringLiteral("acct")},
        {QStringLiteral("userdata"), QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("A")}}}},
    };
    // The XML part always comes first, under the name datafile with a fixed file name and the
    // text/xml type. Fields appear in key order, indented with tabs, and the single map in
    // userdata's list becomes a user element.
    const MultipartBody body = UploadPostBody::buildCustomPostBodyDataAsXMLData(fields, files);
    const QByteArray expected =
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"datafile\"; filename=\"dummyfilename.jpg\"\r\n"
        "Content-Type: text/xml\r\n"
        "\r\n"
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<data>\n"
        "\t<account>acct</account>\n"
        "\t<userdata>\n"
        "\t\t<user>\n"
        "\t\t\t<name>A</name>\n"
        "\t\t</user>\n"
        "\t</userdata>\n"
        "</data>\n"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"imgfile\"; filename=\"clip.mov.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "\r\n"
        "JPG"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"videofile\"; filename=\"clip.mov\"\r\n"
        "Content-Type: video/quicktime\r\n"
        "\r\n"
        "MOOV"
        "\r\n--0xKhTmLbOuNdArY\r\n";
    QCOMPARE(body.data().value(), expected);
}

void TestMultipartBody::independentParserSplitsTheParts_data()
{
    QTest::addColumn<bool>("xml");
    QTest::newRow("form fields") << false;
    QTest::newRow("xml document") << true;
}

void TestMultipartBody::independentParserSplitsTheParts()
{
    QFETCH(bool, xml);
    const QByteArray picture = randomBytes(30000);
    // The space in the file name checks that the filename parameter survives the parser's quoting.
    const QString path = TestFiles::write(fDir.filePath(QStringLiteral("IMG 7.jpg")), picture);
    const QVariantMap fields{{QStringLiteral("event"), QStringLiteral("Gala")},
                             {QStringLiteral("emails"), QStringList{QStringLiteral("a@x"), QStringLiteral("b@y")}}};
    const MultipartBody body = xml
        ? UploadPostBody::buildCustomPostBodyDataAsXMLData(fields, {QVariantMap{{QStringLiteral("key"), QStringLiteral("imgfile")}, {QStringLiteral("value"), path}}})
        : UploadPostBody::buildCustomPostBodyData(fields, path, QStringLiteral("imgfile"));

    QProcess parser;
    // The Python script gets the boundary as its argument and the body on its standard input. It
    // prints a JSON array of parts with name, filename, content_type and base64 data.
    parser.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ARDO_SOURCE_DIR "/tests/net/multipart_parts.py"), MultipartBody::getBoundaryString()});
    QVERIFY(parser.waitForStarted());
    parser.write(body.data().value());
    parser.closeWriteChannel();
    QVERIFY(parser.waitForFinished(30000));
    QCOMPARE(parser.exitCode(), 0);
    const QJsonArray parts = QJsonDocument::fromJson(parser.readAllStandardOutput()).array();
    // Decodes the base64 content of part i.
    auto content = [&](int i) { return QByteArray::fromBase64(parts[i][QStringLiteral("data_b64")].toString().toLatin1()); };
    // Form fields give emails, event and the picture; the XML recipe gives its document and the
    // picture.
    QCOMPARE(parts.size(), xml ? 2 : 3);
    if (xml) {
        QCOMPARE(parts[0][QStringLiteral("name")].toString(), QStringLiteral("datafile"));
        QCOMPARE(parts[0][QStringLiteral("filename")].toString(), QStringLiteral("dummyfilename.jpg"));
        QCOMPARE(parts[0][QStringLiteral("content_type")].toString(), QStringLiteral("text/xml"));
        // The datafile part must carry exactly the UTF-8 of the document the recipe writes for
        // these fields.
        QCOMPARE(content(0), UploadPostBody::xmlDocumentForFields(fields).toUtf8());
    } else {
        QCOMPARE(parts[0][QStringLiteral("name")].toString(), QStringLiteral("emails"));
        QCOMPARE(content(0), QByteArray("a@x,b@y"));
        QCOMPARE(parts[1][QStringLiteral("name")].toString(), QStringLiteral("event"));
        QCOMPARE(content(1), QByteArray("Gala"));
    }
    const QJsonValue file = parts[parts.size() - 1];
    QCOMPARE(file[QStringLiteral("name")].toString(), QStringLiteral("imgfile"));
    QCOMPARE(file[QStringLiteral("filename")].toString(), QStringLiteral("IMG 7.jpg"));
    QCOMPARE(file[QStringLiteral("content_type")].toString(), QStringLiteral("image/jpeg"));
    QVERIFY(content(parts.size() - 1) == picture);
}

// The test class is declared in this .cpp, so its meta-object code comes from the
// tst_MultipartBody.moc include that follows.
ARDO_TEST_MAIN(TestMultipartBody)
#include "tst_MultipartBody.moc"
