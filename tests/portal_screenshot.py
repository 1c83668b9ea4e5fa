#!/usr/bin/python3
"""Asks the desktop's Screenshot portal for one shot, as any application
would, and prints its answer: the Response code and the picture's URI, or
"none" where no answer came within the seconds given as the argument."""
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
token = "kaplotest%d" % GLib.random_int_range(0, 1 << 30)
sender = bus.get_unique_name()[1:].replace(".", "_")
path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
loop = GLib.MainLoop()
answer = ["none"]


def on_response(code, results):
    answer[0] = "%d %s" % (code, results.get("uri", ""))
    loop.quit()


bus.add_signal_receiver(on_response, "Response", "org.freedesktop.portal.Request", None, path)
portal = bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
try:
    portal.Screenshot("", {"handle_token": token, "interactive": False},
                      dbus_interface="org.freedesktop.portal.Screenshot", timeout=float(sys.argv[1]))
    GLib.timeout_add(int(float(sys.argv[1]) * 1000), loop.quit)
    loop.run()
except dbus.DBusException as error:
    answer[0] = "error " + error.get_dbus_name()
print(answer[0])
