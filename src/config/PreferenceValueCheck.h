#pragma once

#include <QString>
#include <QVariant>

// Whether a value read from a settings file fits its key. The key's type is
// the type of its registered default: a folder is text, a switch is a
// boolean, a wait or a count is a number. Numbers must be finite, and not
// below zero where the default is not (every wait, time-out, interval, count
// and tag of the settings is zero or more).
class PreferenceValueCheck
{
public:
    PreferenceValueCheck() = delete;

    // Empty when the value fits; otherwise why not, in words for the
    // operator. A key without a registered default only has its numbers
    // checked for being finite.
    static QString problem(const QVariant &value, const QVariant &registeredDefault);
};
