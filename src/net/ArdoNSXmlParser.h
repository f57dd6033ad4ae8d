#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

class QXmlStreamReader;

// Folds a service's small XML reply into nested dictionaries and lists.
// Only container elements make structure: names in itemNeedsDictionary open
// a dictionary (filled with the element's attributes), names in
// itemNeedsArray open a list; every other element is a leaf whose trimmed
// text is stored in the enclosing container under the leaf's name (or
// appended to a list). Repeated "image" elements are gathered into a list.
// Names are matched in lower case but stored as written.
//
// Replies are small: anything over kMaxReplySize is refused unread, an HTML
// page is refused at its first element, document type declarations are
// refused, so no entity of any kind is expanded, and elements nested deeper
// than kMaxDepth fail the parse.
class ArdoNSXmlParser
{
public:
    static constexpr qint64 kMaxReplySize = 4 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;
    // What one parse writes to the log is bounded: a reply of many thousand
    // elements must neither fill the log nor hold up the main thread.
    static constexpr int kMaxLogLines = 200;
    static constexpr int kMaxLoggedResult = 4000; // characters

    explicit ArdoNSXmlParser(const QByteArray &data); // initWithData

    void setRootKey(const QString &rootKey) { fRootKey = rootKey; }
    QSet<QString> &itemNeedsDictionary() { return fItemNeedsDictionary; }
    // Names (lower case) whose repeated elements are gathered into a list
    // under their parent instead of replacing one another ("image").
    QSet<QString> &repeatedItemsGathered() { return itemNeedsSpecialCare; }
    void setDoVerbose(bool verbose) { fDoVerbose = verbose; }

    // YES when the whole document was read.
    bool parse();
    // The error's description after a failed parse; nothing on success.
    std::optional<QString> parserError() const { return fParserError; }
    // The folded result (the root key's entry when there is one).
    QVariant result() const { return fResult; }
    QVariantMap mDictionary() const { return fResult.toMap(); }

    // The status and message of an upload reply read from a parse result:
    // from its "response" entry, else its "result" entry, else itself; the
    // message is "message", else "msg". Either missing makes the reply a
    // failure ("FAIL" with the message saying so).
    struct StatusPair {
        QString status;
        QString message;
    };
    static StatusPair uploadStatusPair(const QVariantMap &result);
    static QString notEnoughDataMessage();

private:
    struct Node {
        bool isList = false;
        QVariantMap map;
        QVariantList list;
        QVariant toVariant() const { return isList ? QVariant(list) : QVariant(map); }
    };

    bool handleToken(QXmlStreamReader &reader);
    bool didStartElement(QXmlStreamReader &reader);
    void didEndElement(const QString &name);
    void flushCharacters();
    void addValue(Node &container, const QString &name, const QVariant &value);
    void addFinishedNode(const Node &node, const QString &name);
    void verbose(const QString &text);
    // A log line of this parse, within its budget of kMaxLogLines.
    void note(const char *operation, const QString &text);

    QByteArray fData;
    int fLogLines = 0;
    std::vector<Node> mStack;
    std::optional<Node> curNode;
    std::optional<QString> mCurrentStringValue;
    QString fCharacterRun;
    QSet<QString> itemNeedsArray;
    QSet<QString> fItemNeedsDictionary;
    QSet<QString> itemNeedsSpecialCare;
    QString fRootKey;
    bool fDoVerbose = false;
    int fDepth = 0;
    QVariant fResult;
    std::optional<QString> fParserError;
};
