#pragma once

#include <QByteArray>
#include <QString>

// Looks at property-list bytes before libplist does, for the two kinds of
// input that stop the process inside it: a string holding a NUL character
// (libplist's string accessors assert that a string's length is its C
// length), and containers nested deep enough to overflow the stack (libplist
// parses binary lists, frees and writes every list by recursion, and so do
// our own conversions). Such input is unreadable; nothing else is judged
// here, libplist still decides what is a property list.
class PlistInputCheck
{
public:
    // Dictionaries and arrays may nest this many levels, the outermost
    // container counting as one. Settings and picture metadata use a handful.
    static constexpr int kMaxNesting = 64;

    PlistInputCheck() = delete;

    // Empty when the bytes may be handed to libplist; otherwise why not.
    static QString problem(const QByteArray &bytes);

    static QString nulCharacterProblem();
    static QString nestingProblem();

private:
    static QString xmlProblem(const QByteArray &bytes);
    static QString binaryProblem(const QByteArray &bytes);
};
