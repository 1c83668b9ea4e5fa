// Who draws the frames round Kaplo's windows on a Wayland desktop. A frame
// the compositor draws (KWin and sway draw them for windows that let them,
// through xdg-decoration) stays on the screen round a window made invisible
// where it stands; where the compositor leaves a window that draws its own
// frame alone, Kaplo's windows are shown with Qt's frames instead, so that
// all of a window is its own surface.
#pragma once

class QWidget;

namespace platform {

enum class WindowFrames {
  kOwn,           // the compositor offers to draw none (mutter)
  kOwnWhenAsked,  // it draws them, but leaves a window that asks to draw its own alone
  kCompositors,   // it draws them, even round a window that asks to draw its own
};

// What the compositor does, asked once in the process on a connection of
// our own: a window that asks to draw its own frame, never shown, and the
// compositor's answer. kCompositors where it cannot be told.
WindowFrames CompositorWindowFrames();

// Shows a top-level window of Kaplo's; where the compositor leaves a window
// that draws its own frame alone, Qt draws it.
void ShowTopLevel(QWidget* window);

}  // namespace platform
