#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "platform/Log.h"
#include "platform/ProcessLimits.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    const QString limits = ProcessLimits::raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    const int status = CommandLine::run(arguments);
    if (status >= 0)
        return status;

    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--headless")) {
        HeadlessRunner::Options options;
        const QStringList rest = arguments.mid(2);
        if (rest.contains(QLatin1String("--help"))) {
            QTextStream(stdout) << HeadlessRunner::usage();
            return 0;
        }
        const QString error = HeadlessRunner::parse(rest, options);
        if (!error.isEmpty()) {
            QTextStream(stderr) << "ardo-veridevuzare: " << error << "\n\n" << HeadlessRunner::usage();
            return 2;
        }
        Log::line(QStringLiteral("argc = %1").arg(argc));
        Log::line(limits);
        HeadlessRunner runner(options, arguments.mid(1));
        return runner.exec();
    }
    QTextStream(stderr) << "ardo-veridevuzare: this build has no window yet; run it with --headless "
                           "(see 'ardo-veridevuzare --headless --help') or a command of 'ardo-veridevuzare --help'\n";
    return 2;
}
