/*
 * Turns composed upload parameters into a QNetworkRequest, plus a multipart body for a POST, or
 * into a Refusal that says why no request was built. Both builders check the base address first.
 * The POST builder then picks the XML recipe or the form recipe by the doXmlMethod flag. Both
 * finish with baseRequest, so every request shares the cache, time-out, redirect, protocol and
 * User-Agent settings. A Refusal carries no request, so callers must check which alternative of
 * the variant they received.
 */
#include "UploadRequestBuilder.h"

#include "UploadItemInfoKeys.h"
#include "UploadPostBody.h"
#include "config/Preferences.h"
#include "platform/Log.h"
#include "platform/LogMask.h"

#include <QUrl>

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "UploadRequestBuilder";
const char kUserAgent[] = "Ardo-VeriDevuzare/version1.0.0/XHFMVbeefdULQHZ";

QVariantList fileList(const QVariantMap &params)
{
    // The picture always goes first under "imgfile". A movie path, when present, follows as
    // "videofile", and the XML recipe adds the files in this order.
    QVariantList files{QVariantMap{{QStringLiteral("key"), QStringLiteral("imgfile")},
                                   {QStringLiteral("value"), params.value(Key::kEdFileName)}}};
    if (params.contains(Key::kEdMoviePath))
        files.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("videofile")},
                                 {QStringLiteral("value"), params.value(Key::kEdMoviePath)}});
    return files;
}

bool isValidServiceUrl(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}
} // namespace

QByteArray UploadRequestBuilder::userAgent()
{
    return QByteArray(kUserAgent);
}

QNetworkRequest UploadRequestBuilder::baseRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A redirected upload would arrive somewhere as a bare GET and could be
    // answered with a success that never saw the picture; the redirect
    // itself is the answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The body is streamed; only HTTP/1.1 is exercised with that.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The preference is in seconds and the time-out takes milliseconds, so 30.5 gives 30500.
    // Fractions of a millisecond are truncated.
    request.setTransferTimeout(int(Preferences::getURLRequestTimeout() * 1000.0));
    request.setRawHeader("User-Agent", userAgent());
    return request;
}

UploadRequestBuilder::Result UploadRequestBuilder::buildURLRequestPostForm(const QVariantMap &params)
{
    const QString baseUrl = params.value(Key::kBaseUrl).toString();
    const QString fileName = params.value(Key::kEdFileName).toString();
    // Only the presence of keys is checked. An empty keys map still builds a body that holds the
    // file alone.
    if (baseUrl.isEmpty() || fileName.isEmpty() || !params.contains(Key::kKeys))
        return Refusal{QStringLiteral("the request needs baseUrl, edFileName and keys (baseUrl=[%1] edFileName=[%2])")
                           .arg(baseUrl, fileName)};
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (!isValidServiceUrl(url))
        return Refusal{QStringLiteral("[%1] is not a valid service address").arg(baseUrl)};

    const QVariantMap fields = params.value(Key::kKeys).toMap();
    UploadRequest out;
    out.isPost = true;
    // translateKeysForXML sets this flag. In the XML recipe, the movie comes from edMoviePath and
    // doNotUploadImage is not consulted.
    if (params.value(Key::kDoXmlMethod).toBool()) {
        out.body = UploadPostBody::buildCustomPostBodyDataAsXMLData(fields, fileList(params));
    } else {
        // When doNotUploadImage is set, the path and key are both empty, which the form recipe
        // reads as a body without the picture.
        const bool withImage = !params.value(Key::kDoNotUploadImage).toBool();
        out.body = UploadPostBody::buildCustomPostBodyData(fields, withImage ? fileName : QString(),
                                                           withImage ? QStringLiteral("imgfile") : QString());
    }
    // Any problem the body recorded refuses the whole request, so a body that reported trouble is
    // never sent.
    if (!out.body.problem().isEmpty())
        return Refusal{QStringLiteral("[%1] is not sent: %2").arg(fileName, out.body.problem())};
    out.request = baseRequest(url);
    out.request.setHeader(QNetworkRequest::ContentTypeHeader, MultipartBody::contentTypeHeaderValue());
    // The length is taken from the finished body, so it must be set after all parts have been
    // appended.
    out.request.setHeader(QNetworkRequest::ContentLengthHeader, out.body.size());
    // Without this the network stack reads the whole device into memory
    // before sending.
    out.request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    return out;
}

QString UploadRequestBuilder::percentEscaped(const QString &value)
{
    // The second argument lists the characters left unescaped. A space becomes %20, and é becomes
    // %C3%A9 through its UTF-8 bytes.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!$&'()*+,/:;=?@"));
}

QString UploadRequestBuilder::queryString(const QVariantMap &fields)
{
    QStringList pairs;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const std::optional<QString> text = UploadPostBody::formFieldText(it.value());
        if (!text) {
            Log::inside(kClass, "buildURLRequestString",
                        QStringLiteral("Skipping key [%1]: its value is neither text nor a list").arg(it.key()));
            continue;
        }
        // Only values are escaped, not keys. {"a": " x y "} yields "a=x%20y".
        pairs << it.key() + QLatin1Char('=') + percentEscaped(*text);
    }
    return pairs.join(QLatin1Char('&'));
}

UploadRequestBuilder::Result UploadRequestBuilder::buildURLRequestString(const QVariantMap &params)
{
    const QString baseUrl = params.value(Key::kBaseUrl).toString();
    // With an empty keys map, the address ends in a bare "?".
    const QString address = QStringLiteral("%1?%2").arg(baseUrl, queryString(params.value(Key::kKeys).toMap()));
    // The text is parsed strictly as already-encoded, so characters that are invalid in a URL and
    // left in the base address make the URL invalid and the request refused.
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (baseUrl.isEmpty() || !isValidServiceUrl(url))
        return Refusal{QStringLiteral("[%1] is not a valid request address").arg(LogMask::text(address))};
    UploadRequest out;
    // isPost stays false and the body stays empty, which marks the request as a GET.
    out.request = baseRequest(url);
    return out;
}
