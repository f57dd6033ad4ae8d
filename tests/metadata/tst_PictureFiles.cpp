/*
 * Tests the picture-file helpers on files made in a temporary directory. It covers completeness of
 * drawn, cut and padded pictures, parsing EXIF date text in a given zone, and reading capture
 * dates from JPEG, PNG and TIFF in the local zone. It also covers choosing an item date among
 * capture, birth and modification times, FileTimes following links, base IDs, companion movies and
 * time-stamp suffixes. init gives each run a fresh directory and fixture helper, and cleanup
 * removes any birth-time reader a test installed. LocalZone changes TZ for one scope, so
 * zone-dependent answers do not depend on the machine.
 */
#include "support/TestMain.h"

#include "support/PictureFixtures.h"

#include "metadata/CaptureDate.h"
#include "metadata/CompanionMovie.h"
#include "metadata/ImageFileCompleteness.h"
#include "metadata/ItemDate.h"
#include "metadata/PictureNames.h"
#include "platform/FileTimes.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <ctime>

namespace {
// What the replaced birth-time source answers; tests set it per case.
std::optional<QDateTime> gBirthTime;
// Installed as the birth-time reader, it returns whatever gBirthTime holds; nullopt means the file
// system records no birth time.
std::optional<QDateTime> fakeBirthTime(const QString &)
{
    return gBirthTime;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Runs the test in a fixed local zone, restoring the old one afterwards.
class LocalZone
{
public:
    // Saves whether TZ was set, and its value, before overriding it. tzset makes the C library
    // reread TZ so local-time conversions follow at once.
    explicit LocalZone(const char *tz) : fOld(qgetenv("TZ")), fHadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~LocalZone()
    {
        // Restores the saved value, or unsets TZ if it was unset, and rereads it. Nested instances
        // therefore unwind to the zone in force before the outer one.
        if (fHadOld)
            qputenv("TZ", fOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray fOld;
    bool fHadOld;
};
} // namespace

class TestPictureFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void completeness_data();
    void completeness();
    void exifTextIsReadInTheGivenZone_data();
    void exifTextIsReadInTheGivenZone();
    void captureDatesUseTheZoneInForceNow();
    void itemDateFallsBackFromZeroCreationDates_data();
    void itemDateFallsBackFromZeroCreationDates();
    void itemDatePrefersTheCaptureDate();
    void missingFilesHaveNoDate();
    void fileTimesReadTheDisk();
    void baseId_data();
    void baseId();
    void companionMovies_data();
    void companionMovies();
    void timeStampSuffix();

private:
    // Recreated in init. Replacing the unique_ptr deletes the previous directory along with its
    // files.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<PictureFixtures> fx;
};

void TestPictureFiles::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    fx = std::make_unique<PictureFixtures>(fDir->path());
}

void TestPictureFiles::cleanup()
{
    // Passing nullptr removes the fake reader installed by the item-date tests, so it does not
    // reach later tests.
    FileTimes::setBirthTimeReader(nullptr);
}

void TestPictureFiles::completeness_data()
{
    QTest::addColumn<QString>("picture"); // drawn noise of this format, "" for none
    QTest::addColumn<int>("cut");          // bytes removed from the end
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<bool>("complete");

    // An empty plist wrapped as a trailer, appended after a whole PNG in the rows below.
    const QByteArray trailer = PictureFixtures::trailer(PictureFixtures::plist("<dict/>"), '\0');
    QTest::newRow("JPEG") << "p.jpg" << 0 << QByteArray() << true;
    // Being one byte short already counts as incomplete.
    QTest::newRow("JPEG cut by 1") << "p.jpg" << 1 << QByteArray() << false;
    QTest::newRow("JPEG cut by 100") << "p.jpg" << 100 << QByteArray() << false;
    // NUL padding of 3000 or 5000 bytes still counts as complete.
    QTest::newRow("JPEG + NUL padding") << "p.jpg" << 0 << QByteArray(3000, '\0') << true;
    QTest::newRow("JPEG + much padding") << "p.jpg" << 0 << QByteArray(5000, '\0') << true;
    // Non-zero bytes after the JPEG's end in a file just written count as not complete.
    QTest::newRow("JPEG + other bytes, just written") << "p.jpg" << 0 << QByteArray("more") << false;
    QTest::newRow("PNG") << "p.png" << 0 << QByteArray() << true;
    QTest::newRow("PNG cut by 1") << "p.png" << 1 << QByteArray() << false;
    QTest::newRow("PNG + metadata trailer") << "p.png" << 0 << trailer << true;
    // Chopping 12 bytes removes the final empty chunk (4 length, 4 type and 4 CRC bytes), so a
    // trailer after it cannot make the PNG complete.
    QTest::newRow("PNG without IEND + trailer") << "p.png" << 12 << trailer << false;
    QTest::newRow("PNG + half a trailer") << "p.png" << 0 << trailer.left(1000) << false;
    // With no picture drawn, the bytes are only the appended ones. Empty content, or only a
    // format's opening bytes, is incomplete, while a format not checked here counts as complete.
    QTest::newRow("empty") << "" << 0 << QByteArray() << false;
    QTest::newRow("JPEG start only") << "" << 0 << QByteArray("\xFF\xD8\xFF") << false;
    QTest::newRow("PNG signature only") << "" << 0 << QByteArray("\x89PNG\r\n\x1A\n") << false;
    QTest::newRow("other content") << "" << 0 << QByteArray("GIF89a........") << true;
}

void TestPictureFiles::completeness()
{
    QFETCH(QString, picture);
    QFETCH(int, cut);
    QFETCH(QByteArray, appended);
    QFETCH(bool, complete);

    QByteArray bytes;
    if (!picture.isEmpty()) {
        QVERIFY2(fx->draw(picture, QSize(64, 64), true), qPrintable(fx->error()));
        bytes = fx->read(picture);
        QVERIFY(bytes.size() > 2100);
    }
    // Cutting happens before appending, so "PNG without IEND + trailer" is the PNG minus 12 bytes
    // with the trailer after it.
    bytes.chop(cut);
    QVERIFY(fx->write(QStringLiteral("item"), bytes + appended));
    QCOMPARE(ImageFileCompleteness::isImageFileComplete(fx->path(QStringLiteral("item"))), complete);
    // For a complete PNG, the end of its data is the length before appended bytes. With a trailer
    // the file is bytes + trailer, and pngEndOfData must be bytes.size().
    if (picture.endsWith(QLatin1String(".png")) && complete)
        QCOMPARE(ImageFileCompleteness::pngEndOfData(fx->path(QStringLiteral("item"))), std::optional<qint64>(bytes.size()));
}

void TestPictureFiles::exifTextIsReadInTheGivenZone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date

