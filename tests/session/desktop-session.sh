#!/usr/bin/env bash
# A private desktop session for the tests that need real windows, a window manager,
# a session bus or sound: Xvfb with openbox, a D-Bus session bus, and a PulseAudio
# daemon with a null sink ("bv_null", the default sink, whose monitor is the system
# sound) and a sine source ("bv_sine", the default source, 440 Hz, the microphone).
#
#   desktop-session.sh start DIR DISPLAY_NUMBER
#   desktop-session.sh stop DIR
#
# Every socket lives in DIR, so several build folders can hold sessions at once.
# CTest runs `start` and `stop` as the fixture "desktop_session"; a test folder
# asks for it with `bv_test(DESKTOP ...)`, which sets DISPLAY, PULSE_SERVER and
# DBUS_SESSION_BUS_ADDRESS for its tests (cmake/Brevanto.cmake).
set -euo pipefail

action="${1:?start or stop}"
dir="${2:?session folder}"

# Alive and not a zombie waiting for its parent to reap it.
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

stop_session() {
  for name in openbox pulseaudio dbus Xvfb; do
    pidfile="$dir/$name.pid"
    [ -f "$pidfile" ] || continue
    pid="$(cat "$pidfile")"
    if alive "$pid"; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do alive "$pid" || break; sleep 0.05; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

wait_for() {  # wait_for SECONDS COMMAND...
  local tries=$(( $1 * 20 )); shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

if [ "$action" = stop ]; then
  stop_session
  exit 0
fi

display_number="${3:?display number}"
display=":$display_number"
mkdir -p "$dir/pulse"
chmod 700 "$dir" "$dir/pulse"
stop_session  # a session left over from an interrupted run

# A display left by someone else's dead server: its lock names a process that is gone.
lock="/tmp/.X${display_number}-lock"
if [ -f "$lock" ] && ! kill -0 "$(tr -d ' ' < "$lock")" 2>/dev/null; then
  rm -f "$lock" "/tmp/.X11-unix/X${display_number}"
fi

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
echo $! >"$dir/Xvfb.pid"
export DISPLAY="$display"
if ! wait_for 10 xdpyinfo; then
  echo "Xvfb did not start on $display:" >&2; cat "$dir/xvfb.log" >&2; exit 1
fi

dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
echo $! >"$dir/dbus.pid"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
wait_for 10 test -S "$dir/bus" || { echo "the session bus did not start" >&2; exit 1; }

openbox >"$dir/openbox.log" 2>&1 &
echo $! >"$dir/openbox.pid"

# PulseAudio warns when run as root (CI) but works; no autospawn, no user config.
export PULSE_RUNTIME_PATH="$dir/pulse" PULSE_STATE_PATH="$dir/pulse" HOME="${HOME:-$dir}"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --disable-shm \
  --use-pid-file=no --log-target=stderr \
  --load="module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=bv_null" \
  --load="module-sine-source source_name=bv_sine rate=48000 frequency=440" \
  --load="module-always-sink" >"$dir/pulse.log" 2>&1 &
echo $! >"$dir/pulseaudio.pid"
export PULSE_SERVER="unix:$dir/pulse/native"
if ! wait_for 10 pactl info; then
  echo "PulseAudio did not start:" >&2; cat "$dir/pulse.log" >&2; exit 1
fi
pactl set-default-sink bv_null
pactl set-default-source bv_sine

# The window manager is up once it has claimed the screen.
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || true
echo "desktop session on $display in $dir"
