# Prints the accessibility tree of one application as a screen reader reads
# it over AT-SPI: each object on a line of its own, indented by its depth,
# with its role, its name in quotes, its text where it holds one, its
# relations (the names of the objects it is labelled by, or labels) and its
# states of note (hidden, checked, editable).
#   python3 atspi_tree.py APPLICATION-NAME SECONDS
# Waits up to SECONDS for the application to appear on the bus (reached
# through AT_SPI_BUS_ADDRESS or the session bus); exits 1 when it does not.
# With --events, it then prints each change of a text or name the
# application announces for that many more seconds, one line each.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

RELATIONS = {
    Atspi.RelationType.LABELLED_BY: "labelled-by",
    Atspi.RelationType.LABEL_FOR: "label-for",
}
STATES = {
    Atspi.StateType.CHECKED: "checked",
    Atspi.StateType.EDITABLE: "editable",
}


def find_application(name, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            if application is not None and application.get_name() == name:
                return application
        time.sleep(0.2)
    return None


def text_of(accessible):
    if "Text" not in accessible.get_interfaces():
        return None
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def describe(accessible):
    parts = [accessible.get_role_name(), '"%s"' % accessible.get_name()]
    text = text_of(accessible)
    if text is not None and text != accessible.get_name():
        parts.append('text="%s"' % text)
    for relation in accessible.get_relation_set():
        kind = RELATIONS.get(relation.get_relation_type())
        if kind is None:
            continue
        targets = [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
        parts.append("%s=%s" % (kind, ",".join('"%s"' % t for t in targets)))
    states = accessible.get_state_set()
    if not states.contains(Atspi.StateType.SHOWING):
        parts.append("hidden")
    for state, word in STATES.items():
        if states.contains(state):
            parts.append(word)
    return " ".join(parts)


def dump(accessible, depth):
    print("  " * depth + describe(accessible))
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            dump(child, depth + 1)


def watch(application, seconds):
    def said(event):
        source = event.source
        if source.get_application() != application:
            return
        if event.type.startswith("object:text-changed:insert"):
            print("announced %s %s" % (source.get_role_name(), text_of(source)), flush=True)
        elif event.type == "object:property-change:accessible-name":
            print("announced %s %s" % (source.get_role_name(), source.get_name()), flush=True)

    listener = Atspi.EventListener.new(said)
    listener.register("object:text-changed:insert")
    listener.register("object:property-change:accessible-name")
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def main():
    events = "--events" in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--events"]
    application = find_application(arguments[0], float(arguments[1]))
    if application is None:
        print("no application named %s" % arguments[0], file=sys.stderr)
        return 1
    for i in range(application.get_child_count()):
        dump(application.get_child_at_index(i), 0)
    sys.stdout.flush()
    if events:
        watch(application, float(arguments[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
