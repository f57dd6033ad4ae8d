/*
 * Decides whether a settings value fits the type of its registered default, giving an
 * operator-facing reason or an empty string. problem picks a rule by the default's type: number,
 * boolean or anything else. The helpers classify the value and accept text that reads as a number
 * or as a switch word.
 */
#include "PreferenceValueCheck.h"

#include <QStringList>

#include <cmath>

namespace {
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isWholeNumber(const QVariant &v)
{
    // Floating types are excluded, so 1.0 stored as a double is not taken as a 0/1 switch.
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

QString typeName(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QStringLiteral("a boolean");
    case QMetaType::QString:
        return QStringLiteral("text");
    case QMetaType::QVariantList:
        return QStringLiteral("a list");
    case QMetaType::QVariantMap:
        return QStringLiteral("a dictionary");
    case QMetaType::QByteArray:
        return QStringLiteral("data");
    case QMetaType::QDateTime:
        return QStringLiteral("a date");
    default:
        return isNumber(v) ? QStringLiteral("a number") : QString::fromLatin1(v.typeName());
    }
}

// The store reads text as a number or a switch too ("30", "YES"), as
// `defaults write` without a type leaves it.
bool isNumberText(const QVariant &v)
{
    bool ok = false;
    if (v.typeId() == QMetaType::QString)
        v.toString().trimmed().toDouble(&ok);
    return ok;
}

bool isSwitchText(const QVariant &v)
{
    static const QStringList words{"yes", "no", "true", "false", "1", "0"};
    return v.typeId() == QMetaType::QString && words.contains(v.toString().trimmed().toLower());
}

QString numberProblem(const QVariant &value, const QVariant &registeredDefault)
{
    // Text is trimmed before conversion, matching the isNumberText test that callers run first.
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble() : value.toDouble();
    if (!std::isfinite(number))
        return QStringLiteral("%1 is not a finite number").arg(value.toString());
    // A negative value is a problem only when the default is zero or more: default 5 rejects -2,
    // default -1 accepts it, and no default accepts it.
    if (number < 0 && registeredDefault.isValid() && registeredDefault.toDouble() >= 0)
        return QStringLiteral("%1 is below zero").arg(value.toString());
    return QString();
}
} // namespace

QString PreferenceValueCheck::problem(const QVariant &value, const QVariant &registeredDefault)
{
    if (!registeredDefault.isValid())
        return isNumber(value) ? numberProblem(value, registeredDefault) : QString();
    if (isNumber(registeredDefault)) {
        // Switches registered as 0 or 1 are written back as booleans by a
        // check box, and the store reads a boolean as 0 or 1.
        if (value.typeId() == QMetaType::Bool)
            return QString();
        if (!isNumber(value) && !isNumberText(value))
            return QStringLiteral("it must be a number, not %1").arg(typeName(value));
        return numberProblem(value, registeredDefault);
    }
    if (registeredDefault.typeId() == QMetaType::Bool) {
        // Older files wrote switches as 0 and 1.
        if (value.typeId() == QMetaType::Bool || isSwitchText(value))
            return QString();
        // Example: an integer 1 passes as a switch, 2 fails, and 1.0 as a double fails.
        if (isWholeNumber(value) && (value.toLongLong() == 0 || value.toLongLong() == 1))
            return QString();
        return QStringLiteral("it must be a boolean, not %1").arg(typeName(value));
    }
    // Any other default needs exactly the same type: a text default given 5 yields "it must be
    // text, not a number".
    if (value.typeId() != registeredDefault.typeId())
        return QStringLiteral("it must be %1, not %2").arg(typeName(registeredDefault), typeName(value));
    return QString();
}
