#!/usr/bin/env bash
# Runs a test program inside the desktop session of desktop-session.sh:
#   in-session.sh DIR DISPLAY_NUMBER PROGRAM [ARGS...]
set -euo pipefail
dir="$1" display_number="$2"
shift 2
export DISPLAY=":$display_number"
export PULSE_SERVER="unix:$dir/pulse/native"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
exec "$@"
