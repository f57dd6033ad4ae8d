#pragma once

#include <QString>
#include <QStringList>

// Runs a script shipped in the bundle's resources (the launch-agent scripts)
// with an argument list, never through a shell command line, waits for it
// within a time limit and logs what it said.
class BundleScript
{
public:
    struct Result {
        bool found = false;     // the bundle holds the script
        bool finished = false;  // it ended within the time limit
        int exitCode = -1;
        QString output;         // standard output and error together
        // What the caller is told: NO when the script was not found or its
        // output says "not connected" (ignoring case), else YES.
        bool answer = false;
    };

    // name: "loadlaunchagent.sh" and the like; looked up in the bundle's
    // resources. The script runs under /bin/sh, so an installation that
    // lost the execute bit still works.
    static Result runShellScript(const QString &name, const QStringList &arguments, int timeoutMs = 30000);

    // The script's path in the bundle, or an empty string.
    static QString pathOf(const QString &name);
};
