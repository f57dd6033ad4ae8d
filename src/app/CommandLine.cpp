/*
 * Dispatches the command line. run looks only at the first argument after argv[0]. Help and
 * version are answered here; a name from the table hands the remaining arguments to that
 * subcommand. No argument, or an unknown one with a leading dash, answers -1 so the application
 * starts; any other word is an unknown command with exit status 2. usage lists the same table, so
 * the help text and the dispatch cannot disagree.
 */
#include "CommandLine.h"

#include "app/CleanupCommand.h"
#include "ctl/CtlCommand.h"
#include "app/DefaultsCommand.h"
#include "app/InspectCommand.h"
#include "app/NextCommand.h"
#include "app/RelaunchCommand.h"
#include "app/OrdersCommand.h"
#include "app/ReportCommand.h"
#include "app/SendCommand.h"
#include "platform/Bundle.h"

#include <QTextStream>

#include <cstdio>

const std::vector<CommandLine::Subcommand> &CommandLine::subcommands()
{
    // Built once on first use; its order is the order usage prints.
    static const std::vector<Subcommand> table = {
        {"defaults", DefaultsCommand::kSynopsis, DefaultsCommand::kSummary,
         [](const QStringList &args) { return DefaultsCommand::run(args); }},
        {"inspect", "inspect FILE...", "show the metadata, dates, base ID and movie of pictures",
         InspectCommand::run},
        {"next", NextCommand::kSynopsis, NextCommand::kSummary, [](const QStringList &args) { return NextCommand::run(args); }},
        {"send", SendCommand::kSynopsis, SendCommand::kSummary, SendCommand::run},
        {"report", ReportCommand::kSynopsis, ReportCommand::kSummary, [](const QStringList &args) { return ReportCommand::run(args); }},
        {"cleanup", CleanupCommand::kSynopsis, CleanupCommand::kSummary, CleanupCommand::run},
        {"relaunch", RelaunchCommand::kSynopsis, RelaunchCommand::kSummary, RelaunchCommand::run},
        {"orders", OrdersCommand::kSynopsis, OrdersCommand::kSummary, OrdersCommand::run},
        {"ctl", CtlCommand::kSynopsis, CtlCommand::kSummary, CtlCommand::run},
    };
    return table;
}

QString CommandLine::usage()
{
    QString text;
    QTextStream out(&text);
    out << "Usage: ardo-veridevuzare [--help] [--version] [COMMAND [ARGS...]]\n\n"
        << "Uploads finished event pictures from the source folder to the photo services.\n\n"
        << "Commands:\n";
    for (const Subcommand &s : subcommands())
        out << "  " << QString::fromUtf8(s.synopsis).leftJustified(44) << ' ' << s.summary << '\n';
    out << "\nRunning:\n"
        << "  (no command) [--start-now] [FOLDER]      the station with its windows\n"
        << "  --headless [--start-now] [--until-idle]  run the upload cycle with no window\n"
        << "                                           (see --headless --help)\n"
        << "\nOptions:\n"
        << "  -h, --help      show this help\n"
        << "  -v, --version   show the version\n";
    return text;
}

int CommandLine::run(const QStringList &arguments)
{
    // Drops argv[0], the program itself.
    const QStringList args = arguments.mid(1);
    QTextStream out(stdout);
    // No argument at all: the caller starts the application.
    if (args.isEmpty())
        return -1;
    const QString first = args.first();
    // "help" without a dash is accepted too.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        out << usage();
        return 0;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        const Bundle &bundle = Bundle::mainBundle();
        out << bundle.name() << ' ' << bundle.shortVersion() << '\n';
        return 0;
    }
    // Names are compared exactly and with case, against the first argument only.
    for (const Subcommand &s : subcommands())
        if (first == QLatin1String(s.name))
            return s.run(args.mid(1));
    if (first.startsWith(QLatin1Char('-')))
        return -1; // options of the application itself (--headless and the like)
    // Exits 2, the status the subcommands use for a usage error.
    QTextStream(stderr) << "ardo-veridevuzare: unknown command '" << first
                        << "'; run 'ardo-veridevuzare --help' for the list\n";
    return 2;
}
