// Kaplo's windows round a shot on an X screen. Where a compositor draws the
// screen, unmapping a window starts its closing animation (a fade, a shrink)
// and hands the keyboard to another window; so there the windows are made
// invisible where they stand instead (fully transparent, letting the pointer
// through). Without a compositor they are unmapped. Either way the screen's
// pixels where they stood are read until they hold no trace of the windows'
// own pictures; where a compositor draws, also until its drawing there has
// come to rest (a fade, a shadow), what other windows draw meanwhile (a video
// under Kaplo's) left out, as the X server tells of their drawing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/desktop/picture.h"
#include "platform/linux/window/window_trace.h"

// Xlib's own types, named without its header, whose macros clash with Qt's names.
struct _XDisplay;
struct _XRegion;

namespace platform {

class X11Hiding {
 public:
  // `display`: the connection the windows were made on.
  explicit X11Hiding(_XDisplay* display);
  ~X11Hiding();
  X11Hiding(const X11Hiding&) = delete;
  X11Hiding& operator=(const X11Hiding&) = delete;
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
  // Waits until the screen shows none of the windows that left; gives
  // whether its pixels were seen to (on XWayland, whose root holds only X
  // programs' pixels, only the frames' unmapping is waited for). Raises
  // EOutOfResources, saying why and what the user can do, where that does
  // not come within `limit`.
  bool WaitUntilGone(std::chrono::milliseconds limit);
  // Makes the windows made invisible visible again, as they were, and maps
  // those unmapped here; forgets the rest.
  void Return();

  // A window's _NET_WM_WINDOW_OPACITY, as it was.
  struct Opacity {
    bool had = false;
    unsigned long value = 0;
  };

 private:
  // Whether the root window's pixels are the screen's (not on XWayland).
  bool HoldsTheScreen() const;
  struct Leaving {
    Window window;
    Window frame;  // the window itself where no window manager framed it
    Picture shown;
    bool inPlace;
    bool unmapHere;
    Opacity own, frames;  // as they were on the window and on its frame
    // Where its trace is looked for on the screen (its frame, and round it
    // where a compositor may draw a shadow), and its own picture within that.
    PixelRect place;
    int left = 0, top = 0;
  };
  // Has the compositor paint anew the place of `window` and its shadow.
  void CoverForRepaint(const PixelRect& place);
  // The child of the root window that holds `window` (its frame).
  Window TopLevelOf(Window window) const;
  bool FrameUnmapped(const Leaving& leaving) const;
  // Watches what the compositor paints on the screen from now on, on a
  // connection of its own.
  void WatchPainting();
  // Watches the drawing of the other windows over the places of the windows
  // made invisible.
  void WatchOthers();
  // Whether the compositor has painted all of the places of the windows
  // made invisible since they were.
  bool PaintedOver();
  // Adds to `moving` (screen rectangles) the windows watched that drew since.
  void NoteOthersDrawing(std::vector<PixelRect>* moving);
  void StopWatching();
  // The screen's pixels of each leaving window's place; false where one
  // could not be read.
  bool ReadPlaces(std::vector<Picture>* places) const;
  bool AnyTraceIn(const std::vector<Picture>& places, const std::vector<PixelRect>& moving) const;
  // Whether the places of the windows made invisible are as they were,
  // `moving` aside.
  bool InPlaceStill(const std::vector<Picture>& before, const std::vector<Picture>& now,
                    const std::vector<PixelRect>& moving) const;
  std::chrono::microseconds Refresh() const;

  _XDisplay* display_;
  std::vector<Leaving> leaving_;
  std::vector<Window> covers_;
  // The connection that watches others' drawing, and what it watches.
  _XDisplay* watch_ = nullptr;
  int damageEvent_ = 0;
  unsigned long rootDamage_ = 0;
  _XRegion* painted_ = nullptr;
  struct Watched {
    unsigned long damage;
    Window window;
    PixelRect place;
    bool drew;
  };
  std::vector<Watched> watched_;
};

}  // namespace platform
