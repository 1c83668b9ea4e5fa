// The screen the program copies from: the X server, a wlroots compositor's
// screen copy, the desktop's portals, or an in-memory screen for tests. The
// program selects one at start (display_choice.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/desktop/window_marks.h"
#include "platform/pixels.h"

namespace platform {

// What the window does while a display holds the screen for a series and
// the desktop takes its time (its dialog waits on the user).
class SeriesWait {
 public:
  virtual ~SeriesWait() = default;
  // Runs the window's events until `fd` is readable; false where the series
  // was called off meanwhile (Stop, Esc, the window closed).
  virtual bool UntilReadable(int fd) = 0;
  // Changes Kaplo's window a little: a desktop that sends frames only when
  // the screen changes then sends one.
  virtual void ChangeWindow() = 0;
};

// Waits on the descriptor alone, where no window runs.
class BlockingWait : public SeriesWait {
 public:
  bool UntilReadable(int fd) override;
  void ChangeWindow() override {}
};

class Display {
 public:
  virtual ~Display() = default;

  // Connects if not yet connected; raises EOutOfResources when it cannot.
  virtual void Open() = 0;
  // Size of the primary screen now. A display that captures whole frames
  // answers from a frame it keeps for the copy that follows, so that a
  // shot's size and pixels come from one frame.
  virtual int Width() = 0;
  virtual int Height() = 0;
  // The screen's own pixel format.
  virtual PixelFormat Format() = 0;
  // Copies the rectangle (x, y, w, h) of the primary screen, in Format(),
  // to the top-down rows at `dst`. Coordinates are relative to the primary
  // screen's top-left corner; the part of the rectangle outside it is left
  // untouched. Raises EOutOfResources when the copy fails.
  virtual void Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) = 0;

  // Pixels in memory the display keeps between copies (the X server's
  // shared segment, the compositor's screen-copy buffer), lent out until
  // `lease` is dropped: the display neither writes nor frees them meanwhile.
  struct LentPixels {
    uint8_t* data = nullptr;
    int stride = 0;  // RowStride(w, Format().bitsPerPixel)
    std::shared_ptr<void> lease;
  };
  // Copies the whole primary screen, w x h in Format(), into the display's
  // own memory and lends it out, so that nothing copies the frame again.
  // False, with nothing done, where the display keeps no such memory, has
  // lent it already, or the screen is not w x h; the caller then uses Grab.
  // Raises EOutOfResources when the copy fails.
  virtual bool GrabIntoOwnMemory(int w, int h, LentPixels* out) {
    (void)w, (void)h, (void)out;
    return false;
  }

  // The process takes one shot and ends: the display may then prefer what
  // costs least for one copy over what costs least for every later one.
  virtual void PrepareForOneShot() {}

  // Where a whole screen of w x h is best read a band of rows at a time,
  // each copied into the display's own memory as it is read (one shot: no
  // whole frame is made), the rows of a band; 0 where it is not (the
  // display lends or copies whole frames, or the screen is not w x h).
  virtual int BandRows(int w, int h) {
    (void)w, (void)h;
    return 0;
  }
  // Copies the rows [y, y + rows) of the whole primary screen, `w` wide, into
  // the display's own memory and lends them out as GrabIntoOwnMemory does.
  // False, with nothing done, where it cannot (the caller then uses Grab).
  virtual bool GrabRowsIntoOwnMemory(int y, int rows, int w, LentPixels* out) {
    (void)y, (void)rows, (void)w, (void)out;
    return false;
  }

  // A series of shots begins or ends: a display fed by a stream keeps it
  // open in between. BeginSeries raises when the screen cannot be had for
  // the series (the user refused to share it), and EAbort where `wait` was
  // called off; the series then does not start.
  virtual void BeginSeries(SeriesWait& wait) { (void)wait; }
  void BeginSeries() {
    BlockingWait wait;
    BeginSeries(wait);
  }
  virtual void EndSeries() {}
  // Kaplo's window is about to be hidden; `shown` gives what it shows now.
  // A display fed by a stream asks for it, to find the window in the frames
  // that follow.
  virtual void WindowHiding(const std::function<Picture()>& shown) { (void)shown; }
  // Kaplo's window has left the screen (the window system has carried out
  // its hiding): the next shot must not show it.
  virtual void WindowLeftScreen() {}
  // The same where the desktop told from when its frames are without the
  // window (CLOCK_MONOTONIC, ns).
  virtual void WindowLeftScreenAt(int64_t shownWithoutSince) {
    (void)shownWithoutSince;
    WindowLeftScreen();
  }
  // Descriptors that become readable when the display has news for the GUI
  // thread (a stream that ended on its own); TakeNews then reads it and
  // gives why the screen held for the series was lost, or "" for nothing.
  virtual std::vector<int> NewsDescriptors() { return {}; }
  virtual std::string TakeNews() { return ""; }
};

// What the user should know, though nothing failed (the shots go another way
// than they would): said on stderr, and where a window runs, shown there once
// the handler at work has ended. The window installs its sink at start.
void SetNoticeSink(std::function<void(const std::string& notice)> sink);
void TellUser(const std::string& notice);

void SelectDisplay(std::shared_ptr<Display> display);
// The selected display; raises EOutOfResources when none is.
Display& CurrentDisplay();
// The selected display, or null when none is.
Display* SelectedDisplay();

}  // namespace platform
