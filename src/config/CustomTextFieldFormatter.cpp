/*
 * Limits a code field's length and upper-cases typed text, offering the replacement through
 * isPartialStringValid().
 */
#include "CustomTextFieldFormatter.h"

bool CustomTextFieldFormatter::isPartialStringValid(const QString &partial, QString *newString) const
{
    if (partial.size() > fMaximumLength)
        return false;
    const QString upper = partial.toUpper();
    if (upper == partial)
        return true;
    // Upper-casing may lengthen a text ("ß" becomes "SS"); the limit still holds.
    if (upper.size() > fMaximumLength)
        return false;
    if (newString)
        *newString = upper;
    return false;
}

QString CustomTextFieldFormatter::applyEdit(const QString &before, const QString &typed) const
{
    QString replacement;
    if (isPartialStringValid(typed, &replacement))
        return typed;
    // With maximum 9: "abc" gives "ABC"; "ABCDEFGHIJ" (10 characters) sets no replacement, so
    // before is kept.
    return replacement.isNull() ? before : replacement;
}
