#pragma once

#include <QLatin1String>
#include <QVariantMap>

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
};
