#pragma once

#include <QStringList>

#include <functional>
#include <vector>

// The command line of ardo-veridevuzare: global options (--help, --version)
// and one subcommand per operator task. Each subcommand lives in its own
// class and is listed once in CommandLine.cpp.
class CommandLine
{
public:
    struct Subcommand {
        const char *name;
        const char *synopsis;
        const char *summary;
        std::function<int(const QStringList &args)> run; // args after the name
    };

    static const std::vector<Subcommand> &subcommands();

    // Runs the program for argv (argv[0] included); answers the exit status.
    // Without a subcommand it answers -1: the caller starts the application.
    static int run(const QStringList &arguments);

    static QString usage();
};
