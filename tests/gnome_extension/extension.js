// Tells Kaplo's tests what GNOME Shell shows, on the session bus as
// org.kaplo.TestShell: the titles of the windows on the screen, where one
// lies, and whether any window carries the shell's "is not responding"
// dialog (a visible child actor of its window actor whose class is a
// dialog's).
const { Gio, GObject } = imports.gi;

const INTERFACE = `
<node>
  <interface name="org.kaplo.TestShell">
    <method name="WindowTitles"><arg type="as" direction="out"/></method>
    <method name="NotResponding"><arg type="b" direction="out"/></method>
    <method name="WindowFrame">
      <arg type="s" direction="in"/>
      <arg type="(iiii)" direction="out"/>
    </method>
  </interface>
</node>`;

class TestShell {
  enable() {
    this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    this._exported.export(Gio.DBus.session, '/org/kaplo/TestShell');
    this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.kaplo.TestShell',
        Gio.BusNameOwnerFlags.NONE, null, null);
  }

  disable() {
    this._exported.unexport();
    Gio.bus_unown_name(this._name);
  }

  WindowTitles() {
    return global.get_window_actors().map(actor => actor.meta_window.get_title() || '');
  }

  // Where the window of this title lies on the screen: x, y, width, height
  // (all 0 where there is none).
  WindowFrame(title) {
    const actor = global.get_window_actors().find(a => a.meta_window.get_title() === title);
    if (!actor) return [0, 0, 0, 0];
    const frame = actor.meta_window.get_frame_rect();
    return [frame.x, frame.y, frame.width, frame.height];
  }

  NotResponding() {
    return global.get_window_actors().some(actor => actor.get_children().some(child =>
        child.visible && GObject.type_name(child.constructor.$gtype).includes('Dialog')));
  }
}

function init() {
  return new TestShell();
}
