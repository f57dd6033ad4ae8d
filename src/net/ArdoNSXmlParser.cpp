/*
 * Folds a service's XML reply into nested QVariant maps and lists. parse feeds each token to
 * handleToken, which refuses DTDs, HTML and over-deep nesting and gathers text. Elements named in
 * the dictionary and array sets become containers, built in curNode while their parents wait on
 * mStack. Every other element is a leaf whose text goes into the enclosing container, and note
 * caps both the number and length of log lines.
 */
#include "ArdoNSXmlParser.h"

#include "platform/Log.h"
#include "platform/LogMask.h"

#include <QXmlStreamReader>

namespace {
const char kClass[] = "ArdoNSXmlParser";

QString nestingRefusal()
{
    return QStringLiteral("The reply nests its elements deeper than %1 levels").arg(ArdoNSXmlParser::kMaxDepth);
}

QString htmlRefusal()
{
    return QStringLiteral("Parsing aborted: the reply is an HTML page, and this parser is not designed for HTML documents");
}
} // namespace

ArdoNSXmlParser::ArdoNSXmlParser(const QByteArray &data)
    : fData(data)
    , itemNeedsArray{QStringLiteral("ids"), QStringLiteral("groupcodes")}
    , fItemNeedsDictionary{QStringLiteral("image"), QStringLiteral("response"), QStringLiteral("subdictionary"),
                           QStringLiteral("subdictionary2"), QStringLiteral("key"), QStringLiteral("result"),
                           QStringLiteral("digitaldownload")}
    , itemNeedsSpecialCare{QStringLiteral("image")}
    , fRootKey(QStringLiteral("response"))
{
    // A root node that the outermost container is folded into when it ends; without it the first
    // finished container would have no parent and be dropped.
    mStack.push_back(Node{});
}

QString ArdoNSXmlParser::notEnoughDataMessage()
{
    return QStringLiteral("Not enough data returned for message/status response pair...");
}

void ArdoNSXmlParser::verbose(const QString &text)
{
    if (fDoVerbose)
        note(nullptr, text);
}

void ArdoNSXmlParser::note(const char *operation, const QString &text)
{
    ++fLogLines;
    // The first kMaxLogLines calls are logged, the next call logs a single notice instead, and
    // later calls are only counted.
    if (fLogLines > kMaxLogLines + 1)
        return;
    if (fLogLines == kMaxLogLines + 1) {
        Log::inside(kClass, "parse", QStringLiteral("the rest of this reply's %1 lines are left out of the log")
                                         .arg(fDoVerbose ? QStringLiteral("parse") : QStringLiteral("notice")));
        return;
    }
    // Longer text is cut: text 30 characters over kMaxLoggedResult shows its first
    // kMaxLoggedResult characters and "(30 more characters not logged)".
    const QString shown = text.size() <= kMaxLoggedResult
                              ? text
                              : text.left(kMaxLoggedResult)
                                    + QStringLiteral("... (%1 more characters not logged)").arg(text.size() - kMaxLoggedResult);
    if (operation)
        Log::inside(kClass, operation, shown);
    else
        Log::line(QStringLiteral("%1 => %2").arg(QLatin1String(kClass), shown));
}

bool ArdoNSXmlParser::parse()
{
    if (fData.size() > kMaxReplySize) {
        fParserError = QStringLiteral("The reply of %1 bytes is larger than the %2 bytes a service reply may have")
                           .arg(fData.size())
                           .arg(kMaxReplySize);
        Log::inside(kClass, "parse", *fParserError);
        return false;
    }
    QXmlStreamReader reader(fData);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
        // Every false return from handleToken follows raiseError, so breaking here always leads
        // into the error branch below.
        if (!handleToken(reader))
            break;
    }
    if (reader.hasError()) {
        mCurrentStringValue.reset();
        fParserError = QStringLiteral("%1 (line %2, column %3)")
                           .arg(reader.errorString())
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber());
        Log::inside(kClass, "parse", QStringLiteral("parse error: %1").arg(*fParserError));
        return false;
    }
    // Once the outermost container has ended, curNode holds the root node; the root key is then
    // matched case-sensitively against element names as written.
    fResult = curNode ? curNode->toVariant() : QVariant();
    if (!fRootKey.isEmpty() && fResult.toMap().contains(fRootKey))
        fResult = fResult.toMap().value(fRootKey);
    if (fDoVerbose) {
        fLogLines = 0; // the result is always shown
        verbose(QStringLiteral("result: %1").arg(LogMask::describe(fResult)));
    }
    return true;
}

bool ArdoNSXmlParser::handleToken(QXmlStreamReader &reader)
{
    // Any token other than text ends a text run, so the pieces gathered since the last tag are
    // joined before the tag is handled.
    if (reader.tokenType() != QXmlStreamReader::Characters)
        flushCharacters();
    switch (reader.tokenType()) {
    case QXmlStreamReader::DTD:
        // Any document type declaration is refused; one naming html also gets the HTML message
        // logged.
        if (reader.dtdName().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0) {
            Log::inside(kClass, "parse", htmlRefusal());
            reader.raiseError(htmlRefusal());
        } else {
            reader.raiseError(QStringLiteral("A service reply may not carry a document type declaration"));
        }
        return false;
    case QXmlStreamReader::StartElement:
        // The folded result is a value nested as deep as the reply; every
        // later walk over it (logging, copying, freeing) follows that depth.
        if (++fDepth > kMaxDepth) {
            Log::inside(kClass, "parse", nestingRefusal());
            reader.raiseError(nestingRefusal());
            return false;
        }
        return didStartElement(reader);
    case QXmlStreamReader::EndElement:
        --fDepth;
        didEndElement(reader.qualifiedName().toString());
        return true;
    case QXmlStreamReader::Characters:
        fCharacterRun += reader.text();
        return true;
    case QXmlStreamReader::Comment:
        note("parse", QStringLiteral("comment ignored: %1").arg(reader.text()));
        return true;
    default:
        return true;
    }
}

