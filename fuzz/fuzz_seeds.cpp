// Writes the seed corpus of every fuzz target into FOLDER/<reader>/, from
// the same fixtures the tests use: pictures drawn and tagged through
// PictureFixtures, the replies of the parser and order tests, and the
// bundle's property lists in both encodings.
//   fuzz_seeds FOLDER BUNDLE_RESOURCES
#include "platform/PlistConverter.h"
#include "support/PictureFixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

namespace {

// Creates the folder if needed and writes bytes under name; returns true only when the whole
// buffer was written.
bool writeSeed(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One property list used three ways: as the user comment of metadata.jpg, appended to trailer.png,
// and written as metadata.plist for both property-list readers. Its array mixes a string, an
// integer, a real and a boolean, so the readers meet each of those value kinds.
const QByteArray kMetaData = PictureFixtures::plist(
    "<dict><key>ZA_emailsForUpload</key><string>guest@example.org</string>"
    "<key>ZA_eventName</key><string>Gala</string>"
    "<key>ZA_clientID</key><string>12345</string>"
    "<key>ZA_tags</key><array><string>a</string><integer>7</integer><real>1.5</real><true/></array></dict>");

// Each PictureFixtures draws into its own folder. The chain of && stops at the first step that
// fails, and the error then joins the messages of both fixtures. On success, trailer.png is
// rewritten with the trailer built from kMetaData appended after the picture data.
bool writePictures(const QString &out, QString *error)
{
    const QString jpegs = out + QStringLiteral("/jpeg");
    const QString pngs = out + QStringLiteral("/png");
    QDir().mkpath(jpegs);
    QDir().mkpath(pngs);
    PictureFixtures jpeg(jpegs);
    PictureFixtures png(pngs);
    // The seeds are a plain picture and one with the property list as user comment. Another has a
    // comment mixing key=value pairs, spaces around a key and a part with no equals sign. The rest
    // are one with EXIF date and maker tags, and two PNGs.
    const bool made =
        jpeg.draw(QStringLiteral("plain.jpg"))
        && jpeg.draw(QStringLiteral("metadata.jpg")) && jpeg.setUserComment(QStringLiteral("metadata.jpg"), QString::fromUtf8(kMetaData))
        && jpeg.draw(QStringLiteral("dorixa.jpg"))
        && jpeg.setUserComment(QStringLiteral("dorixa.jpg"), QStringLiteral("ScanData=123;User Field = abc ;no equals sign"))
        && jpeg.draw(QStringLiteral("dated.jpg"))
        && jpeg.tag(QStringLiteral("dated.jpg"), {{QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:17 14:03:09")},
                                                  {QStringLiteral("Exif.Image.Make"), QStringLiteral("Maker")}})
        && png.draw(QStringLiteral("plain.png"))
        && png.draw(QStringLiteral("trailer.png"));
    if (!made) {
        *error = jpeg.error() + png.error();
        return false;
    }
    png.write(QStringLiteral("trailer.png"), png.read(QStringLiteral("trailer.png")) + PictureFixtures::trailer(kMetaData, '\0'));
    return true;
}

// The reply seeds cover spaces around a status, mixed-case element names, an entity, a CDATA
// section, a numeric reference and an HTML page. The order seeds cover a full reply with a
// percent-encoded location and an empty one, an older layout with order elements, an event holding
// a byte that is not valid UTF-8 on its own, and a download list.
void writeReplies(const QString &out)
{
    const QString replies = out + QStringLiteral("/reply");
    writeSeed(replies, QStringLiteral("ok.xml"), "<?xml version=\"1.0\"?>\n<response>\n  <status> OK </status>\n  <message>Uploaded</message>\n</response>\n");
    writeSeed(replies, QStringLiteral("images.xml"), "<response><image id=\"a\"/><Image id=\"b\"><path>/x</path></Image><IDS><id>1</id></IDS></response>");
    writeSeed(replies, QStringLiteral("key.xml"), "<key><result><status>ERROR</status><msg>AT&amp;T <![CDATA[<b>]]> &#65;</msg></result></key>");
    writeSeed(replies, QStringLiteral("html.html"), "<HTML><head><title>502</title></head><body><response/></body></HTML>");

    const QString orders = out + QStringLiteral("/order_reply");
    writeSeed(orders, QStringLiteral("v4.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status>OK</status><message>2 order(s)</message>"
              "<image><imageid>77</imageid><orderid>9001</orderid><pictureid>5</pictureid>"
              "<localfilelocation>%2Fdisk%2Fa%20b.jpg</localfilelocation><filename>a b.jpg</filename><event>Gala</event></image>"
              "<image><imageid>79</imageid><localfilelocation></localfilelocation></image></response>");
    writeSeed(orders, QStringLiteral("older.xml"), "<response><order><imageid>5</imageid><pictureid>6</pictureid></order>"
                                                   "<image><imageid>9</imageid></image><status>OK</status></response>");
    writeSeed(orders, QStringLiteral("macroman.xml"), "<response><image><imageid>1</imageid><event>Caf\x8e</event></image></response>");
    writeSeed(orders, QStringLiteral("downloads.xml"), "<?xml version=\"1.0\"?><digitaldownloads><digitaldownload><id>D1</id>"
                                                       "<client>12345</client></digitaldownload></digitaldownloads>");
}

void writePropertyLists(const QString &out, const QString &resources)
{
    for (const char *reader : {"preference_store", "settings_file"}) {
        const QString folder = out + QLatin1Char('/') + QLatin1String(reader);
        const QStringList lists = QDir(resources).entryList({QStringLiteral("*.plist")}, QDir::Files);
        for (const QString &name : lists) {
            QFile file(QDir(resources).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray xml = file.readAll();
            writeSeed(folder, name, xml);
            if (const auto value = PlistConverter::fromData(xml))
                writeSeed(folder, name + QStringLiteral(".binary"), PlistConverter::toBinary(*value));
        }
        writeSeed(folder, QStringLiteral("metadata.plist"), kMetaData);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Exactly two arguments are needed, else the exit status is 2. Only a failure to make the
    // pictures gives status 1, since the reply and property-list writers report nothing back.
    if (argc != 3) {
        QTextStream(stderr) << "usage: fuzz_seeds FOLDER BUNDLE_RESOURCES\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QString error;
    if (!writePictures(out, &error)) {
        QTextStream(stderr) << "fuzz_seeds: cannot make the pictures: " << error << "\n";
        return 1;
    }
    writeReplies(out);
    writePropertyLists(out, QString::fromLocal8Bit(argv[2]));
    return 0;
}
