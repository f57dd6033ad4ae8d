#include "UploadOutcome.h"

#include "UploadItemInfoKeys.h"
#include "UploadNotificationNames.h"

namespace Key = UploadItemInfoKeys;

namespace {
bool equalsIgnoringCase(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool statusIsFailure(const QVariantMap &result)
{
    const QString status = result.value(Key::kHttpOurCustomStatus).toString();
    if (equalsIgnoringCase(status, "FAIL") || equalsIgnoringCase(status, "ERROR"))
        return true;
    // The one warning that still counts as delivered.
    return equalsIgnoringCase(status, "Warning")
        && !equalsIgnoringCase(result.value(Key::kHttpOurCustomMessage).toString(), "No Email Addresses Sent");
}
} // namespace

bool UploadOutcome::isFailure(const QVariantMap &result)
{
    if (result.contains(Key::kHttpError) || result.contains(Key::kHttpOurCustomError))
        return true;
    if (statusIsFailure(result))
        return true;
    return result.contains(Key::kHttpStatusCode) && result.value(Key::kHttpStatusCode).toInt() != 200;
}

QLatin1String UploadOutcome::notificationFor(const QVariantMap &result)
{
    return isFailure(result) ? UploadNotificationNames::kUploadFail : UploadNotificationNames::kUploadSuccess;
}