    // Wall-clock text in a -0500 zone is five hours behind UTC, so 14:22:33 becomes 19:22:33 UTC.
    // At +0530 the same text becomes 08:52:33.
    QTest::newRow("-0500") << "2011:03:06 14:22:33" << "-0500" << utc(2011, 3, 6, 19, 22, 33);
    QTest::newRow("+0530") << "2011:03:06 14:22:33" << "+0530" << utc(2011, 3, 6, 8, 52, 33);
    // A single trailing NUL is accepted.
    QTest::newRow("+0000, trailing NUL") << QStringLiteral("2011:03:06 14:22:33") + QChar(0) << "+0000"
                                         << utc(2011, 3, 6, 14, 22, 33);
    // The format is strict: a leading blank, a T separator, a missing time, doubled blanks or a
    // blank camera date all give no date.
    QTest::newRow("leading space") << " 2011:03:06 14:22:33" << "+0000" << QDateTime();
    QTest::newRow("no space") << "2011:03:06T14:22:33" << "+0000" << QDateTime();
    QTest::newRow("no time") << "2011:03:06" << "+0000" << QDateTime();
    QTest::newRow("blank camera date") << "    :  :     :  :  " << "+0000" << QDateTime();
    // An impossible calendar day is rejected rather than rolled over.
    QTest::newRow("30 February") << "2011:02:30 10:00:00" << "+0000" << QDateTime();
    QTest::newRow("two spaces") << "2011:03:06  14:22:33" << "+0000" << QDateTime();
}

void TestPictureFiles::exifTextIsReadInTheGivenZone()
{
    QFETCH(QString, text);
    QFETCH(QString, zone);
    QFETCH(QDateTime, expected);
    // An invalid expected value means the parser must return nullopt.
    const auto date = CaptureDate::dateFromExifText(text, zone);
    QCOMPARE(date.has_value(), expected.isValid());
    if (date)
        QCOMPARE(*date, expected);
}

