// Kaplo's windows made invisible where they stand, on a Wayland desktop
// that animates a window's going: GNOME fades and shrinks an unmapped
// window for about a sixth of a second, and its copy is in the shots. Each
// window's surface is given a fully transparent buffer of its own size and
// an empty input region instead: nothing closes, so the desktop animates
// nothing, places nothing anew and the keyboard stays where it is. The
// desktop's presentation feedback for that commit says when it has shown a
// frame without the windows; where it offers none (KWin 5.27), the commit's
// frame callback says that it has drawn one.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/desktop/wayland_connection.h"

struct wl_buffer;
struct wl_surface;

namespace platform {

// The destroy request of a buffer (the protocol's own is inline in a header
// that this one does not include).
void DestroyBuffer(wl_buffer* buffer);
using OwnedBuffer = OwnedProxy<wl_buffer, DestroyBuffer>;

class WaylandVeil {
 public:
  // Whether windows are veiled here rather than hidden: on Wayland, where
  // the compositor draws no frames of its own round the windows (one it
  // drew would stay on the screen), or leaves windows that draw their own
  // alone.
  static bool Offered();

  // Veils `windows` and waits until the desktop has presented a frame
  // without them (where it paints them at all: it paints no window that
  // another covers), and has carried the veiling out; raises
  // EOutOfResources, with the windows shown again, where it does not
  // answer within a limit, saying what the user can do.
  explicit WaylandVeil(const std::vector<QWidget*>& windows);
  // Shows the windows again, as Qt draws them.
  ~WaylandVeil();
  WaylandVeil(const WaylandVeil&) = delete;
  WaylandVeil& operator=(const WaylandVeil&) = delete;

  // From when frames are without the windows (CLOCK_MONOTONIC, ns): the
  // presentation of the first such frame, less half a refresh, so that a
  // stamp of that same frame a little early still counts; 0 where the
  // desktop presented none (their going then counts from now).
  int64_t ShownWithoutSince() const { return shownWithoutSince_; }
  // The same for the veil that stands now; 0 where none does.
  static int64_t StandingShownWithoutSince();

 private:
  struct Veiled {
    QPointer<QWidget> window;
    wl_surface* surface = nullptr;
    OwnedBuffer buffer;
  };
  void Lift();

  std::vector<Veiled> veiled_;
  int64_t shownWithoutSince_ = 0;
};

// Kaplo's own top-level windows on the screen now (the main window, a
// report or notice box).
std::vector<QWidget*> ShownTopLevelWindows();

}  // namespace platform
