#!/usr/bin/env bash
# The desktop sessions that tests run in when they need a display, a window
# manager, a session bus or sound: a pool of them, each Xvfb with openbox, a D-Bus
# session bus, and a PulseAudio daemon whose default sink is a null sink ("null")
# and whose default source is a 440 Hz sine ("sine", amplitude 0.5, two channels).
# The sine is played into a second null sink and that sink's monitor made a source
# of its own, since module-sine-source hands out two-second blocks where a
# microphone delivers every few milliseconds. It runs as root on a clean machine:
# each daemon gets a home and runtime folder of its own under its session's folder,
# so it needs neither --system nor a user.
#
# Using it: a test folder writes `bv_test(DESKTOP DEPS ...)` in its
# CMakeLists.txt. Its tests then require the CTest fixture "desktop_session", which
# starts the pool before them and stops it after the last, and each test runs
# through `lease`: it gets one session of the pool to itself, with DISPLAY,
# PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and BV_DESKTOP_SESSION (its
# session's folder) in its environment. Which session: the one CTest handed the test as its
# "desktop" resource (ctest --resource-spec-file <build>/test-resources.json, as
# `make test` runs it), or else the first one free, waited for in turn. A test run
# outside CTest finds BV_DESKTOP_SESSION unset and should skip with a message.
#
# Sessions never share anything: each display number is picked by Xvfb itself
# (-displayfd) among the free ones, and sockets and folders live under the pool's
# folder, one per build folder, so builds side by side each have their own pool.
#
#   desktop-session.sh start POOL COUNT
#   desktop-session.sh lease POOL COMMAND [ARGUMENT...]
#   desktop-session.sh check
#   desktop-session.sh stop POOL
set -euo pipefail

command="${1:?start, lease, check or stop}"

# Every function below works on the session in $folder.
folder=""

session_env() {
  env HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" XDG_DATA_HOME="$folder/home/.local/share" \
    XDG_CACHE_HOME="$folder/home/.cache" "$@"
}

pulse_env() {
  env HOME="$folder/pulse-home" XDG_RUNTIME_DIR="$folder/pulse-run" XDG_CONFIG_HOME="$folder/pulse-home/.config" \
    PULSE_SERVER="unix:$folder/pulse/native" "$@"
}

# Waits up to twenty seconds for a command to succeed (the pool's sessions start
# side by side, on a machine that may be building).
wait_for() {
  local what="$1"
  shift
  for _ in $(seq 200); do
    if "$@" > /dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "desktop session $folder: $what did not come up" >&2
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

stop_session() {
  stop_pid_file "$folder/openbox.pid"
  stop_pid_file "$folder/pulse-run/pulse/pid"
  stop_pid_file "$folder/dbus.pid"
  stop_pid_file "$folder/xvfb.pid"
}

start_session() {
  mkdir -p -m 700 "$folder" "$folder/pulse" "$folder/pulse-home" "$folder/pulse-run" "$folder/runtime" "$folder/home"

  # Every daemon gets its own session and no terminal, so CTest does not wait on it.
  # Xvfb takes the first free display number and writes it to its fd 3. A session's
  # tests may open many clients: room for more than X's default 256.
  setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -maxclients 512 \
    < /dev/null > "$folder/xvfb.log" 2>&1 3> "$folder/display" &
  echo $! > "$folder/xvfb.pid"
  wait_for "Xvfb's display number" grep -q '^[0-9]' "$folder/display"
  local display
  display=":$(tr -dc '0-9' < "$folder/display")"
  wait_for "the display $display" env DISPLAY="$display" xdotool getdisplaygeometry

  # The services the bus starts on demand (the accessibility bus among them) get the
  # session's runtime folder: without one of its own, each session's would meet in
  # /tmp. Not its display: services started with one (the accessibility bus's
  # launcher registers itself with the X server) keep the programs' menus from opening.
  # It and the window manager keep what they write (the keyring the bus starts, the
  # window manager's log) in the session's home, never in the home of whoever runs
  # the tests.
  session_env XDG_RUNTIME_DIR="$folder/runtime" dbus-daemon --session --fork --address="unix:path=$folder/bus" --print-pid=1 < /dev/null > "$folder/dbus.pid" 2> "$folder/dbus.log"

  session_env DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/bus" \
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
  wait_for "the window manager" env DISPLAY="$display" xdotool search --class openbox

  # What a test of this session gets, written last: a session with this file is up.
  cat > "$folder/environment" << ENV
DISPLAY=$display
PULSE_SERVER=unix:$folder/pulse/native
DBUS_SESSION_BUS_ADDRESS=unix:path=$folder/bus
XDG_RUNTIME_DIR=$folder/runtime
BV_DESKTOP_SESSION=$folder
ENV
}

# The sessions of a pool: its numbered folders.
sessions() {
  local pool="$1" dir
  for dir in "$pool"/[0-9]*; do
    [ -d "$dir" ] && echo "$dir"
  done
  return 0
}

stop_pool() {
  local pool="$1"
  for folder in $(sessions "$pool"); do stop_session; done
}

start_pool() {
  local pool="${1:?the pool folder}" count="${2:?how many sessions}"
  # What an interrupted run left behind goes first.
  [ -d "$pool" ] && stop_pool "$pool"
  rm -rf "$pool"
  mkdir -p -m 700 "$pool"
  local k pids=()
  for ((k = 0; k < count; k++)); do
    (folder="$pool/$k" && start_session) &
    pids+=($!)
  done
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  echo "$count" > "$pool/count"
  return "$failed"
}

# Runs a command in one session of the pool, by itself.
lease() {
  local pool="${1:?the pool folder}"
  shift
  # Listing a test program's tests needs no session.
  local argument
  for argument in "$@"; do
    [ "$argument" = --gtest_list_tests ] && exec "$@"
  done
  [ -f "$pool/count" ] || exec "$@"
  local count id=""
  count="$(cat "$pool/count")"
  # CTest's allocation: "id:2,slots:1".
  if [[ "${CTEST_RESOURCE_GROUP_0_DESKTOP:-}" =~ id:([0-9]+) ]]; then
    id="${BASH_REMATCH[1]}"
  else
    # Without CTest's allocation (ctest run without the resource file): the first
    # session whose lease is free, held through fd 9 until the command and what it
    # started end.
    while [ -z "$id" ]; do
      for ((k = 0; k < count; k++)); do
        exec 9>> "$pool/$k/lease"
        if flock -n 9; then
          id="$k"
          break
        fi
        exec 9>&-
      done
      [ -n "$id" ] || sleep 0.2
    done
  fi
  if [ ! -f "$pool/$id/environment" ]; then
    echo "desktop session $pool/$id is not up" >&2
    exit 1
  fi
  set -a
  # shellcheck disable=SC1091
  . "$pool/$id/environment"
  set +a
  exec "$@"
}

check() {
  folder="${BV_DESKTOP_SESSION:?run through lease}"
  pulse_env pactl info | grep -q "^Default Source: sine$"
  pulse_env pactl info | grep -q "^Default Sink: null$"
  [ -S "$folder/bus" ]
  xdotool getdisplaygeometry > /dev/null
  echo "desktop session: display $DISPLAY, sound and session bus answer"
}

case "$command" in
  start) start_pool "${2:-}" "${3:-}" ;;
  lease) shift && lease "$@" ;;
  check) check ;;
  stop) stop_pool "${2:?the pool folder}" ;;
  *)
    echo "desktop session: unknown command $command" >&2
    exit 2
    ;;
esac
