// When a picture counts as written to its end: a picture still being copied
// in must wait, a whole one with data after its end (a phone's appended
// movie, a camera's trailer) must go once it has stopped changing.

#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPictures.h"

#include "metadata/ImageFileCompleteness.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

namespace {
using State = ImageFileCompleteness::State;
// Nanosecond scale for the quiet times, so 60 * kSecond is 60,000,000,000.
constexpr qint64 kSecond = 1'000'000'000LL;
// A fixed present instant in nanoseconds. Each row's last change is kNow minus its quiet time, so
// no verdict depends on the real clock.
constexpr qint64 kNow = 1'800'000'000LL * kSecond;

// Encodes an RGB picture of the given size as JPEG bytes in memory. The pixel formula varies in
// both directions so the compressed data is not trivially small. progressive asks the writer for a
// multi-scan file.
QByteArray jpeg(const QSize &size, bool progressive)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y) & 0xff, (y * 11) & 0xff, (x ^ y) & 0xff));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return buffer.data();
}

// A JPEG whose first segment carries a whole small JPEG (as an EXIF
// thumbnail does), with the offset just past that thumbnail's end.
QByteArray withThumbnail(qsizetype *thumbnailEnd)
{
    const QByteArray main = jpeg({64, 48}, false);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + jpeg({8, 6}, false);
    // The segment length counts its own two length bytes plus the payload and is stored high byte
    // first. For example, a 1000-byte payload gives 1002, written as 0x03 then 0xEA.
    const int length = int(payload.size()) + 2;
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    *thumbnailEnd = 2 + app1.size();
    // The segment goes right after the two-byte start of the main JPEG, which makes it the first
    // segment. The thumbnail's end is therefore those 2 bytes plus the whole segment.
    return main.left(2) + app1 + main.mid(2);
}
} // namespace

class TestImageCompleteness : public QObject
{
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();

private:
    // One directory for the whole run. Every row writes the same file name in it, replacing the
    // previous row's bytes.
    QTemporaryDir fDir;
};

void TestImageCompleteness::verdicts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("quietNs"); // how long the file has not changed
    QTest::addColumn<int>("state");

    const QByteArray plain = jpeg({64, 48}, false);
    const QByteArray progressive = jpeg({64, 48}, true);
    const QByteArray movie = QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(5000, 'm');
    qsizetype thumbnailEnd = 0;
    const QByteArray thumbnailed = withThumbnail(&thumbnailEnd);
    const QByteArray png = TestPictures::picture("PNG");
    const QByteArray pngTrailer = TestPictures::pngWith({{QStringLiteral("Version"), QStringLiteral("1")}});

    QTest::newRow("JPEG") << plain << qint64(0) << int(State::Complete);
    // Cutting 40 bytes and leaving the file unchanged for a minute still gives Incomplete, because
    // quiet time does not make a truncated picture count as whole.
    QTest::newRow("JPEG cut in its data, even long unchanged") << plain.left(plain.size() - 40) << 60 * kSecond << int(State::Incomplete);
    QTest::newRow("progressive JPEG") << progressive << qint64(0) << int(State::Complete);
    QTest::newRow("progressive JPEG cut between scans") << progressive.left(progressive.size() * 2 / 3) << 60 * kSecond << int(State::Incomplete);
    // Data after a whole JPEG waits for quiet. The rows at 0, 4 and 5 seconds place the change to
    // Complete between 4 and 5 seconds.
    QTest::newRow("JPEG + appended movie, just written") << plain + movie << qint64(0) << int(State::Settling);
    QTest::newRow("JPEG + appended movie, 4 s quiet") << plain + movie << 4 * kSecond << int(State::Settling);
    QTest::newRow("JPEG + appended movie, 5 s quiet") << plain + movie << 5 * kSecond << int(State::Complete);
    // Trailing data that itself ends in the JPEG end bytes is still treated as unsettled data
    // after the picture, not as the picture's end.
    QTest::newRow("JPEG + trailer ending in FF D9, just written") << plain + "trailer\xFF\xD9" << qint64(0) << int(State::Settling);
    // Zero padding is expected to be Complete at once, unlike other appended bytes.
    QTest::newRow("JPEG + zero padding") << plain + QByteArray(9000, '\0') << qint64(0) << int(State::Complete);
    // The embedded thumbnail must not be taken for the main picture's end, so the whole file is
    // Complete. In the next row, the cut file ends exactly where a whole JPEG ends and is still
    // Incomplete.
    QTest::newRow("JPEG with a thumbnail") << thumbnailed << qint64(0) << int(State::Complete);
    // The copy has reached the end of the embedded thumbnail only.
    QTest::newRow("JPEG cut right after its thumbnail") << thumbnailed.left(thumbnailEnd) << 60 * kSecond << int(State::Incomplete);
    QTest::newRow("PNG") << png << qint64(0) << int(State::Complete);
    // A PNG whose trailer is whole is Complete with no quiet time, while half of that trailer in
    // the next row waits as Settling.
    QTest::newRow("PNG + metadata trailer") << pngTrailer << qint64(0) << int(State::Complete);
    QTest::newRow("PNG + half its trailer, just written") << pngTrailer.left(png.size() + 1000) << qint64(0) << int(State::Settling);
    // Other data after a PNG is accepted once the file has been quiet for 10 seconds.
    QTest::newRow("PNG + other data, quiet") << png + movie << 10 * kSecond << int(State::Complete);
    // Dropping the last 5 bytes leaves the PNG unfinished however long it has been quiet.
    QTest::newRow("PNG cut") << png.left(png.size() - 5) << 60 * kSecond << int(State::Incomplete);
}

void TestImageCompleteness::verdicts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, quietNs);
    QFETCH(int, state);
    // The row bytes go to disk because check reads a path. The two times passed are the last
    // change and now.
    const QString path = TestFiles::write(fDir.filePath(QStringLiteral("picture")), bytes);
    const ImageFileCompleteness::Verdict verdict = ImageFileCompleteness::check(path, kNow - quietNs, kNow);
    // On a wrong state, the message shows the actual state number and the verdict's reason text.
    QVERIFY2(int(verdict.state) == state, qPrintable(QStringLiteral("state %1: %2").arg(int(verdict.state)).arg(verdict.reason)));
    // A verdict carries a reason exactly when it is not complete, so an empty reason must match
    // complete().
    QCOMPARE(verdict.reason.isEmpty(), verdict.complete());
}

ARDO_TEST_MAIN(TestImageCompleteness)
#include "tst_ImageCompleteness.moc"
