#pragma once

#include "MultipartBody.h"

#include <QNetworkRequest>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <variant>

// Builds the HTTP request of an upload from its request parameters: a POST
// with a multipart body (form fields or the XML document, then the files)
// or a GET with the fields in the query string. Every request reloads from
// the service (no cache), gives up after the request time-out of silence,
// follows no redirect, and carries the uploader's fixed User-Agent.
class UploadRequestBuilder
{
public:
    struct UploadRequest {
        QNetworkRequest request;
        bool isPost = false;
        MultipartBody body; // POST only
    };
    // Why no request could be built, for the log and the failed outcome.
    struct Refusal {
        QString reason;
    };
    using Result = std::variant<UploadRequest, Refusal>;

    UploadRequestBuilder() = delete;

    static QByteArray userAgent();

    static Result buildURLRequestPostForm(const QVariantMap &params);
    static Result buildURLRequestString(const QVariantMap &params);

    // "name=value&..." in the fields' order; values trimmed and escaped.
    static QString queryString(const QVariantMap &fields);
    // Escapes what may not appear in an address (spaces, quotes, angle
    // brackets, non-ASCII ...); keeps & = + / ? @ and the other reserved
    // characters as they are.
    static QString percentEscaped(const QString &value);

    // A request to the address with the settings every service request
    // shares: no cache, the request time-out, no redirect, our User-Agent.
    static QNetworkRequest baseRequest(const QUrl &url);
};
