#include "ExivTagger.h"

// Only for the process-wide set-up that the uploader does before it touches
// any picture (the XMP toolkit's lock, our namespace): a test process must be
// set up the same way before the tagger parses XMP, or the toolkit would run
// unlocked and take the first prefix it meets for our namespace.
#include "metadata/ExivSupport.h"

#include <QFile>

#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<Exiv2::Image> openImage(const QString &path)
{
    ExivSupport::initialize();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

// Opens the picture, lets `apply` change its metadata and writes it back.
template <typename Change>
bool change(const QString &path, QString *error, Change &&apply)
{
    try {
        const std::unique_ptr<Exiv2::Image> image = openImage(path);
        apply(*image);
        image->writeMetadata();
        return true;
    } catch (const std::exception &e) { // Exiv2::AnyError and the refusals below
        *error = QStringLiteral("cannot tag %1: %2").arg(path, QString::fromUtf8(e.what()));
        return false;
    }
}

void setEntry(Exiv2::Image &image, const std::string &key, const std::string &value)
{
    int refused = 1;
    if (key.rfind("Exif.", 0) == 0)
        refused = image.exifData()[key].setValue(value);
    else if (key.rfind("Iptc.", 0) == 0)
        refused = image.iptcData()[key].setValue(value);
    else if (key.rfind("Xmp.", 0) == 0)
        refused = image.xmpData()[key].setValue(value);
    if (refused)
        throw std::invalid_argument("exiv2 refuses the value of " + key);
}

template <typename Datum>
QString line(const Datum &datum)
{
    const char *type = datum.typeName();
    return QStringLiteral("%1 %2 %3 %4\n")
        .arg(QString::fromStdString(datum.key()), QString::fromLatin1(type ? type : "?"))
        .arg(datum.count())
        .arg(QString::fromStdString(datum.toString()));
}

} // namespace

bool ExivTagger::set(const QString &path, const Entries &entries, QString *error)
{
    return change(path, error, [&entries](Exiv2::Image &image) {
        for (const auto &[key, value] : entries)
            setEntry(image, key.toStdString(), value.toStdString());
    });
}

bool ExivTagger::setRawUserComment(const QString &path, const QByteArray &bytes, QString *error)
{
    return change(path, error, [&bytes](Exiv2::Image &image) {
        setEntry(image, "Exif.Photo.UserComment", "charset=Undefined " + bytes.toStdString());
    });
}

bool ExivTagger::setXmpPacket(const QString &path, const QByteArray &packet, QString *error)
{
    return change(path, error, [&packet](Exiv2::Image &image) {
        image.setXmpPacket(packet.toStdString());
        image.writeXmpFromPacket(true);
    });
}

QString ExivTagger::listing(const QString &path)
{
    try {
        const std::unique_ptr<Exiv2::Image> image = openImage(path);
        QString out;
        for (const Exiv2::Exifdatum &datum : image->exifData())
            out += line(datum);
        for (const Exiv2::Iptcdatum &datum : image->iptcData())
            out += line(datum);
        for (const Exiv2::Xmpdatum &datum : image->xmpData())
            out += line(datum);
        return out;
    } catch (const std::exception &) {
        return QString();
    }
}

QByteArray ExivTagger::xmpPacket(const QString &path)
{
    try {
        // The const accessor: the other one serialises the parsed entries anew.
        const std::unique_ptr<const Exiv2::Image> image = openImage(path);
        return QByteArray::fromStdString(image->xmpPacket());
    } catch (const std::exception &) {
        return QByteArray();
    }
}
