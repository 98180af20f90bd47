#!/usr/bin/env bash
# The headless Wayland desktop that the Wayland tests share: sway on its headless
# backend (one 1280x720 output, software rendering), a D-Bus session bus,
# PipeWire with WirePlumber, and the desktop portal (xdg-desktop-portal) whose
# screen-cast backend is the tests' own (tests/capture/wayland): the wlroots
# backend cannot cast without a GPU, as it offers DMA-BUF pictures only. sway
# refuses to run as root, so under root it runs as "nobody" in a runtime folder
# of that user's; everything else reaches it as root.
#
# Tests that use it require the CTest fixture "wayland_session" and get
# XDG_RUNTIME_DIR, WAYLAND_DISPLAY (an absolute path), DBUS_SESSION_BUS_ADDRESS,
# XDG_CURRENT_DESKTOP and BV_WAYLAND_SESSION (the folder); its log files are there.
#
#   wayland-session.sh start FOLDER BACKEND FEED
#   wayland-session.sh stop FOLDER
set -euo pipefail

command="${1:?start or stop}"
folder="${2:?the session folder}"
run="$folder/run"

wait_for() {
  local what="$1"
  shift
  for _ in $(seq 150); do
    if "$@" > /dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "wayland session: $what did not come up" >&2
  for log in "$folder"/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done
  return 1
}

# Running, as opposed to gone or ended and not yet reaped: the daemons outlive the
# shell that started them, and whoever inherits them may never reap them, so a
# signal to the pid alone would find each for the whole wait.
running() {
  local state
  state="$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2> /dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

stop_all() {
  for name in portal backend wireplumber pipewire sway dbus; do
    local file="$folder/$name.pid"
    [ -f "$file" ] || continue
    local pid
    pid="$(tr -dc '0-9' < "$file")"
    rm -f "$file"
    [ -n "$pid" ] || continue
    kill "$pid" 2> /dev/null || continue
    for _ in $(seq 30); do
      running "$pid" || break
      sleep 0.1
    done
    kill -9 "$pid" 2> /dev/null || true
  done
  if [ -L "$run" ]; then
    local real
    real="$(readlink "$run")"
    # The document portal, started by the bus, mounts a file system in the runtime
    # folder; once its portal is gone (a run killed part way) it no longer reads as
    # a folder at all, so the mount table is asked.
    if grep -qF " $real/doc " /proc/self/mounts; then
      fusermount3 -uz "$real/doc" 2> /dev/null || umount -l "$real/doc" 2> /dev/null || true
    fi
    rm -rf "$real"
    rm -f "$run"
  fi
}

start() {
  local backend="${1:?the screen-cast backend}" feed="${2:?the screen feed}"
  [ -d "$folder" ] && stop_all
  [ -L "$run" ] && rm -rf "$(readlink "$run")"
  rm -rf "$folder"
  mkdir -p -m 700 "$folder" "$folder/data" "$folder/portals"

  # The runtime folder lies where sway's user can reach it (the build folder may
  # not be), under a name of its own; the session folder links to it.
  local real
  real="$(mktemp -d /tmp/brevanto-wayland.XXXXXX)"
  ln -s "$real" "$run"
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$real"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  export XDG_RUNTIME_DIR="$real" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config"
  export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
  unset DISPLAY WAYLAND_DISPLAY

  dbus-daemon --session --fork --address="unix:path=$run/bus" --print-pid=1 < /dev/null > "$folder/dbus.pid" \
    2> "$folder/dbus.log"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"

  cat > "$run/sway.conf" << CONF
output HEADLESS-1 resolution 1280x720 bg #204060 solid_color
default_border none
default_floating_border none
CONF
  [ "$(id -u)" -eq 0 ] && chown nobody "$run/sway.conf"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman HOME="$real" \
    setsid "${as_user[@]}" sway -c "$real/sway.conf" < /dev/null > "$folder/sway.log" 2>&1 &
  echo $! > "$folder/sway.pid"
  wait_for "sway" sh -c "ls '$run'/wayland-? > /dev/null"
  ln -sf "$(ls "$real"/wayland-? | head -n 1)" "$folder/wayland"
  export WAYLAND_DISPLAY="$folder/wayland"

  setsid pipewire < /dev/null > "$folder/pipewire.log" 2>&1 &
  echo $! > "$folder/pipewire.pid"
  wait_for "PipeWire" test -S "$run/pipewire-0"
  setsid wireplumber < /dev/null > "$folder/wireplumber.log" 2>&1 &
  echo $! > "$folder/wireplumber.pid"

  cat > "$folder/portals/brevantotest.portal" << PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.desktop.brevantotest
Interfaces=org.freedesktop.impl.portal.ScreenCast;
UseIn=sway
PORTAL
  setsid /usr/bin/python3 "$backend" "$folder/backend-events.log" "$feed" < /dev/null > "$folder/backend.log" 2>&1 &
  echo $! > "$folder/backend.pid"
  wait_for "the screen-cast backend" grep -qx ready "$folder/backend-events.log"

  XDG_DESKTOP_PORTAL_DIR="$folder/portals" setsid /usr/libexec/xdg-desktop-portal -v < /dev/null \
    > "$folder/portal.log" 2>&1 &
  echo $! > "$folder/portal.pid"
  wait_for "the desktop portal" grep -q "org.freedesktop.portal.Desktop acquired" "$folder/portal.log"
  grep -q "providing portal org.freedesktop.portal.ScreenCast" "$folder/portal.log" || {
    echo "wayland session: the portal offers no screen cast" >&2
    cat "$folder/portal.log" >&2
    return 1
  }
}

case "$command" in
  start) start "${3:-}" "${4:-}" ;;
  stop) stop_all ;;
  *)
    echo "wayland session: unknown command $command" >&2
    exit 2
    ;;
esac