void TestPictureFiles::captureDatesUseTheZoneInForceNow()
{
    QVERIFY2(fx->draw(QStringLiteral("c.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->draw(QStringLiteral("plain.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->draw(QStringLiteral("c.png")), qPrintable(fx->error()));
    QVERIFY2(fx->draw(QStringLiteral("c.tif")), qPrintable(fx->error()));
    const std::pair<QString, QString> exif{QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")};
    QVERIFY2(fx->tag(QStringLiteral("c.jpg"), {exif}), qPrintable(fx->error()));
    QVERIFY2(fx->tag(QStringLiteral("c.png"), {exif}), qPrintable(fx->error()));
    QVERIFY2(fx->tag(QStringLiteral("c.tif"), {{QStringLiteral("Exif.Image.DateTime"), QStringLiteral("2011:03:06 14:22:33")}}),
             qPrintable(fx->error()));
    const QDateTime expected = utc(2011, 3, 6, 19, 22, 33);

    // In POSIX TZ text, EST5 is five hours west with no daylight rule. The EXIF time 14:22:33 is
    // therefore 19:22:33 UTC and reads back unchanged in local time.
    LocalZone zone("EST5"); // -05:00 all year
    // The current zone is written as sign, hours and minutes, with no colon.
    QCOMPARE(CaptureDate::currentZoneText(), QStringLiteral("-0500"));
    const auto jpeg = CaptureDate::GetInternalPictureCaptureDate(fx->path(QStringLiteral("c.jpg")));
    QCOMPARE(jpeg, std::optional<QDateTime>(expected));
    QCOMPARE(jpeg->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("2011-03-06 14:22:33"));
    // The PNG fixture carries DateTimeOriginal like the JPEG, the TIFF only Exif.Image.DateTime,
    // and all three give the same instant.
    QCOMPARE(CaptureDate::GetInternalPNGPictureCaptureDate(fx->path(QStringLiteral("c.png"))),
             std::optional<QDateTime>(expected));
    QCOMPARE(CaptureDate::GetInternalTiffPictureCaptureDate(fx->path(QStringLiteral("c.tif"))),
             std::optional<QDateTime>(expected));

    // The wrong dictionary, or none at all, gives no date.
    QVERIFY(!CaptureDate::GetInternalPNGPictureCaptureDate(fx->path(QStringLiteral("c.jpg"))));
    QVERIFY(!CaptureDate::GetInternalTiffPictureCaptureDate(fx->path(QStringLiteral("c.jpg"))));
    QVERIFY(!CaptureDate::GetInternalPictureCaptureDate(fx->path(QStringLiteral("plain.jpg"))));

    // POSIX signs are reversed, so XYZ-3 is three hours east, and the same file now gives 11:22:33
    // UTC. This instance is destroyed first, restoring EST5 before zone restores the original.
    LocalZone east("XYZ-3"); // +03:00
    QCOMPARE(CaptureDate::GetInternalPictureCaptureDate(fx->path(QStringLiteral("c.jpg"))),
             std::optional<QDateTime>(utc(2011, 3, 6, 11, 22, 33)));
}

void TestPictureFiles::itemDateFallsBackFromZeroCreationDates_data()
{
    QTest::addColumn<QDateTime>("birth"); // invalid: the file system records none
    QTest::addColumn<bool>("usesModification");

    // Both zero creation dates, and a missing one, fall back to the modification time. A creation
    // date one second past zero is already taken as real.
    QTest::newRow("1904 zero date") << utc(1904, 1, 1, 0, 0, 0) << true;
    QTest::newRow("1970 zero date") << utc(1970, 1, 1, 0, 0, 0) << true;
    QTest::newRow("no birth time recorded") << QDateTime() << true;
    QTest::newRow("real creation date") << utc(2020, 5, 6, 7, 8, 9) << false;
    QTest::newRow("one second after 1970") << utc(1970, 1, 1, 0, 0, 1) << false;
}

void TestPictureFiles::itemDateFallsBackFromZeroCreationDates()
{
    QFETCH(QDateTime, birth);
    QFETCH(bool, usesModification);

    // An invalid row value makes the fake reader return nullopt.
    gBirthTime = birth.isValid() ? std::optional<QDateTime>(birth) : std::nullopt;
    FileTimes::setBirthTimeReader(fakeBirthTime);
    QVERIFY(fx->write(QStringLiteral("f.jpg"), "x"));
    const QString path = fx->path(QStringLiteral("f.jpg"));
    // A fixed modification time is set through a file opened for writing and closed at the brace,
    // before any date is read.
    const QDateTime yesterday = utc(2026, 1, 1, 12, 0, 0).addDays(-1);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(yesterday, QFileDevice::FileModificationTime));
    }
    const QDateTime expected = usesModification ? yesterday : birth;

    QCOMPARE(ItemDate::GetAndUpdateFileCreationDate(path, false, false), std::optional<QDateTime>(expected));
    // Without a capture date in the file the capture flag changes nothing;
    // the repair flag cannot change the file here and changes no answer.
    QCOMPARE(ItemDate::GetAndUpdateFileCreationDate(path, true, true), std::optional<QDateTime>(expected));
    // The repair flag left the modification time as set.
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), yesterday);

    // itemIsEarlierThan is strict: the item is earlier than one second after its date, but not
    // earlier than the date itself.
    QVERIFY(ItemDate::itemIsEarlierThan(path, expected.addSecs(1)));
    QVERIFY(!ItemDate::itemIsEarlierThan(path, expected)); // equal is not earlier
    // Asked by modification date, the answer is false, because in every row the modification time
    // is at or after the expected date.
    QVERIFY(!ItemDate::itemIsEarlierThan(path, expected.addSecs(-1), QStringLiteral("NSFileModificationDate")));
    // An invalid reference date gives false.
    QVERIFY(!ItemDate::itemIsEarlierThan(path, QDateTime()));
}

