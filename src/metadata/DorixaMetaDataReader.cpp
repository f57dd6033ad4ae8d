/*
 * Extracts "name = value" pairs from a picture's EXIF UserComment. The comment is read through
 * ExivSupport and decoded as strict UTF-8, then split on ";". Recognised names are gathered into
 * lists under their canonical keys.
 */
#include "DorixaMetaDataReader.h"

#include "metadata/ExivSupport.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {
const char kReader[] = "getDorixaMetaDataFromJpeg";

std::optional<QString> commentText(const QString &path)
{
    const auto image = ExivSupport::openImage(path, kReader);
    if (!image)
        return std::nullopt;
    const auto comment = ExivSupport::userComment(*image, kReader);
    if (!comment)
        return std::nullopt;
    // Any invalid UTF-8 sequence sets hasError, so a comment in another encoding gives no text
    // rather than replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*comment);
    if (decoder.hasError()) {
        Log::line(QStringLiteral("%1 => UserComment of [%2] is not valid UTF-8").arg(QLatin1String(kReader), path));
        return std::nullopt;
    }
    return text;
}

// Appends to the list already under the key, so repeated names keep every value in the order met.
void append(QVariantMap &fields, QLatin1StringView key, const QString &value)
{
    QVariantList values = fields.value(key).toList();
    values.append(value);
    fields.insert(key, values);
}
} // namespace

std::optional<QVariantMap> DorixaMetaDataReader::fieldsFromText(const QString &comment)
{
    const QString text = comment.trimmed();
    // The gate is a case-sensitive substring test on the whole text, while names below match
    // ignoring case; text that passes but holds no usable pair yields an empty map, not nothing.
    if (!text.contains(kScanData) && !text.contains(kUserField))
        return std::nullopt;
    QVariantMap fields;
    for (const QString &rawPiece : text.split(QLatin1Char(';'))) {
        const QString piece = rawPiece.trimmed();
        if (piece.isEmpty())
            continue; // a trailing ";" is not a broken pair
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0) {
            Log::line(QStringLiteral("Possibly Invalid Data = [%1]").arg(piece));
            continue;
        }
        const QString name = piece.left(equals).trimmed();
        // Everything after the first "=" is the value, so a value that holds
        // "=" itself is kept whole.
        const QString value = piece.mid(equals + 1).trimmed();
        if (value.isEmpty())
            continue;
        // Values are stored under the constants' spelling: "ScanData = a=b; user field = x;" gives
        // ScanData ["a=b"] and User Field ["x"]; other names are dropped.
        if (name.compare(kScanData, Qt::CaseInsensitive) == 0)
            append(fields, kScanData, value);
        else if (name.compare(kUserField, Qt::CaseInsensitive) == 0)
            append(fields, kUserField, value);
    }
    return fields;
}

std::optional<QVariantMap> DorixaMetaDataReader::dorixaFields(const QString &path)
{
    const auto text = commentText(path);
    if (!text)
        return std::nullopt;
    auto fields = fieldsFromText(*text);
    // A picture without a UserComment has already returned without this line; only a comment that
    // is not Dorixa text is logged here.
    if (!fields)
        Log::line(QStringLiteral("%1 => [%2] does NOT hold Dorixa data...").arg(QLatin1String(kReader), path));
    return fields;
}

void DorixaMetaDataReader::getDorixaMetaDataFromJpeg(const QString &path)
{
    const auto fields = dorixaFields(path);
    if (!fields)
        return;
    // Each key's list becomes a JSON array, all in one compact line.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(*fields)).toJson(QJsonDocument::Compact);
    Log::line(QStringLiteral("%1 => Dorixa data of [%2] = %3")
                  .arg(QLatin1String(kReader), path, QString::fromUtf8(json)));
}
