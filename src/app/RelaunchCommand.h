#pragma once

#include <QStringList>

// `ardo-veridevuzare relaunch`: asks the station that runs for this user to
// quit in order and start again with its own arguments (what its daily
// relaunch does). Exits 0 when the station took the request, 1 when no
// station answered, 2 on a usage error.
class RelaunchCommand
{
public:
    static constexpr const char *kSynopsis = "relaunch";
    static constexpr const char *kSummary = "ask the running station to quit in order and start again";

    static int run(const QStringList &args);
};
