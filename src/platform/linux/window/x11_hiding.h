// Kaplo's windows round a shot on an X screen. Where a compositor draws the
// screen, unmapping a window starts its closing animation (a fade, a shrink)
// and hands the keyboard to another window; so there the windows are made
// invisible where they stand instead (fully transparent, letting the pointer
// through), and the screen's pixels where they stood are read until they no
// longer show them. Without a compositor an unmapped window leaves the screen
// as the server carries it out, and only the window manager's frame round it
// is waited for.
#pragma once

#include <chrono>
#include <vector>

#include "platform/linux/desktop/picture.h"

// Xlib's own types, named without its header, whose macros clash with Qt's names.
struct _XDisplay;

namespace platform {

class X11Hiding {
 public:
  // `display`: the connection the windows were made on.
  explicit X11Hiding(_XDisplay* display);
  using Window = unsigned long;

  // Whether a compositor draws the screen now (the owner of the selection
  // _NET_WM_CM_S<screen>, which every compositing manager holds), on a
  // server that holds the screen's pixels: XWayland holds only those of X
  // programs, so there the screen cannot show a window gone.
  bool HidesInPlace() const;

  // A window about to leave the screen, with what it shows now. Made
  // invisible where it stands (`inPlace`), or else unmapped: here where
  // `unmapHere`, else by its owner next (the toolkit, which then knows it
  // hidden); its window manager's frame is noted to be waited for.
  void Leave(Window window, Picture shown, bool inPlace, bool unmapHere);
  // Waits until the screen shows none of the windows that left: the frames
  // of unmapped ones unmapped too; where they were made invisible, two reads
  // of the screen one refresh apart the same and without a trace of them.
  // Raises EOutOfResources, saying so, where that does not come within
  // `limit`.
  void WaitUntilGone(std::chrono::milliseconds limit);
  // Makes the windows made invisible visible again, as they were, and maps
  // those unmapped here; forgets the rest.
  void Return();

 private:
  struct Leaving {
    Window window;
    Window frame;  // the window itself where no window manager framed it
    Picture shown;
    bool inPlace;
    bool unmapHere;
    bool hadOpacity;
    unsigned long opacity;
  };
  // Has the compositor paint anew the place of `window` and its shadow.
  void CoverForRepaint(Window window);
  // The child of the root window that holds `window` (its frame).
  Window TopLevelOf(Window window) const;
  bool FrameUnmapped(const Leaving& leaving) const;
  // The screen's pixels where a window made invisible stood (its frame),
  // and where its own picture lies within them.
  struct Place {
    Picture pixels;
    int left = 0, top = 0;
  };
  // One place for each window made invisible; false where one could not be read.
  bool ReadPlaces(std::vector<Place>* places) const;
  bool AnyTraceIn(const std::vector<Place>& places) const;
  std::chrono::microseconds Refresh() const;

  _XDisplay* display_;
  std::vector<Leaving> leaving_;
  std::vector<Window> covers_;
};

}  // namespace platform
