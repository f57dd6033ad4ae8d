/*
 * Finds the first character of a trimmed file name that is outside the accepted set, and walks the
 * name by code point so that a valid surrogate pair is tested and returned as one character.
 */
#include "FileNameRule.h"

#include <QChar>
#include <QStringView>

QString FileNameRule::firstBadCharacter(QStringView fileName)
{
    const QStringView trimmed = fileName.trimmed();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        char32_t ucs4 = trimmed.at(i).unicode();
        qsizetype width = 1;
        // Only a high surrogate followed by a low one is combined into one code point. A lone
        // surrogate is tested as it stands, and its category is not in the accepted list, so it is
        // returned as the bad character.
        if (QChar::isHighSurrogate(ucs4) && i + 1 < trimmed.size() && trimmed.at(i + 1).isLowSurrogate()) {
            ucs4 = QChar::surrogateToUcs4(trimmed.at(i), trimmed.at(i + 1));
            width = 2;
        }
        if (!isAcceptedCharacter(ucs4))
            return trimmed.mid(i, width).toString();
        // This skips the low surrogate already consumed. When width is 1 it leaves i unchanged.
        i += width - 1;
    }
    return QString();
}

bool FileNameRule::isAcceptedCharacter(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        break;
    }
    // Letters, marks and digits pass whatever their script. Outside those categories, only these
    // six characters pass.
    return ucs4 == U'-' || ucs4 == U'_' || ucs4 == U' ' || ucs4 == U'@' || ucs4 == U'.' || ucs4 == U'%';
}
