/*
 * Turns values and free text into strings a log line may show. Secret names are recognised by
 * isSecretKey, and value, describe, url and text all consult it to put kMask in place of what
 * follows such a name. describe walks maps and lists recursively, counting depth from 1 and
 * stopping past kMaxDepth. text finds query pairs with a regular expression and copies the text
 * around each secret value. The two-argument text masks those pairs first, then replaces each
 * given secret both as written and percent-encoded.
 */
#include "LogMask.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

bool LogMask::isSecretKey(QStringView key)
{
    // Names holding "password" or "passwd" anywhere match, so "smtpPassword" is secret; "code" and
    // "keypw" must match whole, so "zipcode" is not.
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive)
        || key.contains(QLatin1String("passwd"), Qt::CaseInsensitive)
        || key.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("keypw"), Qt::CaseInsensitive) == 0;
}

QString LogMask::value(const QString &key, const QVariant &value)
{
    if (isSecretKey(key))
        return QLatin1String(kMask);
    return describe(value);
}

QString LogMask::describe(const QVariant &value)
{
    return describe(value, 1);
}

QString LogMask::describe(const QVariant &value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        // The top call passes depth 1, so a map 129 levels down prints "{...}" instead of its
        // contents; the limit keeps the recursion from exhausting the stack.
        if (depth > kMaxDepth)
            return QStringLiteral("{...}");
        QStringList entries;
        const QVariantMap map = value.toMap();
        // Keys of nested maps are checked too, so a password three maps down is still masked.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries << it.key() + QStringLiteral(": ")
                           + (isSecretKey(it.key()) ? QLatin1String(kMask) : describe(it.value(), depth + 1));
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth > kMaxDepth)
            return QStringLiteral("[...]");
        QStringList items;
        // A QStringList converts to a list of string variants, so both list kinds take this one
        // path.
        for (const QVariant &item : value.toList())
            items << describe(item, depth + 1);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QByteArray:
        // Only the size is shown, never the bytes.
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    default:
        // Any other type prints as QVariant's string conversion, which is empty for types QVariant
        // cannot convert.
        return value.toString();
    }
}

QString LogMask::url(const QUrl &address)
{
    // Encoded, a value ends at the next "&" or "#" whatever it holds.
    return text(address.toString(QUrl::FullyEncoded));
}

QString LogMask::text(const QString &text)
{
    // A query pair: after "?", "&" or a blank, a name, "=", and the value up
    // to the next separator.
    static const QRegularExpression pair(QStringLiteral("(^|[?&\\s])([^=&?#\\s]+)=([^&#\\s]*)"));
    QString out;
    qsizetype last = 0;
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Pairs under harmless names are left as they are, so "user=ann&password=x" becomes
        // "user=ann&password=********".
        if (!isSecretKey(m.capturedView(2)))
            continue;
        // Copies everything since the previous secret value up to where this value starts, so the
        // name and "=" stay visible; last then skips the value.
        out += QStringView(text).mid(last, m.capturedStart(3) - last);
        out += QLatin1String(kMask);
        last = m.capturedEnd(3);
    }
    // The tail after the last secret value, or the whole text when nothing was masked.
    out += QStringView(text).mid(last);
    return out;
}

QString LogMask::text(const QString &text, const QStringList &secrets)
{
    QString out = LogMask::text(text);
    for (const QString &secret : secrets) {
        // An empty secret names nothing to mask and is skipped.
        if (secret.isEmpty())
            continue;
        // A secret holding characters that encoding changes, such as "a b", which appears in a URL
        // as "a%20b", is caught by the second replace; when encoding leaves it unchanged, that
        // second pass is skipped.
        out.replace(secret, QLatin1String(kMask));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            out.replace(encoded, QLatin1String(kMask));
    }
    return out;
}
