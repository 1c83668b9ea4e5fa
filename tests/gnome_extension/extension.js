// Tells Kaplo's tests what GNOME Shell shows, on the session bus as
// org.kaplo.TestShell: the titles of the windows on the screen, where one
// lies, and whether any window carries the shell's "is not responding"
// dialog (a visible child actor of its window actor whose class is a
// dialog's); which window has the keyboard, and the windows' stacking. It
// also moves a window, and switches the shell's animations on, which it
// turns off by itself on software rendering.
const { Gio, GObject, St } = imports.gi;

const INTERFACE = `
<node>
  <interface name="org.kaplo.TestShell">
    <method name="WindowTitles"><arg type="as" direction="out"/></method>
    <method name="NotResponding"><arg type="b" direction="out"/></method>
    <method name="WindowFrame">
      <arg type="s" direction="in"/>
      <arg type="(iiii)" direction="out"/>
    </method>
    <method name="FocusTitle"><arg type="s" direction="out"/></method>
    <method name="Stacking"><arg type="as" direction="out"/></method>
    <method name="MoveWindow">
      <arg type="s" direction="in"/>
      <arg type="i" direction="in"/>
      <arg type="i" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <method name="Animate"><arg type="b" direction="out"/></method>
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

  // The title of the window with the keyboard; empty where none has it.
  FocusTitle() {
    const focused = global.display.focus_window;
    return focused ? focused.get_title() || '' : '';
  }

  // The windows from the bottom of the stack to its top, a window over its
  // parent (a dialog) as "TITLE (over PARENT)".
  Stacking() {
    const windows = global.get_window_actors().map(actor => actor.meta_window);
    return global.display.sort_windows_by_stacking(windows).map(window => {
      const parent = window.get_transient_for();
      const title = window.get_title() || '';
      return parent ? `${title} (over ${parent.get_title() || ''})` : title;
    });
  }

  // Moves the window of this title, its frame's top-left to x, y.
  MoveWindow(title, x, y) {
    const actor = global.get_window_actors().find(a => a.meta_window.get_title() === title);
    if (!actor) return false;
    actor.meta_window.move_frame(true, x, y);
    return true;
  }

  // Animations as on a desktop with a graphics card (once: the shell
  // inhibited them once); whether they are on now.
  Animate() {
    if (!this._animating) {
      St.Settings.get().uninhibit_animations();
      this._animating = true;
    }
    return St.Settings.get().enable_animations;
  }

  NotResponding() {
    return global.get_window_actors().some(actor => actor.get_children().some(child =>
        child.visible && GObject.type_name(child.constructor.$gtype).includes('Dialog')));
  }
}

function init() {
  return new TestShell();
}
