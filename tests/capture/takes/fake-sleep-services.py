#!/usr/bin/python3
# A screensaver on the session bus for the tests: owns org.freedesktop.ScreenSaver,
# hands out a cookie for each Inhibit and takes it back on UnInhibit, and lets go
# of every cookie of a caller that leaves the bus, as desktops do. It is logind
# too (org.freedesktop.login1, for a program whose system bus is this session
# bus): each Inhibit hands out one end of a pipe, and the block lasts until every
# copy of that end is closed, as logind's does. Each event is a line in the log
# file given: "ready", "ready login1", "inhibit COOKIE APP REASON", "uninhibit
# COOKIE", "gone COOKIE", "block N WHAT WHO WHY MODE", "released N".
import os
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
LOGIND = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
  </interface>
</node>
"""
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
logind = Gio.DBusNodeInfo.new_for_xml(LOGIND)
blocks = [0]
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


def block_called(connection, sender, path, interface, method, parameters, invocation):
    what, who, why, mode = parameters.unpack()
    blocks[0] += 1
    number = blocks[0]
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_end)
    os.close(write_end)
    log.write(f"block {number} {what} {who} {why} {mode}\n")

    def closed(fd, condition):
        os.close(fd)
        log.write(f"released {number}\n")
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, read_end, GLib.IOCondition.HUP | GLib.IOCondition.ERR, closed)
    invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)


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


def logind_acquired(connection, name):
    connection.register_object("/org/freedesktop/login1", logind.interfaces[0], block_called, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE, logind_acquired,
                 lambda connection, name: log.write("ready login1\n"), name_lost)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 name_acquired, name_lost)
GLib.MainLoop().run()
