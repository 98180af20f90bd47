#!/bin/sh
# Runs a test program with a Secret Service of its own, or without one:
#   run-with-keyring.sh present|absent|bus-only PROGRAM [ARGS...]
# present:  a private session bus with GNOME Keyring, its login keyring unlocked;
# absent:   no session bus at all (a headless machine);
# bus-only: a private session bus on which no keyring can be started.
# HOME, the XDG folders and TMPDIR point into a private folder that is removed
# afterwards, so the person's own keyring and settings are never touched.
set -eu
mode="$1"
shift
root="$(mktemp -d "${TMPDIR:-/tmp}/bv-keyring.XXXXXXXX")"
trap 'rm -rf "$root" || true' EXIT
trap 'exit 1' INT TERM
export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export BV_SECRET_SERVICE="$mode" BV_PRIVATE_ROOT="$root"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

set +e
case "$mode" in
  present)
    # A throwaway keyring: its password is made here and dies with the run.
    password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    dbus-run-session -- sh -c 'printf %s "$0" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
      "$password" "$@"
    status=$?
    ;;
  absent)
    "$@"
    status=$?
    ;;
  bus-only)
    cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    # The program's own status: the bus's teardown now and then fails after the
    # program has passed, and that is not the test's result.
    dbus-run-session --config-file="$root/bus.conf" -- sh -c '"$@"; echo $? >"$0"' "$root/status" "$@"
    status=$?
    [ -s "$root/status" ] && status="$(cat "$root/status")"
    ;;
  *)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
exit "$status"
