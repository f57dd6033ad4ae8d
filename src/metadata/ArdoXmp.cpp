/*
 * Reads and writes one XMP property whose text is a dictionary stored as a Base64 binary property
 * list. Both directions open the picture through ExivSupport and convert with PlistConverter.
 * Before writing, it checks that the prefix maps to the expected namespace. For a PNG it saves the
 * bytes after the image data, lets exiv2 rewrite the file, then appends those bytes again.
 */
#include "ArdoXmp.h"

#include "metadata/ExivSupport.h"
#include "metadata/ImageFileCompleteness.h"
#include "platform/Log.h"
#include "platform/PlistConverter.h"

#include <QFile>

namespace {
const char kReader[] = "ardoXMP";
const char kWriter[] = "setArdoXMP";

// Joins the prefix and property name into the exiv2 key "Xmp.ardo.image_attr".
std::string exivKey()
{
    return "Xmp." + ArdoXmp::kPrefix.toString().toStdString() + "." + ArdoXmp::kPropertyName.toString().toStdString();
}

// True only when exiv2 maps the prefix to exactly the expected URI; a lookup that throws counts as
// unregistered, so the writer refuses.
bool namespaceRegistered()
{
    try {
        return Exiv2::XmpProperties::ns(ArdoXmp::kPrefix.toString().toStdString())
               == ArdoXmp::kNamespaceURI.toString().toStdString();
    } catch (const std::exception &) {
        return false;
    }
}

// Logs the text under the writer's name, copies it to *error when given, and returns false so each
// failing step ends in one return.
bool fail(QString *error, const QString &text)
{
    Log::line(QStringLiteral("%1 => %2").arg(QLatin1String(kWriter), text));
    if (error)
        *error = text;
    return false;
}

// exiv2 rewrites a PNG up to its IEND chunk and drops what follows, which for
// our pictures is the metadata trailer; it is put back after the write.
QByteArray pngTrailer(const QString &path)
{
    // The bytes from just past IEND to the end of the file; empty when no end is found or the open
    // or seek fails, and then nothing is restored later.
    const auto end = ImageFileCompleteness::pngEndOfData(path);
    QFile file(path);
    if (!end || !file.open(QIODevice::ReadOnly) || !file.seek(*end))
        return {};
    return file.readAll();
}
} // namespace

QString ArdoXmp::propertyPath()
{
    return kPrefix + QLatin1Char(':') + kPropertyName;
}

std::optional<QVariantMap> ArdoXmp::ardoXMP(const QString &path)
{
    const auto image = ExivSupport::openImage(path, kReader);
    if (!image)
        return std::nullopt;
    const auto text = ExivSupport::xmpText(*image, exivKey().c_str());
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // AbortOnBase64DecodingErrors turns malformed Base64 into no result, which falls into the
    // logged failure below.
    const auto decoded = QByteArray::fromBase64Encoding(text->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    auto dictionary = decoded ? PlistConverter::dictionaryFromData(*decoded) : std::nullopt;
    if (!dictionary)
        Log::line(QStringLiteral("%1 => the value at path %2 of [%3] is not a Base64 property-list dictionary")
                      .arg(QLatin1String(kReader), propertyPath(), path));
    return dictionary;
}

bool ArdoXmp::setArdoXMP(const QString &path, const QVariantMap &dictionary, QString *error)
{
    const QByteArray binary = PlistConverter::toBinary(dictionary);
    if (binary.isEmpty())
        return fail(error, QStringLiteral("Failed to serialize dict %1")
                               .arg(QString::fromUtf8(PlistConverter::toXml(dictionary)).simplified()));
    ExivSupport::initialize();
    if (!namespaceRegistered())
        return fail(error, QStringLiteral("Failed to register metadata namespace '%1' for prefix '%2'")
                               .arg(kNamespaceURI, kPrefix));
    const auto image = ExivSupport::openImage(path, kWriter);
    if (!image)
        return fail(error, QStringLiteral("Failed to open image file [%1]").arg(path));
    // Read before writeMetadata because the rewrite would drop it; other formats get an empty
    // trailer.
    const QByteArray trailer = image->mimeType() == "image/png" ? pngTrailer(path) : QByteArray();
    try {
        image->xmpData()[exivKey()] = binary.toBase64().toStdString();
        image->writeMetadata();
    } catch (const std::exception &e) {
        return fail(error, QStringLiteral("Failed to set metadata value at path %1 (%2)")
                               .arg(propertyPath(), QString::fromUtf8(e.what())));
    }
    // Appended only after a successful write; a short write is reported with the file's error
    // string although the XMP is already stored.
    if (!trailer.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::Append) || file.write(trailer) != trailer.size())
            return fail(error, QStringLiteral("Failed to restore the %1-byte trailer of [%2]: %3")
                                   .arg(trailer.size())
                                   .arg(path, file.errorString()));
    }
    return true;
}
