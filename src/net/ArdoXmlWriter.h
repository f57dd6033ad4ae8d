#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Writes a nested dictionary as the small XML document that the sister
// site's upload service reads: a declaration line, then the root element
// "data" holding the dictionary, one element per line, indented with tabs.
// Dictionaries become elements holding their entries; lists become elements
// holding one element per entry, named by the lookup table (key of the list
// -> element name) or item0, item1, ... ; text becomes an element holding
// the text. Other values (numbers, dates, raw data) and empty lists are left
// out. Text is escaped so that the document stays well-formed whatever a
// value holds. Dictionaries and lists that would nest deeper than kMaxDepth
// elements are left out too.
class ArdoXmlWriter
{
public:
    static constexpr int kMaxDepth = 128;

    ArdoXmlWriter();

    void setMLookupArrayName(const QVariantMap &lookup) { mLookupArrayName = lookup; }
    QVariantMap lookupArrayName() const { return mLookupArrayName; }

    // Starts the output afresh with the declaration line and writes the
    // root element "data" holding dictionary. Always YES.
    bool doStartConversion(const QVariantMap &dictionary);
    QString mString() const { return fString; }

    // Text of a value, escaped for an element's content.
    static QString escapedText(const QString &text);

private:
    void processEachObject(const QVariant &value, const QString &key);
    void convertDictionaryToXml(const QVariantMap &dictionary, const QString &key);
    void convertArrayToXml(const QVariantList &list, const QString &key);
    void putTabsWithIndexCount(int count);

    QString fString;
    int _indentCount = 0;
    QVariantMap mLookupArrayName;
};
