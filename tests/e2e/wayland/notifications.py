#!/usr/bin/python3
"""A desktop notification server for the Wayland stage (sway has none): it keeps the body of every
Notify it gets, and Received() on /org/tarvik/Notifications answers them. Started by the bus."""
from gi.repository import Gio, GLib

XML = """<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
 </interface>
 <interface name="org.tarvik.Notifications"><method name="Received"><arg type="as" direction="out"/></method></interface>
</node>"""
node = Gio.DBusNodeInfo.new_for_xml(XML)
received = []


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        received.append(params.unpack()[4])
        invocation.return_value(GLib.Variant("(u)", (len(received),)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tarvik", "1", "1.2")))
    elif method == "Received":
        invocation.return_value(GLib.Variant("(as)", (received,)))


def on_bus(conn, name):
    conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
    conn.register_object("/org/tarvik/Notifications", node.interfaces[1], on_call, None, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus,
                 None, lambda c, n: loop.quit())
loop.run()