void TestPictureFiles::itemDatePrefersTheCaptureDate()
{
    gBirthTime = utc(2020, 5, 6, 7, 8, 9);
    FileTimes::setBirthTimeReader(fakeBirthTime);
    QVERIFY2(fx->draw(QStringLiteral("c.jpg")), qPrintable(fx->error()));
    QVERIFY2(fx->tag(QStringLiteral("c.jpg"), {{QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2011:03:06 14:22:33")}}),
             qPrintable(fx->error()));
    const QString path = fx->path(QStringLiteral("c.jpg"));
    LocalZone zone("UTC0");
    // With the capture flag, the EXIF date wins over the birth time. Without it, the birth time is
    // returned.
    QCOMPARE(ItemDate::GetAndUpdateFileCreationDate(path, true, false),
             std::optional<QDateTime>(utc(2011, 3, 6, 14, 22, 33)));
    QCOMPARE(ItemDate::GetAndUpdateFileCreationDate(path, false, false), std::optional<QDateTime>(*gBirthTime));
    // Age tests never look at the capture date.
    QVERIFY(!ItemDate::itemIsEarlierThan(path, utc(2015, 1, 1, 0, 0, 0)));
}

void TestPictureFiles::missingFilesHaveNoDate()
{
    const QString missing = fx->path(QStringLiteral("gone.jpg"));
    // A missing file gives no item date even with the capture flag, and no file times. An empty
    // path also gives none.
    QVERIFY(!ItemDate::GetAndUpdateFileCreationDate(missing, true, false));
    QVERIFY(!ItemDate::itemIsEarlierThan(missing, QDateTime::currentDateTimeUtc()));
    QVERIFY(!FileTimes::read(missing));
    QVERIFY(!FileTimes::read(QString()));
}

void TestPictureFiles::fileTimesReadTheDisk()
{
    QVERIFY(fx->write(QStringLiteral("real"), "x"));
    const QString path = fx->path(QStringLiteral("real"));
    // QFile::link makes a link, and FileTimes must report the target's times through it.
    QVERIFY(QFile::link(path, fx->path(QStringLiteral("link"))));
    const auto direct = FileTimes::read(path);
    const auto linked = FileTimes::read(fx->path(QStringLiteral("link")));
    QVERIFY(direct && linked);
    QCOMPARE(direct->modification, QFileInfo(path).lastModified().toUTC());
    // Links are followed: the target's dates.
    QCOMPARE(linked->modification, direct->modification);
    QCOMPARE(linked->creation, direct->creation);
    // Birth time is only checked where it is recorded: a file just written must have one within
    // ten minutes of now.
    if (direct->creation) // where the file system records birth times
        QVERIFY(qAbs(direct->creation->secsTo(QDateTime::currentDateTimeUtc())) < 600);
}

void TestPictureFiles::baseId_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("baseId");

    // The expected base ID is the trimmed file name without its last extension, cut at the first
    // underscore or else at the first blank. "A B_C" keeps "A B" because the underscore takes
    // precedence, and "_1" leaves an empty ID.
    QTest::newRow("underscore") << "IMG_0042.jpg" << "IMG";
    QTest::newRow("blank") << "ABC 12.jpg" << "ABC";
    QTest::newRow("neither") << "photo.jpg" << "photo";
    QTest::newRow("blanks around") << " AB_1 .jpg" << "AB";
    QTest::newRow("tab and trailing blank") << "\tABC 1 .jpg" << "ABC";
    QTest::newRow("leading underscore") << "_1.jpg" << "";
    QTest::newRow("underscore before blank") << "A B_C.jpg" << "A B";
    QTest::newRow("full path") << "/Events/Day 1/A123_0007.jpg" << "A123";
    QTest::newRow("one extension only") << "clip.mov.jpg" << "clip.mov";
    // Dots in directory names and a leading dot do not count as extensions.
    QTest::newRow("no extension") << "/a.b/Smith" << "Smith";
    QTest::newRow("hidden file") << ".hidden" << ".hidden";
}

void TestPictureFiles::baseId()
{
    QFETCH(QString, name);
    QFETCH(QString, baseId);
    QCOMPARE(PictureNames::getBaseIDFromFileName(name), baseId);
}

void TestPictureFiles::companionMovies_data()
{
    QTest::addColumn<QStringList>("present"); // files made before asking; "dir/" a folder
    QTest::addColumn<QString>("still");
    QTest::addColumn<QString>("movie"); // expected, "" for none
    QTest::addColumn<bool>("thumbnail");
    QTest::addColumn<bool>("validMovie");

    // A still named as a movie plus .jpg is a movie thumbnail, and case does not matter. It is a
    // valid movie object only when that movie exists, as a file or a folder.
    QTest::newRow("thumbnail with movie") << QStringList{"clip.mov.jpg", "clip.mov"} << "clip.mov.jpg" << "clip.mov"
                                          << true << true;
    QTest::newRow("thumbnail without movie") << QStringList{"clip.mov.jpg"} << "clip.mov.jpg" << "" << true << false;
    QTest::newRow("upper case") << QStringList{"clip.MP4.JPG", "clip.MP4"} << "clip.MP4.JPG" << "clip.MP4" << true
                                << true;
    QTest::newRow("movie is a folder") << QStringList{"pkg.mov.jpg", "pkg.mov/"} << "pkg.mov.jpg" << "pkg.mov" << true
                                       << true;
    // A .png still is no thumbnail, yet the name without its extension is still found as its
    // movie.
    QTest::newRow("png is no thumbnail") << QStringList{"clip.mov.png", "clip.mov"} << "clip.mov.png" << "clip.mov"
                                         << false << false;
    // A file named as the still without its extension is preferred over the _muxed.mov file. The
    // _muxed.mov file is found when that name is missing, even if the still itself is gone.
    QTest::newRow("plain still first") << QStringList{"X.jpg", "X", "X_muxed.mov"} << "X.jpg" << "X" << false << false;
    QTest::newRow("muxed movie") << QStringList{"X.jpg", "X_muxed.mov"} << "X.jpg" << "X_muxed.mov" << false << false;
    QTest::newRow("still already moved") << QStringList{"X_muxed.mov"} << "X.jpg" << "X_muxed.mov" << false << false;
    QTest::newRow("nothing") << QStringList{"X.jpg", "Y.mov"} << "X.jpg" << "" << false << false;
    // A still without an extension does not find itself as its movie.
    QTest::newRow("no extension: not its own movie") << QStringList{"X"} << "X" << "" << false << false;
}

void TestPictureFiles::companionMovies()
{
    QFETCH(QStringList, present);
    QFETCH(QString, still);
    QFETCH(QString, movie);
    QFETCH(bool, thumbnail);
    QFETCH(bool, validMovie);

    for (const QString &name : present) {
        // Names ending in a slash become folders, and the rest become small files.
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(fDir->path()).mkdir(name.chopped(1)));
        else
            QVERIFY(fx->write(name, "x"));
    }
    const QString path = fx->path(still);
    const auto found = CompanionMovie::getMatchingExistingMovieFilePath(path);
    // An absent movie compares as an empty string, and a found one as its full path.
    QCOMPARE(found.value_or(QString()), movie.isEmpty() ? QString() : fx->path(movie));
    QCOMPARE(CompanionMovie::isMovieThumbnail(path), thumbnail);
    QCOMPARE(CompanionMovie::isValidMovieObject(path), validMovie);
}

void TestPictureFiles::timeStampSuffix()
{
    // The suffix uses the local wall clock: a blank, then yyyyMMdd_HHmmss, appended after the
    // whole name including its extension.
    const QDateTime local(QDate(2011, 3, 6), QTime(14, 22, 33), Qt::LocalTime);
    QCOMPARE(PictureNames::nameWithTimeStampSuffix(QStringLiteral("photo.jpg"), local),
             QStringLiteral("photo.jpg 20110306_142233"));
    // In UTC0, a UTC instant formats with the same wall-clock digits.
    LocalZone zone("UTC0");
    QCOMPARE(PictureNames::timeStampSuffix(utc(2011, 12, 31, 23, 59, 59)), QStringLiteral(" 20111231_235959"));
}

ARDO_TEST_MAIN(TestPictureFiles)
#include "tst_PictureFiles.moc"
