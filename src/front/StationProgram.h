#pragma once

#include <string>
#include <vector>

// The station program behind the front: found relative to the front's own
// file (beside it in the build tree, in libexec/ardo-veridevuzare/ when
// installed) and started in place of the front by exec, with the same
// process and the same arguments. Plain POSIX: the front hands over before
// anything of Qt is set up.
class StationProgram
{
public:
    // Exit statuses when the station program cannot be started (those of a
    // shell for a command it cannot find or cannot run).
    static constexpr int kMissing = 127;
    static constexpr int kNotRunnable = 126;

    // Where the station program of a front in frontDir may lie, in the
    // order they are tried.
    static std::vector<std::string> candidates(const std::string &frontDir);

    // Replaces this process with the station program, argv unchanged.
    // Returns only when that is impossible, having said why on the standard
    // error: kMissing or kNotRunnable.
    static int exec(char *argv[]);

private:
    static std::string frontDir();
};
