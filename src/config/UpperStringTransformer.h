#pragma once

#include <QVariant>

// Shows a value in upper case (codes are case-insensitive on the services,
// but operators compare them with printed upper-case lists). One-way.
class UpperStringTransformer
{
public:
    static constexpr const char *kName = "UpperStringTransformer";

    static bool allowsReverseTransformation() { return false; }
    // Nothing (an invalid QVariant) for an empty string.
    QVariant transformedValue(const QVariant &value) const;
};
