"""A stand-in for the desktop's permission store on the session bus named by
DBUS_SESSION_BUS_ADDRESS: Lookup in the table "screencast" answers with an
entry under KNOWN, with the store's own NotFound under GONE, and fails with
another error (the store's database cannot be read) under FAILING. Says
"ready" on stdout once it holds its name.
Usage: stand_in_permission_store.py KNOWN GONE FAILING"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

STORE = "org.freedesktop.impl.portal.PermissionStore"


class NotFound(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class Failed(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.Failed"


class Store(dbus.service.Object):
    def __init__(self, bus, known, gone, failing):
        super().__init__(bus, "/org/freedesktop/impl/portal/PermissionStore")
        self.known, self.gone, self.failing = known, gone, failing

    @dbus.service.method(STORE, in_signature="ss", out_signature="a{sas}v")
    def Lookup(self, table, token):
        if table == "screencast" and token == self.known:
            return (dbus.Dictionary({"": ["yes"]}, signature="sas"), dbus.UInt32(1, variant_level=1))
        if token == self.failing:
            raise Failed("the store's database cannot be read")
        raise NotFound("No entry for %s" % token)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
store = Store(bus, *sys.argv[1:4])
name = dbus.service.BusName(STORE, bus)
print("ready", flush=True)
GLib.MainLoop().run()
