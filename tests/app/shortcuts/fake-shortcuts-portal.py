#!/usr/bin/python3
# The desktop portal's GlobalShortcuts interface as a desktop that offers it
# answers (Debian 12's portal has none): sessions, bindings answered through
# requests' Response, and a test method Press(id) that sends the shortcut's
# Activated and Deactivated. With "refuse" it declines every binding. Log lines:
# "ready", "bind ID TRIGGER".
#
#   fake-shortcuts-portal.py LOG [refuse]
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.brevanto.Test">
    <method name="Press"><arg type="s" direction="in"/></method>
  </interface>
</node>
"""
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
log = open(sys.argv[1], "a", buffering=1)
refuse = len(sys.argv) > 2 and sys.argv[2] == "refuse"
state = {"session": None, "client": None}
PATH = "/org/freedesktop/portal/desktop"


def answer_later(connection, sender, token, code, results):
    path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)

    def send():
        connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (code, results)))
        return False

    GLib.timeout_add(50, send)
    return path


def called(connection, sender, path, interface, method, parameters, invocation):
    if method == "CreateSession":
        (options,) = parameters.unpack()
        session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        state["session"], state["client"] = session, sender
        request = answer_later(connection, sender, options["handle_token"], 0,
                               {"session_handle": GLib.Variant("s", session)})
        invocation.return_value(GLib.Variant("(o)", (request,)))
    elif method == "BindShortcuts":
        session, shortcuts, parent, options = parameters.unpack()
        bound = []
        for shortcut_id, shortcut_options in shortcuts:
            log.write("bind %s %s\n" % (shortcut_id, shortcut_options.get("preferred_trigger", "")))
            bound.append((shortcut_id, {"description": GLib.Variant("s", shortcut_options.get("description", "")),
                                        "trigger_description": GLib.Variant("s", shortcut_options.get(
                                            "preferred_trigger", ""))}))
        results = {} if refuse else {"shortcuts": GLib.Variant("a(sa{sv})", bound)}
        request = answer_later(connection, sender, options["handle_token"], 2 if refuse else 0, results)
        invocation.return_value(GLib.Variant("(o)", (request,)))
    elif method == "Press":
        (shortcut_id,) = parameters.unpack()
        for signal in ("Activated", "Deactivated"):
            connection.emit_signal(state["client"], PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                                   GLib.Variant("(osta{sv})", (state["session"], shortcut_id, 0, {})))
        invocation.return_value(None)


def property_of(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def bus_acquired(connection, name):
    connection.register_object(PATH, node.interfaces[0], called, property_of, None)
    connection.register_object("/test", node.interfaces[1], called, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 lambda connection, name: log.write("ready\n"), lambda connection, name: sys.exit(1))
GLib.MainLoop().run()
