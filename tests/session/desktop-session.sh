#!/usr/bin/env bash
# The desktop session that tests share when they need a display, a window
# manager, a session bus or sound: Xvfb with openbox, a D-Bus session bus, and a
# PulseAudio daemon whose default sink is a null sink ("null") and whose default
# source is a 440 Hz sine ("sine", amplitude 0.5, two channels). The sine is played
# into a second null sink and that sink's monitor made a source of its own, since
# module-sine-source hands out two-second blocks where a microphone delivers every
# few milliseconds. It runs as root on a clean machine: the daemon gets a home and
# runtime folder of its own under the session folder, so it needs neither
# --system nor a user.
#
# Using it: a test folder writes `bv_test(DESKTOP DEPS ...)` in its
# CMakeLists.txt. Its tests then require the CTest fixture "desktop_session",
# which starts everything before them and stops it after the last, and they get
# DISPLAY, PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS and BV_DESKTOP_SESSION (the
# session folder) in their environment. A test run outside CTest finds
# BV_DESKTOP_SESSION unset and should skip with a message. The display number is
# fixed when the build is configured (BV_TEST_DISPLAY) so that builds side by side
# do not share one.
#
#   desktop-session.sh start FOLDER DISPLAY_NUMBER
#   desktop-session.sh check FOLDER
#   desktop-session.sh stop FOLDER
set -euo pipefail

command="${1:?start, check or stop}"
folder="${2:?the session folder}"

pulse_env() {
  env HOME="$folder/pulse-home" XDG_RUNTIME_DIR="$folder/pulse-run" XDG_CONFIG_HOME="$folder/pulse-home/.config" \
    PULSE_SERVER="unix:$folder/pulse/native" "$@"
}

# Waits up to ten seconds for a command to succeed.
wait_for() {
  local what="$1"
  shift
  for _ in $(seq 100); do
    if "$@" > /dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "desktop session: $what did not come up" >&2
  return 1
}

# Running, as opposed to gone or ended and not yet reaped (the daemons outlive
# the shell that started them, and whoever inherits them may never reap them).
running() {
  local state
  state="$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2> /dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

stop_pid_file() {
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(tr -dc '0-9' < "$file")"
  rm -f "$file"
  [ -n "$pid" ] || return 0
  kill "$pid" 2> /dev/null || return 0
  for _ in $(seq 30); do
    running "$pid" || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2> /dev/null || true
}

stop_all() {
  stop_pid_file "$folder/openbox.pid"
  stop_pid_file "$folder/pulse-run/pulse/pid"
  stop_pid_file "$folder/dbus.pid"
  stop_pid_file "$folder/xvfb.pid"
}

start() {
  local display="${1:?the display number}"
  # What an interrupted run left behind goes first.
  [ -d "$folder" ] && stop_all
  rm -rf "$folder"
  mkdir -p -m 700 "$folder" "$folder/pulse" "$folder/pulse-home" "$folder/pulse-run"

  local lock="/tmp/.X${display}-lock"
  if [ -e "$lock" ]; then
    local owner
    owner="$(tr -dc '0-9' < "$lock")"
    if [ -n "$owner" ] && kill -0 "$owner" 2> /dev/null; then
      echo "desktop session: display :$display is used by process $owner; configure with -DBV_TEST_DISPLAY=<another number>" >&2
      exit 1
    fi
  fi

  # Every daemon gets its own session and no terminal, so CTest does not wait on it.
  # The whole suite runs on one display: room for more clients than X's default 256.
  setsid Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset -maxclients 512 < /dev/null > "$folder/xvfb.log" 2>&1 &
  echo $! > "$folder/xvfb.pid"
  wait_for "the display :$display" env DISPLAY=":$display" xdotool getdisplaygeometry

  dbus-daemon --session --fork --address="unix:path=$folder/bus" --print-pid=1 < /dev/null > "$folder/dbus.pid" 2> "$folder/dbus.log"

  DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/bus" \
    setsid openbox --sm-disable < /dev/null > "$folder/openbox.log" 2>&1 &
  echo $! > "$folder/openbox.pid"

  cat > "$folder/pulse/default.pa" << PA
load-module module-native-protocol-unix socket=$folder/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=null
load-module module-null-sink sink_name=sine_feed
load-module module-sine sink=sine_feed frequency=440
load-module module-remap-source master=sine_feed.monitor source_name=sine
set-default-sink null
set-default-source sine
PA
  pulse_env pulseaudio -n -F "$folder/pulse/default.pa" --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
    --log-target="file:$folder/pulse.log" < /dev/null > /dev/null 2>&1
  wait_for "the sound server" pulse_env pactl info
  wait_for "the window manager" env DISPLAY=":$display" xdotool search --class openbox
}

check() {
  pulse_env pactl info | grep -q "^Default Source: sine$"
  pulse_env pactl info | grep -q "^Default Sink: null$"
  [ -S "$folder/bus" ]
  xdotool getdisplaygeometry > /dev/null
  echo "desktop session: display $DISPLAY, sound and session bus answer"
}

case "$command" in
  start) start "${3:-}" ;;
  check) check ;;
  stop) stop_all ;;
  *)
    echo "desktop session: unknown command $command" >&2
    exit 2
    ;;
esac
