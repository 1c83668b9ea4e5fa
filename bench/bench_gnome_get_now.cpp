// "Get NOW!" with the hide box, as the user presses it: Alt+G sent through
// mutter's remote desktop to the real program on a headless GNOME Shell
// with its animations on, timed until the BMP file stands whole in drive C;
// on two cores idle and then with two busy loops there. No consent to cast
// the screen is remembered, so the shots go through the Screenshot portal.
// Starts its own session; run by run_gnome.sh. A kaplo program to time
// instead of this build's may be named as the argument.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gnome_session.h"
#include "remote_input.h"
#include "support.h"

namespace {

using namespace testing_support;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A 1920x1080 BMP at 24 bits: its header and rows padded to 4 bytes.
constexpr off_t kWholeFile = 54 + 1920 * 3 * 1080;

// Seconds from the key until the shot's file is whole; negative where none came.
double KeyToFile(RemoteInput& input, const TempDriveC& drive) {
  const double start = Now();
  if (!input.Send("keys alt+g")) return -1;
  while (Now() - start < 20) {
    for (const std::string& name : drive.Files()) {
      struct stat info {};
      if (stat(drive.File(name).c_str(), &info) == 0 && info.st_size == kWholeFile) {
        return Now() - start;
      }
    }
    Pause(1);
  }
  return -1;
}

void Measure(RemoteInput& input, const TempDriveC& drive, const char* load) {
  std::vector<double> times;
  for (int run = 0; run < 10; ++run) {
    const double seconds = KeyToFile(input, drive);
    if (seconds >= 0) times.push_back(seconds * 1000);
    Pause(300);  // the window back
    RunCommand("rm -f '" + drive.Path() + "'/*");
    Pause(800);  // the next shot in a second of its own
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::printf("  %-16s no shot came\n", load);
    return;
  }
  std::printf("  %-16s median %6.0f ms  min %6.0f  max %6.0f  (%zu of 10)\n", load,
              times[times.size() / 2], times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : KAPLO_BINARY;
  OnTwoCores cores;
  GnomeSession session(true);
  TempDriveC drive;
  const pid_t shown = session.ShowBusyPicture(session.Folder() + "/picture.png");
  session.SwitchAnimationsOn();
  const pid_t kaplo = session.Spawn(session.Folder() + "/kaplo.log",
                                    {"env", "KAPLO_DRIVE_C=" + drive.Path(), program});
  for (int i = 0; i < 200 && session.FocusTitle() != "Kaplo"; ++i) Pause(100);
  Pause(1000);
  {
    RemoteInput input(session);
    std::printf("Get NOW! on GNOME Shell 43, animations on, 1920x1080, key to written file:\n");
    Measure(input, drive, "idle");
    BusyLoops load(2);
    Measure(input, drive, "two busy loops");
  }
  EndProcess(kaplo);
  EndProcess(shown);
  return 0;
}
