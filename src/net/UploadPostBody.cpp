#include "UploadPostBody.h"

#include "platform/Log.h"

#include <QStringList>

namespace {
const char kClass[] = "UploadPostBody";
}

std::optional<QString> UploadPostBody::formFieldText(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString().trimmed();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QStringList pieces;
        for (const QVariant &element : value.toList())
            pieces << element.toString();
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
                            .arg(it.key(), it.value().toString()));
            continue;
        }
        body.appendData(QVariant(*text), it.key());
    }
    if (imagePath.isEmpty() || fileKey.isEmpty()) {
        Log::inside(kClass, "buildCustomPostBodyData", QStringLiteral("No image file to add to the body..."));
        return body;
    }
    if (!body.appendImageData2(imagePath, fileKey))
        Log::inside(kClass, "buildCustomPostBodyData", QStringLiteral("Problem with Adding Image Data..."));
    return body;
}
