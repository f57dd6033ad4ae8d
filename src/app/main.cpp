#include "app/CommandLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Subcommands need no windows; a core application is enough for them.
    {
        QCoreApplication core(argc, argv);
        const int status = CommandLine::run(arguments);
        if (status >= 0)
            return status;
    }
    QTextStream(stderr) << "ardo-veridevuzare: the application itself is not available in this build yet; "
                           "run 'ardo-veridevuzare --help' for the commands\n";
    return 2;
}
