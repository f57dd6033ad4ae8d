#pragma once

#include <QString>

// The program the operator starts. `ardo-veridevuzare` is a small front
// that runs `ctl` itself and hands every other command line to the station
// program (`ardo-veridevuzare-station`, beside it in the build tree, under
// libexec/ardo-veridevuzare/ when installed) by exec. Whatever starts the
// program again (a relaunch, the crash agent's unit, start at login) and
// whatever looks beside the program (the bundle) names the front, so that
// every later start goes through it as the operator's did.
class FrontProgram
{
public:
    // The front's path; this program's own when no front lies where the
    // station program expects it (a test program, say).
    static QString filePath();
    // The folder of filePath().
    static QString dirPath();
    // The front that belongs to a station program in programDir (beside
    // it, or in the installed layout's bin folder), or an empty string.
    static QString forProgramIn(const QString &programDir);
};
