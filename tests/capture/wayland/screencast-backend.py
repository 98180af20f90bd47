#!/usr/bin/python3
# A screen-cast backend for the desktop portal on the tests' headless sway, where
# the wlroots backend cannot cast (it needs a GPU for DMA-BUF). It implements
# org.freedesktop.impl.portal.ScreenCast as a desktop's backend does: the real
# xdg-desktop-portal in front of it keeps the sessions, requests and restore
# tokens; Start runs the screen feed (a PipeWire stream of the sway output's
# pictures, taken with grim) and answers with its node. Log lines in the file
# given: "ready", "select restored=yes|no", "start NODE", "closed".
#
#   screencast-backend.py LOG FEED_PROGRAM
import subprocess
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.impl.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
log = open(sys.argv[1], "a", buffering=1)
feed_program = sys.argv[2]
sessions = {}  # session path -> {"feed": Popen or None, "registration": id}


def end_session(connection, path):
    session = sessions.pop(path, None)
    if session is None:
        return
    if session["feed"] is not None:
        session["feed"].terminate()
        session["feed"].wait()
    connection.unregister_object(session["registration"])
    log.write("closed\n")


def session_call(connection, sender, path, interface, method, parameters, invocation):
    end_session(connection, path)
    invocation.return_value(None)


def session_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def cast_call(connection, sender, path, interface, method, parameters, invocation):
    values = parameters.unpack()
    session_path = values[1]
    empty = GLib.Variant("(ua{sv})", (0, {}))
    if method == "CreateSession":
        registration = connection.register_object(session_path, node.interfaces[1], session_call, session_property,
                                                  None)
        sessions[session_path] = {"feed": None, "registration": registration}
        invocation.return_value(empty)
    elif method == "SelectSources":
        options = values[3]
        log.write("select restored=%s\n" % ("yes" if "restore_data" in options else "no"))
        invocation.return_value(empty)
    elif method == "Start":
        session = sessions.get(session_path)
        feed = subprocess.Popen([feed_program], stdout=subprocess.PIPE, text=True)
        line = feed.stdout.readline().split()
        if session is None or len(line) != 3:
            feed.terminate()
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
            return
        session["feed"] = feed
        node_id, width, height = int(line[0]), int(line[1]), int(line[2])
        log.write("start %d\n" % node_id)
        results = {
            "streams": GLib.Variant("a(ua{sv})", [(node_id, {"size": GLib.Variant("(ii)", (width, height)),
                                                             "source_type": GLib.Variant("u", 1)})]),
            "persist_mode": GLib.Variant("u", 2),
            "restore_data": GLib.Variant("(suv)", ("brevanto-test", 1, GLib.Variant("s", "HEADLESS-1"))),
        }
        invocation.return_value(GLib.Variant("(ua{sv})", (0, results)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def cast_property(connection, sender, path, interface, name):
    return GLib.Variant("u", {"AvailableSourceTypes": 1, "AvailableCursorModes": 1, "version": 4}[name])


def bus_acquired(connection, name):
    connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], cast_call, cast_property, None)


def name_acquired(connection, name):
    log.write("ready\n")


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.impl.portal.desktop.brevantotest", Gio.BusNameOwnerFlags.NONE,
                 bus_acquired, name_acquired, lambda connection, name: sys.exit(1))
GLib.MainLoop().run()
