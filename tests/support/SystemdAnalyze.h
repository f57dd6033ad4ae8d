#pragma once

#include <QString>

// systemd's own reading of a unit file (`systemd-analyze --user verify`),
// where it is installed: the unit files the program writes are checked by
// systemd, not by the program's own idea of the syntax.
class SystemdAnalyze
{
public:
    static bool isAvailable();
    // What systemd complains of (its exit status and output), empty when
    // it accepts the unit as it is.
    static QString verify(const QString &unitPath);
};
