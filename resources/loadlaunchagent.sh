#!/bin/sh
# loadlaunchagent.sh AGENT
#
# Loads the crash-restart agent AGENT (a launch agent property list) in the
# user's session. On this system that is the systemd user unit the station
# wrote beside the agent (the same name ending in .service): it is copied
# into the user's unit folder, enabled (it then also starts at login) and
# (re)started. Without a systemd user manager (a container, a CI runner) it says
# "not connected" and changes nothing.
set -u
if [ $# -ne 1 ]; then
    echo "usage: loadlaunchagent.sh AGENT" >&2
    exit 2
fi
agent=$1
source_unit=${agent%.plist}.service
unit=$(basename "$source_unit")
units=${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user

if ! command -v systemctl >/dev/null 2>&1; then
    echo "not connected: systemctl is not installed, so there is no systemd user manager to keep the station running"
    exit 1
fi
if ! why=$(systemctl --user show-environment 2>&1 >/dev/null); then
    echo "not connected: no systemd user manager answers ($why)"
    exit 1
fi
if [ ! -f "$source_unit" ]; then
    echo "no unit beside the agent: $source_unit"
    exit 1
fi
mkdir -p "$units" && cp "$source_unit" "$units/$unit" || {
    echo "cannot write $units/$unit"
    exit 1
}
systemctl --user daemon-reload || exit 1
systemctl --user reset-failed "$unit" >/dev/null 2>&1
if grep -q '^WantedBy=' "$units/$unit"; then
    # restart, not start: a unit left running by an earlier station takes
    # the command just written.
    systemctl --user enable "$unit" && systemctl --user restart "$unit" || exit 1
fi
echo "loaded $unit"
