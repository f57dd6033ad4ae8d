#pragma once

#include <QString>
#include <QStringView>

// Which file names the services accept: after trimming white space and line
// ends, only letters, marks and digits of any script and the characters
// "-_ @.%".
class FileNameRule
{
public:
    // The first character that is not accepted, or a null string when the
    // whole name is acceptable. A character outside the Basic Multilingual
    // Plane is answered whole (both halves of its surrogate pair).
    static QString firstBadCharacter(QStringView fileName);
    static bool isAcceptedCharacter(char32_t ucs4);
};
