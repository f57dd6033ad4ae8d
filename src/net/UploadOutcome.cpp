/*
 * Decides whether a finished upload exchange failed, picks the notification that reports it, and
 * reads how long to wait before retrying a temporary refusal. isFailure checks in order: any error
 * key, then the service status and message that UploadReplyReader wrote, then the HTTP status
 * code. notificationFor only maps that verdict to a name. retryAfterSeconds finds Retry-After
 * through UploadReplyReader::headerValue, so the header name matches in any case.
 */
#include "UploadOutcome.h"

#include "UploadItemInfoKeys.h"
#include "UploadNotificationNames.h"
#include "UploadReplyReader.h"

namespace Key = UploadItemInfoKeys;

namespace {
bool equalsIgnoringCase(const QString &a, const char *b)
{
    // The comparison ignores case, so "fail", "Fail" and "FAIL" all match.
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
    // The key's presence alone decides, so an error key with an empty value still makes a failure.
    if (result.contains(Key::kHttpError) || result.contains(Key::kHttpOurCustomError))
        return true;
    if (statusIsFailure(result))
        return true;
    // A missing status code is not a failure, but any present code other than exactly 200 is. For
    // example, 201 fails.
    return result.contains(Key::kHttpStatusCode) && result.value(Key::kHttpStatusCode).toInt() != 200;
}

QLatin1String UploadOutcome::notificationFor(const QVariantMap &result)
{
    return isFailure(result) ? UploadNotificationNames::kUploadFail : UploadNotificationNames::kUploadSuccess;
}

bool UploadOutcome::isTemporaryStatus(qint64 httpStatus)
{
    return (httpStatus >= 500 && httpStatus <= 599) || httpStatus == 408 || httpStatus == 429;
}

std::optional<double> UploadOutcome::retryAfterSeconds(const QVariantMap &result, const QDateTime &now)
{
    const QString value =
        UploadReplyReader::headerValue(result.value(Key::kHttpAllHeaderFields).toMap(), QStringLiteral("Retry-After"))
            .trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds >= 0 ? std::optional<double>(double(seconds)) : std::nullopt;
    const QDateTime when = QDateTime::fromString(value, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    // A date 90 seconds after now gives 90.0, and a date before now is clamped to 0.0.
    return qMax(0.0, now.msecsTo(when) / 1000.0);
}
