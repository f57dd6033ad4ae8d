#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Turns an UploadItemInfo into the parameters of one upload request: which
// service variant it goes to, its fields, its address and how it is sent.
// Class operations only; they read the settings and the deployment
// configuration, and keep nothing between items.
class UploadRequestComposer
{
public:
    UploadRequestComposer() = delete;

    // What to do with an item: send params, or report failure (the item,
    // possibly rewritten, with the reason) without sending anything.
    struct Composition {
        std::optional<QVariantMap> params;
        QVariantMap item;
        QString failure;
    };
    // The parameters of one variant, or why they could not be made.
    struct Built {
        std::optional<QVariantMap> params;
        QString failure;
    };

    // Chooses the service variant from the item's custom-customer block
    // ("edTelvanixInfo") or upload dictionary ("uploadInfo") and builds its
    // request parameters. An item with neither is a sister-site XML upload.
    static Composition doRunVeriDevuzareWithInfo(const QVariantMap &item);
    // The custom-apps e-mail collection: a GET without file.
    static Built doRunCustomAppsWithInfo(const QVariantMap &params);

    // The field-set builders of the five variants.
    static Built addKeysForFQ5Site(QVariantMap params);
    static Built addKeysForCustoraEmailUpload(QVariantMap params);
    static Built addKeysForNormalNOX4Site(QVariantMap params);
    static Built addKeysForNormalFQ5Site(QVariantMap params);
    static Built addKeysForTransitSite(QVariantMap params);

    // Service addresses: the main service (the Nox address from the
    // settings when there is one), the sister site's service, the transit
    // service.
    static QString mainServiceUrl();
    static QString fq5ServiceUrl();
    static QString transitServiceUrl();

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
