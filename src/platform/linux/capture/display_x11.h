// The X server named by DISPLAY. The primary screen is the RandR primary
// monitor, or the whole root window where none is marked primary. Copies go
// through a shared-memory segment kept between copies, or through the plain
// protocol where the server cannot share memory with us (a remote display).
#pragma once

#include <memory>

#include "platform/linux/capture/display.h"

namespace platform {

class X11Display : public Display {
 public:
  X11Display();
  ~X11Display() override;

  void Open() override;
  int Width() override;
  int Height() override;
  PixelFormat Format() override;
  void Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) override;
  bool GrabIntoOwnMemory(int w, int h, LentPixels* out) override;
  // One copy goes through a small segment a band of rows at a time: the
  // server then maps a few hundred fresh pages instead of the whole screen's
  // thousands, which costs it more than the copy itself.
  void PrepareForOneShot() override;
  // For one shot, bands of about a megabyte, each through the small segment.
  int BandRows(int w, int h) override;
  bool GrabRowsIntoOwnMemory(int y, int rows, int w, LentPixels* out) override;

  // Whether the server is XWayland, which holds only the windows of X
  // programs: by its extension, or by its outputs' names where it is older
  // than that (Xwayland before 23.1). Opens the connection.
  bool ServerIsOnlyXWayland();

  // For measurements: whether copies use shared memory.
  bool UsesSharedMemory();

 private:
  struct Connection;
  // The rows [y, y + rows) of the primary monitor, `w` wide, copied into the
  // segment and lent out; false where they cannot be (the caller then copies).
  bool LendRows(int y, int rows, int w, LentPixels* out);
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform
