// kaplo.exe under Wine on an Xvfb of its own whose root shows a known
// picture, in the tests' private Wine prefix; what Windows knows of its
// windows (window_probe.exe), and real key presses (xdotool).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace testing_support {

// The known picture: every pixel's colour, top row first.
struct Rgb8 {
  uint8_t r, g, b;
};
std::vector<Rgb8> KnownScreenPicture(int width, int height);

struct ProbedControl {
  std::string windowClass;
  int id = 0;
  bool visible = false;
  bool enabled = false;
  bool focused = false;
  bool checked = false;  // a check box or radio button
  int left = 0, top = 0, right = 0, bottom = 0;  // in the window's client area, in pixels
  std::string text;
};

struct ProbedWindow {
  std::string windowClass;
  bool visible = false;
  int x = 0, y = 0;                        // the frame's top-left
  int clientWidth = 0, clientHeight = 0;
  int clientX = 0, clientY = 0;            // the client area's top-left on the screen
  std::vector<ProbedControl> controls;
  const ProbedControl* Control(int id) const;
};

class WineKaplo {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;

  // `driveC`: the Linux folder KAPLO_DRIVE_C names (as Wine's Z: path);
  // empty: the prefix's real drive C. On a palette screen (depth 8) the
  // root shows a two-colour pattern instead of the known picture.
  // `dpi`: the system's DPI setting for this run (Wine's LogPixels), put
  // back to 96 at the end. `exe`: another kaplo.exe than the build's;
  // `environment`: added to Wine's.
  WineKaplo(int depth, const std::string& driveC, int dpi = 96, const std::string& exe = "",
            const std::map<std::string, std::string>& environment = {});
  ~WineKaplo();

  // Where the shots land when drive C is the real one.
  std::string PrefixDriveC() const;
  const std::vector<Rgb8>& Picture() const { return picture_; }
  const std::string& Display() const { return server_.Name(); }

  // The top-level windows titled "Kaplo": the form and any report.
  std::vector<ProbedWindow> Probe() const;
  // The form as Windows sees it.
  ProbedWindow Form() const;
  // The form as the system's accessibility tells a screen reader of it: the
  // window, then each control in the windows' order, one a line: its role
  // in the system's words and its name in quotes ("hidden" after a control
  // that is not shown).
  std::string Accessible() const;
  // xdotool key names, pressed one after the other.
  void Keys(const std::vector<std::string>& keys) const;
  // Text typed into the focused control.
  void Type(const std::string& text) const;
  // The primary screen as Windows' GDI reads it, read by ImageMagick.
  testing_support::Picture ScreenAsGdiSeesIt() const;
  // Kaplo's process still runs.
  bool Running() const;

 private:
  bool Start();
  void EndWine();
  void SetDpi(int dpi);

  Xvfb server_;
  std::vector<Rgb8> picture_;
  std::map<std::string, std::string> environment_;
  std::string exe_;
  std::string log_;
  pid_t pid_ = -1;
  int dpi_ = 96;
};

// The Windows path of a Linux path, as Wine's drive Z: shows it.
std::string WinePath(const std::string& linuxPath);

}  // namespace testing_support
