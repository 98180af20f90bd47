#!/usr/bin/python3
# The program as a screen reader and a person at 200 % scaling meet it, on the
# tests' desktop: the editor of a project is opened by the real program with
# accessibility on, its AT-SPI tree is walked, and every control that shows must
# have a name and a focus stop; the edit tools and Play are named, the timeline
# is a named list of its segments; the window fits the 1080-pixel screen with the
# timeline inside it, and its windows carry the class the launcher entry names. A
# screenshot of the screen is left for a person to look at.
#
#   check-accessibility.py PROGRAM PROJECT SCREENSHOT SCALE DESKTOP_FILE
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi

program, project, screenshot, scale, desktop_file = sys.argv[1:6]

# The check runs on a session bus of its own, whose runtime folder is its own: the
# accessibility bus that a session bus starts on demand puts its socket in the
# runtime folder of the bus's environment, else in the home's cache, the same place
# for every session of the machine, and a second session's accessibility bus takes
# that place from the first; checks side by side lost their bus. The bus starts the
# accessibility bus alone on demand: no keyring that would ask for a password in a
# window of its own.
SESSION_BUS = """<busconfig>
  <type>session</type>
  <listen>unix:dir=%(folder)s</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%(folder)s/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
if os.environ.get("BV_ACCESSIBILITY_BUS") is None:
    runtime = tempfile.mkdtemp(prefix="brevanto-a11y-run-")
    os.mkdir(os.path.join(runtime, "services"))
    shutil.copy("/usr/share/dbus-1/services/org.a11y.Bus.service", os.path.join(runtime, "services"))
    config = os.path.join(runtime, "session.conf")
    with open(config, "w") as out:
        out.write(SESSION_BUS % {"folder": runtime})
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, BV_ACCESSIBILITY_BUS=runtime)
    status = subprocess.run(["dbus-run-session", "--config-file=" + config, "--", sys.executable] + sys.argv,
                            env=env).returncode
    shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)
wm_class = [line.split("=", 1)[1].strip() for line in open(desktop_file) if line.startswith("StartupWMClass=")][0]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
            pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY,
            pyatspi.ROLE_BUTTON_DROPDOWN if hasattr(pyatspi, "ROLE_BUTTON_DROPDOWN") else pyatspi.ROLE_PUSH_BUTTON}


def walk(node, depth=0, found=None):
    found = [] if found is None else found
    if node is None or depth > 40 or len(found) > 5000:
        return found
    found.append(node)
    try:
        count = min(node.childCount, 2000)
    except Exception:
        return found
    for i in range(count):
        try:
            walk(node.getChildAtIndex(i), depth + 1, found)
        except Exception:
            pass
    return found


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def find_editor(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None:
            continue
        try:
            if application.get_process_id() != pid:
                continue
        except Exception:
            continue
        for j in range(application.childCount):
            frame = application.getChildAtIndex(j)
            if frame is not None and \
                    any(n.name == "Timeline" for n in walk(frame)):
                return frame
    return None


def ends_with_us():
    # The program is sent SIGTERM when this script ends, however it ends: the
    # accessibility library aborts the script when it cannot reach its bus, and a
    # program left running would hold the desktop's shortcuts and windows for the
    # tests after it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def accessibility_bus_answers():
    # Asked in a process of its own, since the library aborts its process when the
    # bus does not answer; the bus is started on demand and may be on its way up.
    for _ in range(5):
        probe = subprocess.run([sys.executable, "-c", "import pyatspi; pyatspi.Registry.getDesktop(0).childCount"],
                               capture_output=True, timeout=60)
        if probe.returncode == 0:
            return True
        time.sleep(2)
    return False


if not accessibility_bus_answers():
    print("FAILED: the accessibility bus answers", flush=True)
    sys.exit(1)

work = tempfile.mkdtemp(prefix="brevanto-a11y-")
try:
    talk = os.path.join(work, "Talk.brevn")
    shutil.copytree(project, talk)
    # The program's agent server on a port of the check's own: programs of tests side
    # by side would all take the default one.
    settings = os.path.join(work, "config", "Brevanto", "Brevanto.conf")
    os.makedirs(os.path.dirname(settings))
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    with open(settings, "w") as out:
        out.write("[General]\nagentServer.port=%d\n" % port)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_DATA_HOME": os.path.join(work, "data"),
                "XDG_CACHE_HOME": os.path.join(work, "cache"), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "QT_ACCESSIBILITY": "1", "QT_SCALE_FACTOR": scale, "QT_QPA_PLATFORM": "xcb"})
    env.pop("WAYLAND_DISPLAY", None)
    running = subprocess.Popen([program, talk], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=ends_with_us)
    editor = None
    deadline = time.time() + 90
    while editor is None and time.time() < deadline and running.poll() is None:
        time.sleep(1)
        editor = find_editor(running.pid)
    check(editor is not None, "the editor window is in the accessibility tree")
    if editor is not None:
        time.sleep(2)  # the editor settles: the timeline and the strip are laid out
        nodes = walk(editor)
        unnamed, unfocusable = [], []
        for node in nodes:
            try:
                if node.getRole() not in CONTROLS or not showing(node):
                    continue
                label = "%s at %s" % (node.getRoleName(), node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                if not node.name.strip():
                    unnamed.append(label)
                if not node.getState().contains(pyatspi.STATE_FOCUSABLE):
                    unfocusable.append(node.name or label)
            except Exception:
                continue
        check(not unnamed, "every control that shows has a name; unnamed: %s" % unnamed)
        check(not unfocusable, "every control that shows has a focus stop; none for: %s" % unfocusable)
        names = {node.name for node in nodes}
        for tool in ["Play", "Split", "Speed", "Transition", "Captions", "Zoom", "Delete"]:
            check(tool in names, "the control %s is named" % tool)
        timeline = [n for n in nodes if n.name == "Timeline"]
        check(len(timeline) == 1 and timeline[0].getRole() == pyatspi.ROLE_LIST, "the timeline is one named list")
        if timeline:
            items = [n.name for n in walk(timeline[0]) if n.getRole() == pyatspi.ROLE_LIST_ITEM]
            check(any(name.startswith("Segment 1 of ") for name in items),
                  "the timeline lists its segments by name: %s" % items[:5])
            frame = editor.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            lane = timeline[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            check(lane.y + lane.height <= frame.y + frame.height + 1,
                  "the timeline lies inside the window: timeline %s, window %s" % (lane, frame))
        # The window on the screen, in the screen's own pixels.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(running.pid)],
                               capture_output=True, text=True).stdout.split()
        screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
        width, height = int(screen[0]), int(screen[1])
        for window in found:
            shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                   text=True).stdout
            values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
            x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            if w < 400:
                continue  # the tray's stand-in
            # The launcher entry's StartupWMClass names the windows' class.
            klass = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
            check(klass.strip().endswith('"%s"' % wm_class), "the window's class is %s: %s" % (wm_class, klass.strip()))
            check(x >= 0 and y >= 0 and x + w <= width and y + h <= height,
                  "the window %dx%d at %d,%d fits the %dx%d screen" % (w, h, x, y, width, height))
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        "%dx%d" % (width, height), "-i", os.environ["DISPLAY"], "-frames:v", "1", screenshot])
    running.terminate()
    try:
        running.wait(20)
    except subprocess.TimeoutExpired:
        running.kill()
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
