#pragma once

#include <QDateTime>
#include <QLatin1String>
#include <QVariantMap>

#include <optional>

// Classifies the result of an upload exchange: a transport or request
// error, a service status "FAIL" or "ERROR", a "Warning" other than "No
// Email Addresses Sent", or an HTTP status other than 200 make it a failure;
// everything else is a success.
class UploadOutcome
{
public:
    UploadOutcome() = delete;

    static bool isFailure(const QVariantMap &result);
    // "UploadSuccessNotification" or "UploadFailNotification".
    static QLatin1String notificationFor(const QVariantMap &result);

    // HTTP statuses that say "not now" rather than "never": every 5xx, and
    // 408 (request time-out) and 429 (too many requests).
    static bool isTemporaryStatus(qint64 httpStatus);
    // The reply's Retry-After (seconds, or a date), as seconds from now;
    // nothing when the reply has none or it cannot be read. A date in the
    // past counts as 0.
    static std::optional<double> retryAfterSeconds(const QVariantMap &result, const QDateTime &now);
};
