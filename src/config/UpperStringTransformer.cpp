/*
 * Upper-cases a value for display. A missing value gives kSiteUnknown and an empty string gives an
 * invalid QVariant.
 */
#include "UpperStringTransformer.h"

#include "LoginNameToFtpNameTransformer.h"

QVariant UpperStringTransformer::transformedValue(const QVariant &value) const
{
    if (LoginNameToFtpNameTransformer::isNothing(value))
        return QString::fromLatin1(LoginNameToFtpNameTransformer::kSiteUnknown);
    const QString text = value.toString();
    if (text.isEmpty())
        return QVariant();
    return text.toUpper();
}
