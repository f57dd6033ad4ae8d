#pragma once

#include <QVariant>

// Shows a value in square brackets, so leading and trailing blanks that would
// make a login fail become visible. One-way.
class ShowSpacesTransformer
{
public:
    static constexpr const char *kName = "ShowSpacesTransformer";

    static bool allowsReverseTransformation() { return false; }
    QVariant transformedValue(const QVariant &value) const;
};
