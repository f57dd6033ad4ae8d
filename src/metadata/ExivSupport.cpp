/*
 * Wraps exiv2 so its exceptions never leave the metadata code. Each entry point first runs the
 * one-time setup. It then opens a picture from a path or from memory, reads its metadata, and
 * pulls single EXIF or XMP values as bytes. A failure becomes an empty result plus one log line,
 * optionally copied into the caller's problem string.
 */
#include "ExivSupport.h"

#include "metadata/ArdoXmp.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

// Serialises the XMP toolkit; exiv2 calls lockXmpToolkit with true before its work and false
// after.
std::mutex gXmpToolkitMutex;

void lockXmpToolkit(void *, bool lock)
{
    if (lock)
        gXmpToolkitMutex.lock();
    else
        gXmpToolkitMutex.unlock();
}

// Installed as exiv2's log handler; the level argument is ignored because setLevel already filters
// out everything below error.
void logExivMessage(int, const char *message)
{
    Log::line(QStringLiteral("exiv2: %1").arg(QString::fromUtf8(message).trimmed()));
}

QString openFailure(const char *caller, const QString &what, const std::exception &error)
{
    // Only an exiv2 error with the open-failed code is worded as "cannot open"; any other
    // exception, exiv2 or not, is reported as unreadable metadata with its message.
    const auto *exivError = dynamic_cast<const Exiv2::AnyError *>(&error);
    if (exivError && exivError->code() == Exiv2::kerDataSourceOpenFailed)
        return QStringLiteral("%1 cannot open filename: [%2]").arg(QLatin1String(caller), what);
    return QStringLiteral("%1 cannot read the metadata of [%2]: %3")
        .arg(QLatin1String(caller), what, QString::fromUtf8(error.what()));
}

void report(const QString &text, QString *problem)
{
    Log::line(text);
    if (problem)
        *problem = text;
}

// Takes ownership from the AutoPtr only after readMetadata returns; if it throws, the AutoPtr
// still owns the image and frees it as the exception reaches the caller's catch.
std::unique_ptr<Exiv2::Image> readMetadata(Exiv2::Image::AutoPtr image)
{
    if (!image.get())
        return nullptr;
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

} // namespace

void ExivSupport::initialize()
{
    static std::once_flag once;
    // call_once makes concurrent first callers wait until setup has finished; a failed
    // registration is logged once and never retried.
    std::call_once(once, [] {
        Exiv2::LogMsg::setHandler(logExivMessage);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        try {
            Exiv2::XmpParser::initialize(lockXmpToolkit, nullptr);
            // Registered before any picture is read, so that XMP written with
            // another prefix for our namespace still reads as "ardo".
            Exiv2::XmpProperties::registerNs(ArdoXmp::kNamespaceURI.toString().toStdString(),
                                             ArdoXmp::kPrefix.toString().toStdString());
        } catch (const Exiv2::AnyError &e) {
            Log::line(QStringLiteral("Failed to register metadata namespace '%1' for prefix '%2': %3")
                          .arg(ArdoXmp::kNamespaceURI, ArdoXmp::kPrefix, QString::fromUtf8(e.what())));
        }
    });
}

std::string ExivSupport::nativePath(const QString &path)
{
    // Converts the path to the local file-system encoding that exiv2's narrow-string open expects.
    return QFile::encodeName(path).toStdString();
}

std::unique_ptr<Exiv2::Image> ExivSupport::openImage(const QString &path, const char *caller, QString *problem)
{
    initialize();
    // An empty path gives nothing and logs nothing.
    if (path.isEmpty())
        return nullptr;
    if (!QFileInfo(path).isFile()) { // exiv2 would call a folder corrupt
        report(QStringLiteral("%1 cannot open filename: [%2]").arg(QLatin1String(caller), path), problem);
        return nullptr;
    }
    try {
        return readMetadata(Exiv2::ImageFactory::open(nativePath(path), false));
    } catch (const std::exception &e) { // Exiv2::AnyError, std::bad_alloc...
        report(openFailure(caller, path, e), problem);
    }
    return nullptr;
}

std::unique_ptr<Exiv2::Image> ExivSupport::openImage(const QByteArray &data, const char *caller)
{
    initialize();
    if (data.isEmpty())
        return nullptr;
    try {
        return readMetadata(Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(data.constData()), long(data.size())));
    } catch (const std::exception &e) {
        report(openFailure(caller, QStringLiteral("<%1 bytes in memory>").arg(data.size()), e), nullptr);
    }
    return nullptr;
}

std::optional<QByteArray> ExivSupport::userComment(const Exiv2::Image &image, const char *caller, QString *problem)
{
    try {
        const Exiv2::ExifData &exif = image.exifData();
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
        if (it == exif.end())
            return std::nullopt;
        // The size is checked before any decoding, so an oversized comment is never converted to
        // text.
        if (it->size() > kMaxUserCommentBytes) {
            report(QStringLiteral("%1 => UserComment of %2 bytes is too large to be metadata, ignored")
                       .arg(QLatin1String(caller))
                       .arg(it->size()),
                   problem);
            return std::nullopt;
        }
        // A CommentValue's comment() drops the charset prefix; any other value type falls back to
        // its plain string form.
        const auto *comment = dynamic_cast<const Exiv2::CommentValue *>(&it->value());
        if (!comment)
            return QByteArray::fromStdString(it->toString());
        return QByteArray::fromStdString(comment->comment());
    } catch (const std::exception &e) {
        report(QStringLiteral("%1 cannot read the UserComment: %2").arg(QLatin1String(caller), QString::fromUtf8(e.what())),
               problem);
    }
    return std::nullopt;
}

std::optional<QByteArray> ExivSupport::exifText(const Exiv2::Image &image, const char *key)
{
    try {
        const Exiv2::ExifData &exif = image.exifData();
        // ExifKey's constructor throws for a key it does not know, which the catch turns into
        // absent.
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end())
            return std::nullopt;
        return QByteArray::fromStdString(it->toString());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> ExivSupport::xmpText(const Exiv2::Image &image, const char *key)
{
    try {
        const Exiv2::XmpData &xmp = image.xmpData();
        // Likewise an XmpKey whose prefix is not registered throws and reads as absent.
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it == xmp.end())
            return std::nullopt;
        return QByteArray::fromStdString(it->toString());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
