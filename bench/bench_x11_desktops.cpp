// "Get NOW!" with the hide box on X11 desktops as users run them (none, a
// window manager, compositors that fade and draw shadows), with a client
// redrawing every 16 ms under the middle of Kaplo's window: Alt+G through
// xdotool, timed from the key until the BMP file stands whole in drive C,
// idle and then beside two busy loops. Desktops may be named as arguments
// (all of the tests' table otherwise); KAPLO_PROGRAM names a kaplo program
// to time instead of this build's.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kaplo_process.h"
#include "support.h"
#include "x11_desktop_session.h"

namespace {

using namespace testing_support;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A BMP of the screen at 24 bits: its header and rows padded to 4 bytes.
constexpr off_t kWholeFile = 54 + kDesktopWidth * 3 * kDesktopHeight;

// Milliseconds from the key until the shot's file is whole; negative where none came.
double KeyToFile(KaploProcess& kaplo, const TempDriveC& drive) {
  const double start = Now();
  kaplo.Xdotool("key alt+g");
  while (Now() - start < 5) {
    for (const std::string& name : drive.Files()) {
      struct stat info {};
      if (stat(drive.File(name).c_str(), &info) == 0 && info.st_size == kWholeFile)
        return (Now() - start) * 1000;
    }
    Pause(1);
  }
  return -1;
}

void Measure(KaploProcess& kaplo, const TempDriveC& drive, const char* load) {
  std::vector<double> times;
  constexpr int kRuns = 11;
  for (int run = 0; run < kRuns; ++run) {
    const double ms = KeyToFile(kaplo, drive);
    if (ms >= 0) times.push_back(ms);
    Pause(400);  // the window back
    RunCommand("rm -f '" + drive.Path() + "'/*");
    Pause(700);  // the next shot in a second of its own
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::printf("    %-15s no shot written of %d\n", load, kRuns);
    return;
  }
  std::printf("    %-15s median %5.0f ms  min %5.0f  max %5.0f  (%zu of %d written)\n", load,
              times[times.size() / 2], times.front(), times.back(), times.size(), kRuns);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = std::getenv("KAPLO_PROGRAM");
  std::printf("Get NOW!, key to written file, %dx%d, a client moving under the window:\n",
              kDesktopWidth, kDesktopHeight);
  for (const X11DesktopKind& kind : kX11Desktops) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || kind.name == std::string(argv[i]);
    if (!wanted) continue;
    std::printf("  %s\n", kind.name);
    X11DesktopSession session(kind);
    TempDriveC drive;
    KaploProcess kaplo(session.DisplayName(), drive.Path(), program != nullptr ? program : "");
    const unsigned long window = std::stoul(kaplo.WindowId());
    session.StartMovingClient(session.PlaceOf(window), 200, 70);
    session.GiveKeyboard(window);
    Pause(1000);
    Measure(kaplo, drive, "idle");
    {
      BusyLoops load(2);
      Measure(kaplo, drive, "two busy loops");
    }
    kaplo.Close();
  }
  return 0;
}
