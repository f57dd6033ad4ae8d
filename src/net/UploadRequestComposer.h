#pragma once

#include <QString>
#include <QVariantMap>

// Turns an UploadItemInfo into the parameters of one upload request: which
// service variant it goes to, its fields, its address and how it is sent.
// Class operations only; they read the settings and the deployment
// configuration, and keep nothing between items.
class UploadRequestComposer
{
public:
    UploadRequestComposer() = delete;

    // The fields of a sister-site upload as its XML document carries them.
    // Sets "doXmlMethod", the "upload" (or "upload/video") address as
    // "baseUrl" and, for a movie thumbnail whose movie exists, "edMoviePath".
    static QVariantMap translateKeysForXML(QVariantMap params);

    // Splits text at everything that is neither letter nor digit, drops
    // empty and repeated pieces, sorts the rest (case-sensitive) and joins
    // them with commas: "B2,A1" with "A1,X-9" gives "9,A1,B2,X".
    static QString validCommaDelimitedString(const QString &text);

    // base + "/" + component, with exactly one slash between them.
    static QString appendPathComponent(const QString &base, const QString &component);

    // Text of a scalar value (text or number); a null string otherwise.
    static QString textOf(const QVariant &value);
};
