#!/usr/bin/python3
"""A desktop's GlobalShortcuts backend for the Wayland stage, behind the real xdg-desktop-portal frontend.

Debian 12's only GlobalShortcuts backend is KDE's, which needs a whole Plasma session. This one keeps the
shortcuts each session binds and "presses" one when told: Press(s id) on /org/tarvik/StandIn emits
Activated then Deactivated for every session that bound the id, as a desktop does when the keys are
pressed. It also answers the frontend's Access dialog with yes, which the frontend wants before it
offers the Screenshot portal at all. Every call is printed, so the harness can see what the panel asked.
Started by the bus (D-Bus activation) through the .service file the harness writes.
"""
import time

from gi.repository import Gio, GLib

NAME = "org.freedesktop.impl.portal.desktop.tarvikstandin"
IMPL = """<node>
 <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
  <method name="CreateSession">
   <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
   <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="BindShortcuts">
   <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
   <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
   <arg type="a{sv}" name="options" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="ListShortcuts">
   <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.freedesktop.impl.portal.Access">
  <method name="AccessDialog">
   <arg type="o" name="handle" direction="in"/><arg type="s" name="app_id" direction="in"/>
   <arg type="s" name="parent_window" direction="in"/><arg type="s" name="title" direction="in"/>
   <arg type="s" name="subtitle" direction="in"/><arg type="s" name="body" direction="in"/>
   <arg type="a{sv}" name="options" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
 </interface>
</node>"""
CONTROL = """<node><interface name="org.tarvik.StandIn">
 <method name="Press"><arg type="s" name="id" direction="in"/><arg type="u" name="sessions" direction="out"/></method>
 <method name="Bound"><arg type="as" name="descriptions" direction="out"/></method>
</interface></node>"""
SESSION = """<node><interface name="org.freedesktop.impl.portal.Session"><method name="Close"/>
 <signal name="Closed"/><property name="version" type="u" access="read"/></interface></node>"""

impl = Gio.DBusNodeInfo.new_for_xml(IMPL)
control = Gio.DBusNodeInfo.new_for_xml(CONTROL).interfaces[0]
session_iface = Gio.DBusNodeInfo.new_for_xml(SESSION).interfaces[0]
sessions = {}  # session handle -> {"shortcuts": {id: properties}, "registration": id}


def say(*words):
    print("shortcuts-backend:", *words, flush=True)


def listed(session):
    return [(sid, {"description": GLib.Variant("s", props.get("description", "")),
                   "trigger_description": GLib.Variant("s", props.get("preferred_trigger", ""))})
            for sid, props in session["shortcuts"].items()]


def on_session_call(conn, sender, path, iface, method, params, invocation):
    session = sessions.pop(path, None)
    if session:
        conn.unregister_object(session["registration"])
    say("Close", path)
    invocation.return_value(None)


def on_call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if method == "CreateSession":
        _, handle, app_id, _ = args
        registration = conn.register_object(handle, session_iface, on_session_call,
                                            lambda *a: GLib.Variant("u", 1), None)
        sessions[handle] = {"shortcuts": {}, "registration": registration}
        say("CreateSession", handle, repr(app_id))
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_id": GLib.Variant("s", handle)})))
    elif method == "BindShortcuts":
        _, handle, shortcuts, _, _ = args
        session = sessions.get(handle)
        if session is None:
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
            return
        session["shortcuts"].update(dict(shortcuts))
        say("BindShortcuts", handle, shortcuts)
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", listed(session))})))
    elif method == "ListShortcuts":
        session = sessions.get(args[1], {"shortcuts": {}})
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", listed(session))})))
    elif method == "AccessDialog":
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "Press":
        (sid,) = args
        pressed = 0
        for handle, session in sessions.items():
            if sid in session["shortcuts"]:
                stamp = int(time.time() * 1000)
                for signal, at in (("Activated", stamp), ("Deactivated", stamp + 1)):
                    conn.emit_signal(None, "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                                     GLib.Variant("(osta{sv})", (handle, sid, at, {})))
                pressed += 1
        say("Press", sid, pressed)
        invocation.return_value(GLib.Variant("(u)", (pressed,)))
    elif method == "Bound":
        found = [f"{sid}={props.get('description', '')}|{props.get('preferred_trigger', '')}"
                 for session in sessions.values() for sid, props in session["shortcuts"].items()]
        invocation.return_value(GLib.Variant("(as)", (found,)))


def on_bus(conn, name):
    for iface in impl.interfaces:
        conn.register_object("/org/freedesktop/portal/desktop", iface, on_call,
                             lambda *a: GLib.Variant("u", 1), None)
    conn.register_object("/org/tarvik/StandIn", control, on_call, None, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda c, n: say("owns", n), lambda c, n: loop.quit())
loop.run()
