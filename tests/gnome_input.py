#!/usr/bin/python3
"""Keys and pointer clicks for a test's GNOME Shell, through mutter's remote
desktop: a session lives while this process stays connected, so it reads its
orders from stdin, one a line, and says "ok" after each:

  keys NAME...       press and release each key; "alt+g" holds Alt for g
  click X Y          a left click at the screen's pixel X, Y
"""
import sys
import time

import dbus

KEYSYMS = {
    "Shift": 0xFFE1, "Alt": 0xFFE9, "Return": 0xFF0D, "Tab": 0xFF09, "BackSpace": 0xFF08,
    "Escape": 0xFF1B, "space": 0x20,
}
LEFT_BUTTON = 0x110  # BTN_LEFT


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return ord(name)
    raise ValueError("unknown key " + name)


def connect(bus):
    """A started remote-desktop session and the stream its pointer moves on."""
    remote = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                           "/org/gnome/Mutter/RemoteDesktop"),
                            "org.gnome.Mutter.RemoteDesktop")
    session_path = remote.CreateSession()
    session_object = bus.get_object("org.gnome.Mutter.RemoteDesktop", session_path)
    session = dbus.Interface(session_object, "org.gnome.Mutter.RemoteDesktop.Session")
    session_id = session_object.Get("org.gnome.Mutter.RemoteDesktop.Session", "SessionId",
                                    dbus_interface="org.freedesktop.DBus.Properties")
    # Absolute pointer positions are relative to a stream of a linked screen cast.
    cast = dbus.Interface(bus.get_object("org.gnome.Mutter.ScreenCast",
                                         "/org/gnome/Mutter/ScreenCast"),
                          "org.gnome.Mutter.ScreenCast")
    cast_path = cast.CreateSession({"remote-desktop-session-id": session_id})
    cast_session = dbus.Interface(bus.get_object("org.gnome.Mutter.ScreenCast", cast_path),
                                  "org.gnome.Mutter.ScreenCast.Session")
    stream = cast_session.RecordMonitor("", {})
    session.Start()
    return session, stream


def main():
    bus = dbus.SessionBus()
    # On a busy machine mutter may not reach PipeWire at the first try.
    for attempt in range(10):
        try:
            session, stream = connect(bus)
            break
        except dbus.exceptions.DBusException:
            if attempt == 9:
                raise
            time.sleep(1)
    # The first event of a new session is dropped: spend it on a lone Shift.
    session.NotifyKeyboardKeysym(KEYSYMS["Shift"], True)
    session.NotifyKeyboardKeysym(KEYSYMS["Shift"], False)
    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "keys":
            for name in words[1:]:
                held = []
                if name.startswith("alt+"):
                    held = [KEYSYMS["Alt"]]
                    name = name[4:]
                for key in held:
                    session.NotifyKeyboardKeysym(key, True)
                session.NotifyKeyboardKeysym(keysym(name), True)
                session.NotifyKeyboardKeysym(keysym(name), False)
                for key in reversed(held):
                    session.NotifyKeyboardKeysym(key, False)
        elif words[0] == "click":
            session.NotifyPointerMotionAbsolute(stream, float(words[1]), float(words[2]))
            session.NotifyPointerButton(LEFT_BUTTON, True)
            session.NotifyPointerButton(LEFT_BUTTON, False)
        print("ok", flush=True)


if __name__ == "__main__":
    main()
