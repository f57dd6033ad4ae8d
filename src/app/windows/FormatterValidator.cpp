/*
 * Runs each edit through the formatter, and takes the formatter's replacement text when it offers
 * one.
 */
#include "FormatterValidator.h"

QValidator::State FormatterValidator::validate(QString &input, int &pos) const
{
    QString replacement;
    if (fFormatter.isPartialStringValid(input, &replacement))
        return Acceptable;
    if (replacement.isNull())
        return Invalid;
    input = replacement;
    // The replacement may be shorter than the typed text, so the cursor is clamped to its end.
    pos = qMin(pos, int(input.size()));
    return Acceptable;
}

void FormatterValidator::fixup(QString &input) const
{
    input = input.left(fFormatter.maximumLength()).toUpper();
}
