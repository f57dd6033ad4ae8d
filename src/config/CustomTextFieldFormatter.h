#pragma once

#include <QString>
#include <QVariant>

// Input aid for short upper-case codes: at most maximumLength characters,
// typed lower case shown upper case.
class CustomTextFieldFormatter
{
public:
    static constexpr int kDefaultMaximumLength = 9;

    int maximumLength() const { return fMaximumLength; }
    void setMaximumLength(int length) { fMaximumLength = length; }

    // The object value and the string are the same text.
    QString stringForObjectValue(const QVariant &value) const { return value.toString(); }
    QVariant objectValueForString(const QString &text) const { return text; }

    // Answers true when the edit stands as typed. Otherwise the edit is not
    // taken as typed: when *newString was set (a lower-case edit within the
    // length) the field shows that instead; when not, the edit is refused.
    bool isPartialStringValid(const QString &partial, QString *newString) const;

    // What the field holds after the user turns before into typed.
    QString applyEdit(const QString &before, const QString &typed) const;

private:
    int fMaximumLength = kDefaultMaximumLength;
};
