#!/bin/sh
# unloadlaunchagent.sh AGENT
#
# Unloads the crash-restart agent AGENT: the systemd user unit that stands
# for it is stopped, disabled and removed from the user's unit folder. The
# station deletes the agent and its unit file itself afterwards. Without a
# systemd user manager it says "not connected"; an installed unit file is
# removed all the same, so no later login starts it.
set -u
if [ $# -ne 1 ]; then
    echo "usage: unloadlaunchagent.sh AGENT" >&2
    exit 2
fi
agent=$1
unit=$(basename "${agent%.plist}.service")
units=${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user

connected=yes
if ! command -v systemctl >/dev/null 2>&1; then
    connected="not connected: systemctl is not installed"
elif ! why=$(systemctl --user show-environment 2>&1 >/dev/null); then
    connected="not connected: no systemd user manager answers ($why)"
fi
if [ "$connected" = yes ]; then
    systemctl --user disable --now "$unit" >/dev/null 2>&1
fi
rm -f "$units/$unit"
if [ "$connected" = yes ]; then
    systemctl --user daemon-reload
    systemctl --user reset-failed "$unit" >/dev/null 2>&1
    echo "unloaded $unit"
else
    echo "$connected"
fi
exit 0
