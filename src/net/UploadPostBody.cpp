/*
 * Assembles the multipart bodies of an upload and turns each field value into the text that is
 * sent. Both builders open the body with a boundary, add the fields first and the files after, and
 * log instead of stopping when a field or file cannot be added. The returned body may therefore
 * hold fewer parts than were asked for. The GET query builder also uses formFieldText, so both
 * request kinds skip the same values.
 */
#include "UploadPostBody.h"

#include "ArdoXmlWriter.h"
#include "platform/Log.h"
#include "platform/LogMask.h"

#include <QStringList>

namespace {
const char kClass[] = "UploadPostBody";
}

std::optional<QString> UploadPostBody::formFieldText(const QVariant &value)
{
    // A number or boolean is neither a string nor a list, so it yields nothing and the caller
    // drops the field. An int 5 is skipped, not sent as "5".
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString().trimmed();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QStringList pieces;
        for (const QVariant &element : value.toList())
            pieces << element.toString();
        // The elements are joined before trimming, so only the outer ends lose spaces. ["a ", "
        // b"] becomes "a , b".
        return pieces.join(QLatin1Char(',')).trimmed();
    }
    return std::nullopt;
}

MultipartBody UploadPostBody::buildCustomPostBodyData(const QVariantMap &fields, const QString &imagePath,
                                                      const QString &fileKey)
{
    MultipartBody body;
    body.appendBoundary();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const std::optional<QString> text = formFieldText(it.value());
        if (!text) {
            Log::inside(kClass, "buildCustomPostBodyData",
                        QStringLiteral("Skipping key [%1] with a value that is neither text nor a list: [%2]")
                            .arg(it.key(), LogMask::value(it.key(), it.value())));
            continue;
        }
        body.appendData(QVariant(*text), it.key());
    }
    // An empty path or key means a body with fields only, and the request builder uses this to
    // leave out the picture.
    if (imagePath.isEmpty() || fileKey.isEmpty()) {
        Log::inside(kClass, "buildCustomPostBodyData", QStringLiteral("No image file to add to the body..."));
        return body;
    }
    if (!body.appendImageData2(imagePath, fileKey))
        Log::inside(kClass, "buildCustomPostBodyData", QStringLiteral("Problem with Adding Image Data..."));
    return body;
}

QString UploadPostBody::xmlDocumentForFields(const QVariantMap &fields)
{
    ArdoXmlWriter writer;
    // Maps the key "userdata" to the element name "user", so each entry of a list under "userdata"
    // becomes a "user" element.
    writer.setMLookupArrayName({{QStringLiteral("userdata"), QStringLiteral("user")}});
    writer.doStartConversion(fields);
    return writer.mString();
}

MultipartBody UploadPostBody::buildCustomPostBodyDataAsXMLData(const QVariantMap &fields, const QVariantList &files)
{
    MultipartBody body;
    body.appendBoundary();
    // The XML part always comes before any file and is sent as UTF-8 with content type text/xml.
    body.appendData(xmlDocumentForFields(fields).toUtf8(), QStringLiteral("datafile"), QStringLiteral("text/xml"));
    for (const QVariant &entry : files) {
        const QVariantMap file = entry.toMap();
        const QString key = file.value(QStringLiteral("key")).toString();
        const QString path = file.value(QStringLiteral("value")).toString();
        // A file entry without "key" or "value" gives empty strings, which are passed on as they
        // are. A false return is only logged.
        if (!body.appendImageData2(path, key))
            Log::inside(kClass, "buildCustomPostBodyDataAsXMLData",
                        QStringLiteral("Problem with Adding Image Data... [%1] for [%2]").arg(path, key));
    }
    return body;
}
