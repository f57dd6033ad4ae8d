/*
 * String rules for picture names: splitting a path into its last component and its extension,
 * deriving a base ID from the name, and appending a local-time stamp. getBaseIDFromFileName chains
 * the first three steps and logs each search for a separator.
 */
#include "PictureNames.h"

#include "platform/Log.h"

#include <optional>

namespace {
// Strips only spaces and tabs at both ends, unlike QString::trimmed, which also takes newlines and
// other white space.
QString trimBlanksAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The text before the first `separator`, logging as the base-ID rule does;
// nothing when the separator is absent.
std::optional<QString> prefixBefore(const QString &name, QChar separator)
{
    const qsizetype found = name.indexOf(separator);
    if (found < 0) {
        Log::line(QStringLiteral("Did NOT Find '%1' in string...").arg(separator));
        return std::nullopt;
    }
    // Logs the separator's position and its length of one.
    Log::line(QStringLiteral("FoundRange={%1,%2}").arg(found).arg(1));
    return name.left(found);
}
} // namespace

QString PictureNames::lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Trailing slashes are dropped but a lone "/" is kept, which then gives an empty component.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString PictureNames::deletingPathExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // No dot, or a dot that opens the component (".hidden") or ends the path ("photo."), leaves
    // the path unchanged.
    if (dot <= slash + 1 || dot == path.size() - 1)
        return path;
    return path.left(dot);
}

QString PictureNames::getBaseIDFromFileName(const QString &pathOrFileName)
{
    const QString name = trimBlanksAndTabs(deletingPathExtension(lastPathComponent(pathOrFileName)));
    std::optional<QString> baseId = prefixBefore(name, QLatin1Char('_'));
    if (!baseId)
        baseId = prefixBefore(name, QLatin1Char(' '));
    const QString result = baseId.value_or(name);
    Log::line(QStringLiteral("Found BaseID = [%1]").arg(result));
    return result;
}

QString PictureNames::timeStampSuffix(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral(" yyyyMMdd_HHmmss"));
}

QString PictureNames::nameWithTimeStampSuffix(const QString &fileName, const QDateTime &when)
{
    return fileName + timeStampSuffix(when);
}
