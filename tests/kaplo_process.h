// The real program under a private Xvfb, driven by real key presses (xdotool).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support.h"

namespace testing_support {

class KaploProcess {
 public:
  // Starts build/kaplo (or `program`) on `display` with the drive C folder
  // `driveC`, and waits for its window. What it writes to stderr is kept.
  KaploProcess(const std::string& display, const std::string& driveC,
               const std::string& program = "");
  ~KaploProcess();

  const std::string& WindowId() const { return window_; }
  // Gives the window the keyboard (there is no window manager to do it).
  void Focus();
  // xdotool with the program's display.
  std::string Xdotool(const std::string& arguments);
  // Names of the visible windows titled "Kaplo".
  std::vector<std::string> VisibleKaploWindows();
  // Asks the window to close, as its close box does; gives the exit code
  // (-1: still running after `seconds`).
  int Close(double seconds = 10);
  bool Running();
  // Waits for the program to end by itself; gives its exit code, 128 + the
  // signal that ended it, or -1 when it still runs after `seconds`.
  int Wait(double seconds);
  // The lines it wrote to stderr so far.
  std::vector<std::string> ErrorLines() const;

 private:
  std::string display_;
  pid_t pid_ = -1;
  std::string window_;
  std::string stderrPath_;
};

// Types the interval and the count into their fields (the interval field has
// the focus) and presses Enter.
void StartSeries(KaploProcess& kaplo, const std::string& interval, const std::string& count);

// Runs build/kaplo with the environment changed by `assignments` (env's
// arguments: every "-u NAME" before any NAME=VALUE); waits for it to end. Gives the exit
// code (128 + signal when killed) and what it wrote to stderr.
std::pair<int, std::string> RunKaploToItsEnd(const std::string& assignments, double seconds);

}  // namespace testing_support
