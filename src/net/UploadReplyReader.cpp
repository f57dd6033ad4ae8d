/*
 * Turns the raw body of an upload reply into the status and message that UploadOutcome later
 * judges. interpret filters the reply first. A missing body leaves the result unchanged. An
 * oversized body, or a non-XML body without a "<response" marker, becomes "FAIL". Only what passes
 * these checks reaches the XML parser. Every path that records a verdict sets the status and
 * message together through setStatus.
 */
#include "UploadReplyReader.h"

#include "ArdoNSXmlParser.h"
#include "UploadItemInfoKeys.h"
#include "platform/Log.h"

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "UploadReplyReader";

void setStatus(QVariantMap &result, const QString &status, const QString &message)
{
    result[Key::kHttpOurCustomStatus] = status;
    result[Key::kHttpOurCustomMessage] = message;
}

void parseReply(QVariantMap &result, const QByteArray &reply)
{
    ArdoNSXmlParser parser(reply);
    parser.setRootKey(QStringLiteral("key"));
    parser.itemNeedsDictionary().insert(QStringLiteral("key"));
    parser.setDoVerbose(true);
    // A parse error becomes a FAIL whose message is the parser's error text, or empty when the
    // parser gives none.
    if (!parser.parse()) {
        setStatus(result, QStringLiteral("FAIL"), parser.parserError().value_or(QString()));
        return;
    }
    // The status and message taken from the parsed dictionary are stored as they come, and
    // UploadOutcome interprets them later.
    const ArdoNSXmlParser::StatusPair pair = ArdoNSXmlParser::uploadStatusPair(parser.mDictionary());
    setStatus(result, pair.status, pair.message);
}
} // namespace

QString UploadReplyReader::headerValue(const QVariantMap &headers, const QString &name)
{
    // The first match in the map's key order wins. No match gives a null string, which interpret
    // treats as no content type.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return QString();
}

QString UploadReplyReader::tooLargeMessage(qint64 limit)
{
    return QStringLiteral("The service's reply is larger than the %1 bytes a reply may have; it was not read").arg(limit);
}

void UploadReplyReader::interpret(QVariantMap &result, const std::optional<QByteArray> &reply)
{
    if (!reply) {
        Log::inside(kClass, "interpret", QStringLiteral("no reply data at all"));
        // Leaving the result untouched means UploadOutcome judges the exchange by its error keys
        // and HTTP status alone.
        return;
    }
    // The size is checked before any decoding, so an oversized reply is never converted to text or
    // parsed.
    if (reply->size() > ArdoNSXmlParser::kMaxReplySize) {
        setStatus(result, QStringLiteral("FAIL"), tooLargeMessage(ArdoNSXmlParser::kMaxReplySize));
        return;
    }
    const QString contentType = headerValue(result.value(Key::kHttpAllHeaderFields).toMap(), QStringLiteral("Content-Type"));
    // Only the prefix is compared, so "text/xml; charset=utf-8" passes. A missing header also goes
    // straight to the parser.
    if (!contentType.isNull() && !contentType.startsWith(QLatin1String("text/xml"))) {
        const QString text = QString::fromUtf8(*reply);
        if (!text.contains(QLatin1String("<response"), Qt::CaseInsensitive)) {
            Log::inside(kClass, "interpret",
                        QStringLiteral("reply of content type [%1] is not a service reply").arg(contentType));
            setStatus(result, QStringLiteral("FAIL"), text);
            return;
        }
    }
    parseReply(result, *reply);
}
