#pragma once

#include <QStringList>

// `ardo-veridevuzare ctl`: steers the running station over the session bus,
// for people and scripts. Exit status 0 when the station did what was
// asked, 1 when no station runs or it refused, 2 on a usage error.
class CtlCommand
{
public:
    static constexpr const char *kSynopsis = "ctl status|start|pause|get KEY|set KEY VALUE|quit|watch";
    static constexpr const char *kSummary = "steer the running station (D-Bus)";
    // How long `ctl quit` waits for the station to end (an upload in flight
    // is given 30 seconds to finish).
    static constexpr int kQuitWaitMs = 60000;

    static int run(const QStringList &args);
    static QString usage();
};
