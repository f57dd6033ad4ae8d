#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

// The one bridge between property lists (XML or binary, through libplist) and
// QVariant. Mapping: dict <-> QVariantMap, array <-> QVariantList,
// string <-> QString, integer <-> qint64, real <-> double, boolean <-> bool,
// date <-> QDateTime (UTC), data <-> QByteArray.
//
// Bytes reach libplist only once PlistInputCheck has passed them: a string
// holding a NUL character or containers nested deeper than
// PlistInputCheck::kMaxNesting make a list unreadable. Nothing is written
// that could not be read back the same way.
class PlistConverter
{
public:
    // Parses XML or binary property-list bytes. Nothing on any failure;
    // *problem (when given) then says why, as "it holds a NUL character".
    static std::optional<QVariant> fromData(const QByteArray &bytes, QString *problem = nullptr);
    // Parses and requires a dictionary at the top.
    static std::optional<QVariantMap> dictionaryFromData(const QByteArray &bytes, QString *problem = nullptr);
    // Reads a whole file; nothing when it is missing, unreadable or not a plist.
    static std::optional<QVariant> fromFile(const QString &path, QString *problem = nullptr);
    static std::optional<QVariantMap> dictionaryFromFile(const QString &path, QString *problem = nullptr);

    // Serialises; an empty array on a value that has no property-list form
    // (also a string holding a NUL character, or nesting too deep to read).
    static QByteArray toXml(const QVariant &value);
    static QByteArray toBinary(const QVariant &value);

    // Writes XML atomically (a temporary file renamed over the target),
    // readable and writable by its owner only: the preference file and the
    // exported settings hold passwords.
    static bool writeXmlFile(const QVariant &value, const QString &path);

    // True when the value (recursively) has a property-list form.
    static bool isPropertyList(const QVariant &value);
};
