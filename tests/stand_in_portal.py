"""A stand-in for the desktop's Screenshot portal on a private session bus:
every request is answered with the code given (1: the user refused), or
never when the code is negative. Touches the file given once it is ready.

--picture PNG: code 0 answers with a copy of PNG as the picture.
--registry LOG: offers the host application registry too; every call
(Register with its id, Screenshot, a request's Close) is written to LOG, a
line each, in order."""
import argparse
import shutil
import tempfile

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

parser = argparse.ArgumentParser()
parser.add_argument("code", type=int)
parser.add_argument("ready")
parser.add_argument("--picture")
parser.add_argument("--registry")
arguments = parser.parse_args()

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
code = arguments.code


def record(line):
    if arguments.registry:
        with open(arguments.registry, "a") as log:
            log.write(line + "\n")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        record("Close")
        self.remove_from_connection()


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}",
                         out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        record("Screenshot")
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), options["handle_token"])
        request = Request(bus, path)
        results = {}
        if code == 0 and arguments.picture:
            copy = tempfile.mkstemp(suffix=".png")[1]
            shutil.copyfile(arguments.picture, copy)
            results["uri"] = "file://" + copy
        if code >= 0:
            def answer():
                request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
                return False
            GLib.timeout_add(50, answer)
        return dbus.ObjectPath(path)


class RegistryPortal(Portal):
    @dbus.service.method("org.freedesktop.host.portal.Registry", in_signature="sa{sv}",
                         out_signature="")
    def Register(self, app_id, options):
        record("Register " + app_id)


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
(RegistryPortal if arguments.registry else Portal)(bus, "/org/freedesktop/portal/desktop")
open(arguments.ready, "w").close()
GLib.MainLoop().run()
