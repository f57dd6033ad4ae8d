/*
 * Finds the station program relative to this program's own location and replaces the current
 * process with it. frontDir reads the executable's path from /proc/self/exe, candidates turns its
 * folder into the places to try, and exec checks them in order. It starts the first that exists if
 * it is a regular executable file, or reports on the standard error with a shell-like status.
 */
#include "StationProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char *kPrefix = "ardo-veridevuzare: ";

int say(int status, const std::string &text)
{
    std::fprintf(stderr, "%s%s\n", kPrefix, text.c_str());
    return status;
}
} // namespace

std::vector<std::string> StationProgram::candidates(const std::string &frontDir)
{
    // frontDir is canonical; the installed layout's relative path climbs
    // out of it first ("../libexec/..."): resolved here so that a message
    // names a plain path.
    std::string dir = frontDir;
    std::string relative = ARDO_STATION_FROM_FRONT;
    // Each leading "../" drops one folder from dir: with "/opt/x/bin" and "../libexec/y", dir
    // becomes "/opt/x" and the second candidate lies in "/opt/x/libexec/y/". This stops once dir
    // holds no "/".
    while (relative.rfind("../", 0) == 0 && dir.find('/') != std::string::npos) {
        dir.erase(dir.rfind('/'));
        relative.erase(0, 3);
    }
    return {frontDir + "/" ARDO_STATION_NAME, dir + "/" + relative + "/" ARDO_STATION_NAME};
}

std::string StationProgram::frontDir()
{
    std::string path(4096, '\0');
    // readlink writes no terminating NUL, and a result that fills the whole buffer may be cut
    // short, so it counts as unknown.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || size_t(length) >= path.size())
        return std::string();
    path.resize(size_t(length));
    return path.substr(0, path.rfind('/'));
}

int StationProgram::exec(char *argv[])
{
    const std::string dir = frontDir();
    if (dir.empty())
        return say(kMissing, std::string("cannot tell where this program lies (/proc/self/exe: ") + std::strerror(errno)
                                 + "), so the station program " ARDO_STATION_NAME " cannot be found");
    const std::vector<std::string> paths = candidates(dir);
    for (const std::string &path : paths) {
        struct stat info {};
        // A candidate that does not exist is passed over; one that exists but cannot run ends the
        // search, and later candidates are not tried.
        if (::stat(path.c_str(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
            return say(kNotRunnable, "the station program [" + path + "] is not an executable file; reinstall the program");
        ::execv(path.c_str(), argv);
        // execv returns only on failure, with errno set.
        return say(kNotRunnable, "the station program [" + path + "] cannot be started: " + std::strerror(errno));
    }
    std::string looked;
    for (const std::string &path : paths)
        looked += (looked.empty() ? "[" : " and [") + path + "]";
    return say(kMissing, "the station program " ARDO_STATION_NAME " is missing (looked for " + looked
                             + "); only 'ardo-veridevuzare ctl' works without it; reinstall the program");
}
