#pragma once

#include "ArdoError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QVariantMap>

#include <functional>

class MultipartBody;
class QNetworkReply;

// One request sent and waited for on the calling thread, as the order
// checks send theirs from their own worker thread: the thread owns a network
// manager for the exchange and waits in a local event loop. A reply longer
// than a service reply may be is abandoned unread, and the exchange is
// abandoned at once when the application quits.
class SynchronousExchange
{
public:
    struct Reply {
        int httpStatus = 0;       // 0 when no HTTP answer came
        QVariantMap headers;
        QByteArray data;
        ArdoError error;          // null when an HTTP answer came back whole (a body cut
                                  // short by a time-out or a dropped connection is none)
        bool answered() const { return error.isNull(); }
        // The status and the error on one line, for the log.
        QString summary() const;
    };
    using ShouldStop = std::function<bool()>;

    SynchronousExchange() = delete;

    // Errors the network stack reports for an HTTP status of 400 and above:
    // the exchange itself worked and the status and body are the answer.
    static bool isHttpStatusError(int networkError);
    // The reply's header fields, a repeated one joined with ", ".
    static QVariantMap headerFields(const QNetworkReply *reply);

    static Reply get(const QNetworkRequest &request, const ShouldStop &shouldStop = {});
    // A multipart POST: the body streams from its files.
    static Reply post(QNetworkRequest request, const MultipartBody &body, const ShouldStop &shouldStop = {});
};
