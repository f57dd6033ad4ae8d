#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

// Reads an upload reply into the result keys "httpOurCustomStatus" and
// "httpOurCustomMessage". A reply announced as text/xml (or without a
// content type) is parsed; a reply of another content type is parsed only
// when it holds a "<response" element, and is otherwise a failure whose
// message is the reply's text.
class UploadReplyReader
{
public:
    UploadReplyReader() = delete;

    // result holds the request parameters and "httpAllHeaderFields"; reply
    // is nothing when no reply buffer exists.
    static void interpret(QVariantMap &result, const std::optional<QByteArray> &reply);

    // A header's value, its name compared without regard to case.
    static QString headerValue(const QVariantMap &headers, const QString &name);

    // The failure written for a reply longer than a service reply may be.
    static QString tooLargeMessage(qint64 limit);
};