void ArdoNSXmlParser::flushCharacters()
{
    // The reader may deliver one text in several pieces (around a CDATA
    // section, for instance); the pieces between two tags are one text.
    const QString text = fCharacterRun.trimmed();
    fCharacterRun.clear();
    // Blank text leaves the last non-blank text in place; the next element to end takes it,
    // whichever element it appeared in.
    if (text.isEmpty())
        return;
    mCurrentStringValue = text;
    verbose(QStringLiteral("characters [%1]").arg(text));
}

bool ArdoNSXmlParser::didStartElement(QXmlStreamReader &reader)
{
    const QString name = reader.qualifiedName().toString();
    const QString lower = name.toLower();
    verbose(QStringLiteral("start element [%1]").arg(name));
    if (lower == QLatin1String("html")) {
        Log::inside(kClass, "parse", htmlRefusal());
        reader.raiseError(htmlRefusal());
        return false;
    }
    std::optional<Node> node;
    // Names are matched in lower case, but keys keep element and attribute names as written.
    // Attributes of a dictionary element become its first string entries; attributes of other
    // elements are not kept.
    if (fItemNeedsDictionary.contains(lower)) {
        node = Node{};
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            node->map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    } else if (itemNeedsArray.contains(lower)) {
        node = Node{};
        node->isList = true;
    }
    if (!node)
        return true; // a leaf
    // The parent is copied onto mStack and taken back, with its contents so far, when this
    // container ends.
    if (curNode)
        mStack.push_back(*curNode);
    curNode = node;
    return true;
}

void ArdoNSXmlParser::didEndElement(const QString &name)
{
    const QString lower = name.toLower();
    std::optional<QString> text = mCurrentStringValue;
    // Cleared here so that one text goes to one element only; an empty leaf adds no entry.
    mCurrentStringValue.reset();
    verbose(QStringLiteral("end element [%1]").arg(name));
    if (fItemNeedsDictionary.contains(lower) || itemNeedsArray.contains(lower)) {
        if (!curNode)
            return;
        if (text) {
            note("didEndElement",
                 QStringLiteral("container [%1] holds loose text [%2]; kept under \"value\"").arg(name, *text));
            addValue(*curNode, QStringLiteral("value"), *text);
        }
        const Node finished = *curNode;
        // With no parent left the finished container is dropped and curNode emptied, so later text
        // outside containers is not kept.
        if (mStack.empty()) {
            note("didEndElement", QStringLiteral("no parent for [%1]; dropped").arg(name));
            curNode.reset();
            return;
        }
        curNode = mStack.back();
        mStack.pop_back();
        addFinishedNode(finished, name);
        return;
    }
    if (text && curNode)
        addValue(*curNode, name, *text);
}

void ArdoNSXmlParser::addValue(Node &container, const QString &name, const QVariant &value)
{
    // In a list the element name is not kept; in a map a repeated name replaces the earlier value.
    if (container.isList)
        container.list.append(value);
    else
        container.map.insert(name, value);
}

void ArdoNSXmlParser::addFinishedNode(const Node &node, const QString &name)
{
    Node &parent = *curNode;
    if (parent.isList) {
        parent.list.append(node.toVariant());
        return;
    }
    // Only elements in itemNeedsSpecialCare, here "image", gather repeats into a list: three image
    // elements give a list of three dictionaries, while three repeats of any other container keep
    // only the last.
    if (!itemNeedsSpecialCare.contains(name.toLower())) {
        parent.map.insert(name, node.toVariant());
        return;
    }
    auto existing = parent.map.find(name);
    if (existing == parent.map.end()) {
        parent.map.insert(name, QVariantList{node.toVariant()});
    } else if (existing->typeId() == QMetaType::QVariantList) {
        // Appended in place: a copy of the list per element would make a
        // reply of many thousand elements take seconds.
        static_cast<QVariantList *>(existing->data())->append(node.toVariant());
    } else {
        note("didEndElement", QStringLiteral("[%1] already holds something other than a list; element dropped").arg(name));
    }
}

ArdoNSXmlParser::StatusPair ArdoNSXmlParser::uploadStatusPair(const QVariantMap &result)
{
    QVariantMap reply = result;
    // The status is looked for under a "response" map, else a "result" map, else in the given map
    // itself.
    if (result.contains(QStringLiteral("response")))
        reply = result.value(QStringLiteral("response")).toMap();
    else if (result.contains(QStringLiteral("result")))
        reply = result.value(QStringLiteral("result")).toMap();
    const QVariant status = reply.value(QStringLiteral("status"));
    QVariant message = reply.value(QStringLiteral("message"));
    // "msg" is read only when "message" is absent; without both a status and a message the pair is
    // FAIL with notEnoughDataMessage.
    if (!message.isValid())
        message = reply.value(QStringLiteral("msg"));
    if (!status.isValid() || !message.isValid())
        return {QStringLiteral("FAIL"), notEnoughDataMessage()};
    return {status.toString(), message.toString()};
}
