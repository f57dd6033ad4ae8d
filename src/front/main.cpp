// The front program `ardo-veridevuzare`: it links only Qt Core and Qt DBus,
// so that `ardo-veridevuzare ctl ...` (scripts call it often) starts in a
// few milliseconds. It runs `ctl` itself and hands every other command line
// to the station program by exec: same process, same arguments.

#include "ctl/CtlCommand.h"
#include "front/StationProgram.h"

#include <QCoreApplication>

#include <cstring>

int main(int argc, char *argv[])
{
    if (argc < 2 || std::strcmp(argv[1], "ctl") != 0)
        return StationProgram::exec(argv);
    QCoreApplication app(argc, argv);
    return CtlCommand::run(QCoreApplication::arguments().mid(2));
}
