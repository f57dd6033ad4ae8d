/*
 * Turns the bytes of an order service reply into a DOM document. It refuses, in this order, a
 * reply that is too large, a blank one, one with a document type declaration or nesting that is
 * too deep, and one that is not well-formed, and writes the reason into the caller's error string.
 * Parsing and log lines share the same byte-to-text decoding, so both see the same characters. The
 * streaming check in structureProblem runs before QDomDocument sees the text, so a declaration or
 * deep nesting is refused without building a tree.
 */
#include "OrderReplyDocument.h"

#include "net/ArdoNSXmlParser.h"
#include "platform/MacRomanText.h"

#include <QXmlStreamReader>

QString OrderReplyDocument::text(const QByteArray &bytes)
{
    return MacRomanText::decodeUtf8OrMacRoman(bytes);
}

QString OrderReplyDocument::forLog(const QByteArray &bytes)
{
    // Only the first 8192 bytes are decoded. A reply of 10000 bytes, for example, logs the decoded
    // first 8192 bytes followed by a line saying 10000 bytes in all; a reply of 8192 bytes or
    // fewer is logged whole with no size line.
    constexpr qsizetype kLogged = 8192;
    const QString shown = text(bytes.left(kLogged));
    return bytes.size() > kLogged ? shown + QStringLiteral("\n...(%1 bytes in all)").arg(bytes.size()) : shown;
}

QString OrderReplyDocument::structureProblem(const QString &text)
{
    QXmlStreamReader reader(text);
    // Counts the elements open at the moment. The refusal comes at the opening tag that makes the
    // depth kMaxDepth + 1.
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("the reply holds a document type declaration");
        case QXmlStreamReader::StartElement:
            if (++depth > ArdoNSXmlParser::kMaxDepth)
                return QStringLiteral("the reply nests its elements deeper than %1 levels").arg(ArdoNSXmlParser::kMaxDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // The reader stops at its first error, so text that is not well-formed or ends early is
    // reported here with the place where reading stopped. An empty result means no problem was
    // found.
    if (reader.hasError())
        return QStringLiteral("%1 (line %2, column %3)")
            .arg(reader.errorString()).arg(reader.lineNumber()).arg(reader.columnNumber());
    return QString();
}

std::optional<QDomDocument> OrderReplyDocument::parse(const QByteArray &bytes, QString *error)
{
    // The size is checked on the raw bytes, before trimming or decoding makes copies of an
    // oversized buffer. error must point to a string; it is written on every refusal.
    if (bytes.size() > ArdoNSXmlParser::kMaxReplySize) {
        *error = QStringLiteral("the reply of %1 bytes is larger than a service reply may be").arg(bytes.size());
        return std::nullopt;
    }
    if (bytes.trimmed().isEmpty()) {
        *error = QStringLiteral("the reply is empty");
        return std::nullopt;
    }
    const QString decoded = text(bytes);
    *error = structureProblem(decoded);
    if (!error->isEmpty())
        return std::nullopt;
    QDomDocument document;
    QString message;
    int line = 0, column = 0;
    // Only text that passed the streaming check gets here. A failure is reported in the same
    // "message (line, column)" form as structureProblem uses.
    if (!document.setContent(decoded, &message, &line, &column)) {
        *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return std::nullopt;
    }
    return document;
}

std::optional<QString> OrderReplyDocument::firstChildText(const QDomElement &parent, const QString &name)
{
    const QDomElement child = parent.firstChildElement(name);
    if (child.isNull())
        return std::nullopt;
    return child.text();
}
