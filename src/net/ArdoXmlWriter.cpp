#include "ArdoXmlWriter.h"

#include "platform/Log.h"

namespace {
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
const char kRootName[] = "data";

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}
} // namespace

ArdoXmlWriter::ArdoXmlWriter()
    : mLookupArrayName{{QStringLiteral("userdataxx"), QStringLiteral("user")}}
{
}

QString ArdoXmlWriter::escapedText(const QString &text)
{
    // Quotes need no escaping in element content; these three would break
    // the document or be read as markup.
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

bool ArdoXmlWriter::doStartConversion(const QVariantMap &dictionary)
{
    fString = QString::fromLatin1(kDeclaration);
    _indentCount = 0;
    convertDictionaryToXml(dictionary, QString::fromLatin1(kRootName));
    return true;
}

void ArdoXmlWriter::processEachObject(const QVariant &value, const QString &key)
{
    // The indentation goes first; a value that writes no element leaves it
    // in front of the next line, which XML readers ignore.
    putTabsWithIndexCount(_indentCount);
    const bool container = value.typeId() == QMetaType::QVariantMap || isList(value);
    if (container && _indentCount + 1 >= kMaxDepth) {
        // Its elements would nest deeper than any reader needs: a picture's
        // metadata never does, and the writer must not recurse without end.
        Log::line(QStringLiteral("ArdoXmlWriter => [%1] nests deeper than %2 levels; left out").arg(key).arg(kMaxDepth));
        return;
    }
    if (value.typeId() == QMetaType::QString)
        fString += QStringLiteral("<%1>%2</%1>\n").arg(key, escapedText(value.toString()));
    else if (value.typeId() == QMetaType::QVariantMap)
        convertDictionaryToXml(value.toMap(), key);
    else if (isList(value))
        convertArrayToXml(value.toList(), key);
}

void ArdoXmlWriter::convertDictionaryToXml(const QVariantMap &dictionary, const QString &key)
{
    if (key.isEmpty())
        return;
    fString += QStringLiteral("<%1>\n").arg(key);
    ++_indentCount;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        processEachObject(it.value(), it.key());
    --_indentCount;
    putTabsWithIndexCount(_indentCount);
    fString += QStringLiteral("</%1>\n").arg(key);
}

void ArdoXmlWriter::convertArrayToXml(const QVariantList &list, const QString &key)
{
    if (key.isEmpty() || list.isEmpty())
        return;
    const QString elementName = mLookupArrayName.value(key).toString();
    fString += QStringLiteral("<%1>\n").arg(key);
    ++_indentCount;
    for (int i = 0; i < list.size(); ++i)
        processEachObject(list.at(i), elementName.isEmpty() ? QStringLiteral("item%1").arg(i) : elementName);
    --_indentCount;
    putTabsWithIndexCount(_indentCount);
    fString += QStringLiteral("</%1>\n").arg(key);
}

void ArdoXmlWriter::putTabsWithIndexCount(int count)
{
    if (count < 1)
        return;
    fString += QString(count, QLatin1Char('\t'));
}
