/*
 * Reads the ArdoMetaData dictionary embedded in a picture, either from a fixed-length
 * property-list trailer at the end of a PNG file or from a JPEG's EXIF UserComment. readPng and
 * readJpeg return a Reading that holds the dictionary or a reason, plus whether that reason still
 * has to be logged. finish turns a Reading into the public result, logging a pending reason or the
 * dictionary's main keys. read tries the PNG form first and falls back to JPEG. Both forms pass
 * through dictionaryFromText to become a map.
 */
#include "ArdoMetaDataReader.h"

#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ExivSupport.h"
#include "platform/Log.h"
#include "platform/PlistConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

namespace {
const char kJpegReader[] = "getArdoMetaDataFromJpeg";
const char kPngReader[] = "getArdoMetaDataFromPng";

// logged true means the reason has not been logged yet and finish should log it. False means it
// was logged elsewhere or needs no line.
ArdoMetaDataReader::Reading failure(const QString &reason, bool logged = true)
{
    ArdoMetaDataReader::Reading reading;
    reading.reason = reason;
    reading.logged = logged;
    return reading;
}
} // namespace

std::optional<QVariantMap> ArdoMetaDataReader::dictionaryFromText(const QByteArray &text, const char *caller,
                                                                   QString *reason)
{
    // Decoding and re-encoding drops a leading byte-order mark, which the
    // property-list parser would refuse, and catches bytes that are not text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // hasError reports any invalid sequence in the text. The text is then refused instead of being
    // passed on with replacement characters.
    const QString decoded = decoder.decode(text);
    if (decoder.hasError()) {
        *reason = QStringLiteral("%1 => the metadata text is not valid UTF-8").arg(QLatin1String(caller));
        return std::nullopt;
    }
    // Metadata that cannot be read (a NUL character inside a string, nesting
    // too deep to walk) makes a picture without metadata.
    QString problem;
    // The decoded text is encoded back to UTF-8 for the converter. On failure, problem carries the
    // converter's reason into the message.
    auto dictionary = PlistConverter::dictionaryFromData(decoded.toUtf8(), &problem);
    if (!dictionary)
        *reason = QStringLiteral("%1 => CANNOT create userdata to plistObj??? (%2)").arg(QLatin1String(caller), problem);
    return dictionary;
}

ArdoMetaDataReader::Reading ArdoMetaDataReader::readJpeg(const QString &path)
{
    QString problem;
    const auto image = ExivSupport::openImage(path, kJpegReader, &problem);
    // ExivSupport reports and logs its own failures, so the reason is kept but not logged again.
    if (!image)
        return failure(problem, false); // logged already
    const auto comment = ExivSupport::userComment(*image, kJpegReader, &problem);
    if (!comment) // a problem is logged already; a missing comment is ordinary
        return failure(problem.isEmpty()
                           ? QStringLiteral("%1 => no EXIF UserComment in [%2]").arg(QLatin1String(kJpegReader), path)
                           : problem,
                       false);
    Reading reading;
    reading.dictionary = dictionaryFromText(*comment, kJpegReader, &reading.reason);
    // A parse failure has not been logged yet, so finish will log it. A success has no reason to
    // log.
    reading.logged = !reading.dictionary;
    if (reading.dictionary)
        reading.source = Source::JpegExif;
    return reading;
}

ArdoMetaDataReader::Reading ArdoMetaDataReader::readPng(const QString &path)
{
    // Only a name ending in .png, in any case, is read as a PNG. Other names fail here at once,
    // which lets read move on to JPEG cheaply.
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return failure(QStringLiteral("getArdoMetaDataFromPng found that [%1] is NOT a png file...").arg(path));
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("getArdoMetaDataFromPng cannot open filename: [%1]").arg(path));
    const qint64 length = file.size();
    // The file must be longer than the trailer by at least one byte, so a file of exactly
    // kArdoPngMetaDataLength bytes is refused.
    if (length < kArdoPngMetaDataLength + 1)
        return failure(QStringLiteral("getArdoMetaDataFromPng => File Length is smaller than "
                                      "kArdoPngMetaDataLength = [%1]?????")
                           .arg(kArdoPngMetaDataLength));
    QByteArray trailer;
    // The trailer is the last kArdoPngMetaDataLength bytes. A failed seek or a short read leaves
    // fewer bytes and is refused below.
    if (file.seek(length - kArdoPngMetaDataLength))
        trailer = file.read(kArdoPngMetaDataLength);
    if (trailer.size() != kArdoPngMetaDataLength)
        return failure(QStringLiteral("getArdoMetaDataFromPng cannot read the trailer of [%1]: %2")
                           .arg(path, file.errorString()));
    Reading reading;
    reading.dictionary = dictionaryFromText(trailer, kPngReader, &reading.reason);
    reading.logged = !reading.dictionary;
    if (reading.dictionary)
        reading.source = Source::PngTrailer;
    return reading;
}

