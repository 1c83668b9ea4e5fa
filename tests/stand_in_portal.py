"""A stand-in for the desktop's Screenshot portal on a private session bus:
every request is answered with the code given (1: the user refused), or
never when the code is negative. Touches the file given once it is ready."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
code = int(sys.argv[1])


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}",
                         out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), options["handle_token"])
        request = Request(bus, path)
        if code >= 0:
            def answer():
                request.Response(dbus.UInt32(code), dbus.Dictionary({}, signature="sv"))
                return False
            GLib.timeout_add(50, answer)
        return dbus.ObjectPath(path)


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, "/org/freedesktop/portal/desktop")
open(sys.argv[2], "w").close()
GLib.MainLoop().run()
