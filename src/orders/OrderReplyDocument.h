#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <optional>

// An order service's reply as an XML document. The bytes are read as UTF-8
// when they are valid UTF-8, else as Mac OS Roman (what the services were
// read with before). A reply larger than a service reply may be, one with a
// document type declaration (no entity is ever expanded), one nested deeper
// than ArdoNSXmlParser::kMaxDepth and one that is not well-formed (an HTML
// page usually is not) are refused with the reason.
class OrderReplyDocument
{
public:
    OrderReplyDocument() = delete;

    static QString text(const QByteArray &bytes);
    // The text of a reply for a log line: whole up to a few kilobytes, else
    // its beginning and its size (the copy in the log folder has it all).
    static QString forLog(const QByteArray &bytes);
    static std::optional<QDomDocument> parse(const QByteArray &bytes, QString *error);
    // The text of the first child element of that name; nothing when absent.
    static std::optional<QString> firstChildText(const QDomElement &parent, const QString &name);

private:
    static QString structureProblem(const QString &text);
};
