/*
 * Converts an error between its three fields and a dictionary keyed "domain", "code" and
 * "localizedDescription", and back.
 */
#include "ArdoError.h"

namespace {
const QString kDomainKey = QStringLiteral("domain");
const QString kCodeKey = QStringLiteral("code");
const QString kDescriptionKey = QStringLiteral("localizedDescription");
} // namespace

const QString ArdoError::kArdoDomain = QStringLiteral("ArdoDomain");
const QString ArdoError::kNetworkDomain = QStringLiteral("QNetworkReplyErrorDomain");

ArdoError::ArdoError(const QString &domain, int code, const QString &description)
    : fDomain(domain)
    , fCode(code)
    , fDescription(description)
{
}

ArdoError ArdoError::ardo(const QString &description)
{
    return ArdoError(kArdoDomain, kArdoErrorCode, description);
}

QVariant ArdoError::toVariant() const
{
    return QVariantMap{{kDomainKey, fDomain}, {kCodeKey, fCode}, {kDescriptionKey, fDescription}};
}

ArdoError ArdoError::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // Only the domain key decides: a map without it is a null error, while a missing code reads as
    // 0 and a missing description as empty. A domain stored as an empty string also yields a null
    // error, since isNull tests the domain.
    if (!map.contains(kDomainKey))
        return ArdoError();
    return ArdoError(map.value(kDomainKey).toString(), map.value(kCodeKey).toInt(),
                     map.value(kDescriptionKey).toString());
}
