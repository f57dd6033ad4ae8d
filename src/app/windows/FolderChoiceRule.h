#pragma once

#include <QString>

// Whether a folder chosen in the settings may become the source or the
// mirror folder, and if not, why, in words the operator can act on. The scan
// must never see its own mirror: neither folder may hold the other.
class FolderChoiceRule
{
public:
    FolderChoiceRule() = delete;

    // chosen: the folder picked; other: the other role's folder (may be
    // empty). Answers an empty string when the choice is sound.
    static QString refusal(const QString &chosen, const QString &other);
    // The same for a folder that is only read (the hi-res search folders):
    // it must exist and be readable.
    static QString refusalForSearchFolder(const QString &chosen);

    // True when inner is outer or lies below it (after resolving links).
    static bool isSameOrInside(const QString &inner, const QString &outer);
};
