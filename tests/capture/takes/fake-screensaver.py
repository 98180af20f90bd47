#!/usr/bin/python3
# A screensaver on the session bus for the tests: owns org.freedesktop.ScreenSaver,
# hands out a cookie for each Inhibit and takes it back on UnInhibit, and lets go
# of every cookie of a caller that leaves the bus, as desktops do. Each event is a
# line in the log file given: "ready", "inhibit COOKIE APP REASON", "uninhibit
# COOKIE", "gone COOKIE".
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
log = open(sys.argv[1], "a", buffering=1)
cookies = {}
issued = [0]


def called(connection, sender, path, interface, method, parameters, invocation):
    if method == "Inhibit":
        application, reason = parameters.unpack()
        issued[0] += 1
        cookie = issued[0]
        cookies[cookie] = sender
        log.write(f"inhibit {cookie} {application} {reason}\n")
        invocation.return_value(GLib.Variant("(u)", (cookie,)))
    else:
        (cookie,) = parameters.unpack()
        if cookies.pop(cookie, None) is not None:
            log.write(f"uninhibit {cookie}\n")
        invocation.return_value(None)


def owner_changed(connection, sender, path, interface, signal, parameters):
    name, old, new = parameters.unpack()
    if new:
        return
    for cookie, holder in list(cookies.items()):
        if holder == name:
            del cookies[cookie]
            log.write(f"gone {cookie}\n")


def bus_acquired(connection, name):
    connection.register_object("/org/freedesktop/ScreenSaver", node.interfaces[0], called, None, None)
    connection.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, owner_changed)


def name_acquired(connection, name):
    log.write("ready\n")


def name_lost(connection, name):
    log.write("lost\n")
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 name_acquired, name_lost)
GLib.MainLoop().run()
