/*
 * Turns a login value into a bracketed display text, so blanks at either end show.
 */
#include "ShowSpacesTransformer.h"

#include "LoginNameToFtpNameTransformer.h"

QVariant ShowSpacesTransformer::transformedValue(const QVariant &value) const
{
    // A missing value shows kSiteUnknown, an empty string stays empty, and "  bob " becomes "[
    // bob ]".
    if (LoginNameToFtpNameTransformer::isNothing(value))
        return QString::fromLatin1(LoginNameToFtpNameTransformer::kSiteUnknown);
    const QString text = value.toString();
    if (text.isEmpty())
        return QString(QLatin1String(""));
    return QStringLiteral("[%1]").arg(text);
}