ArdoMetaDataReader::Reading ArdoMetaDataReader::read(const QString &path)
{
    // read itself logs nothing. A caller hands the Reading to finish or inspects it directly.
    Reading png = readPng(path);
    if (png.dictionary)
        return png;
    Reading jpeg = readJpeg(path);
    // When a .png file yields nothing, both reasons are joined, PNG first, so the caller sees why
    // each form failed. For other names the PNG reason, which is only the suffix check, is
    // dropped.
    const bool pngNamed = QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    if (!jpeg.dictionary && pngNamed)
        jpeg.reason = png.reason + QLatin1String("; ") + jpeg.reason;
    return jpeg;
}

std::optional<QVariantMap> ArdoMetaDataReader::finish(const Reading &reading, const char *caller)
{
    // On failure, the reason is logged only when nothing has logged it yet.
    if (!reading.dictionary) {
        if (reading.logged)
            Log::line(reading.reason);
        return std::nullopt;
    }
    logKeys(caller, *reading.dictionary);
    return reading.dictionary;
}

std::optional<QVariantMap> ArdoMetaDataReader::getArdoMetaDataFromJpeg(const QString &path)
{
    return finish(readJpeg(path), kJpegReader);
}

std::optional<QVariantMap> ArdoMetaDataReader::getArdoMetaDataFromPng(const QString &path)
{
    return finish(readPng(path), kPngReader);
}

bool ArdoMetaDataReader::jpegImageHasEmails(const QString &path)
{
    const Reading reading = readJpeg(path);
    if (!reading.dictionary)
        return false;
    const QVariant emails = reading.dictionary->value(ArdoMetaDataKeys::kEmailsForUpload);
    // Only a non-empty list counts; a missing key, another type or an empty list answers false.
    // Nothing is logged, since finish is not called.
    return emails.typeId() == QMetaType::QVariantList && !emails.toList().isEmpty();
}

QString ArdoMetaDataReader::sourceName(Source source)
{
    switch (source) {
    case Source::PngTrailer:
        return QStringLiteral("PNG trailer");
    case Source::JpegExif:
        return QStringLiteral("JPEG EXIF UserComment");
    case Source::None:
        break;
    }
    // None, or any value outside the enumeration, gives an empty name.
    return QString();
}

void ArdoMetaDataReader::logKeys(const char *caller, const QVariantMap &dictionary)
{
    const QString name = QLatin1String(caller);
    const QVariant emails = dictionary.value(ArdoMetaDataKeys::kEmailsForUpload);
    // isValid tests whether the key is present: an absent key gives an invalid QVariant and the
    // "NO" line.
    if (emails.isValid())
        Log::line(QStringLiteral("%1 => ZA_emailsForUpload = [%2]").arg(name, emails.toStringList().join(QLatin1String(", "))));
    else
        Log::line(QStringLiteral("%1 => NO ZA_emailsForUpload...").arg(name));
    const QVariant version = dictionary.value(ArdoMetaDataKeys::kVersion);
    if (version.isValid())
        Log::line(QStringLiteral("%1 => Version = [%2]").arg(name, version.toString()));
    else
        Log::line(QStringLiteral("%1 => NO Version...").arg(name));
    const QVariant original = dictionary.value(ArdoMetaDataKeys::kOriginalPath);
    if (original.isValid())
        Log::line(QStringLiteral("%1 => OriginalPath = [%2]")
                      .arg(name, QUrl::fromPercentEncoding(original.toString().toUtf8())));
    else
        Log::line(QStringLiteral("%1 => NO OriginalPath...").arg(name));
}
