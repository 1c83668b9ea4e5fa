// Shots on a headless GNOME Shell with a busy full-screen picture, on two
// cores idle and then busy: through a
// screen cast (a copy of the newest frame, and "Get NOW!" with the hide box,
// which waits for the frame without the window) beside the Screenshot
// portal; then a series at interval 1 through each, when each copy happens
// against its tick. Starts its own session; run by run_gnome.sh.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "drive_c_folder.h"
#include "gnome_session.h"
#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/linux/desktop/display_screencast.h"
#include "screenshot.h"
#include "support.h"

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void RunLoopFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Either way to the screen, noting when each copy happens.
template <class Way>
class Timed : public Way {
 public:
  using Way::Way;
  void Grab(int x, int y, int w, int h, uint8_t* dst, int stride) override {
    grabs.push_back(Now());
    Way::Grab(x, y, w, h, dst, stride);
  }
  std::vector<double> grabs;
};
using TimedCast = Timed<platform::ScreencastDisplay>;
using TimedPortal = Timed<platform::PortalDisplay>;

std::shared_ptr<TimedCast> NewCast() {
  return std::make_shared<TimedCast>(platform::ScreencastDisplay::Use::kRemembered,
                                     std::make_shared<platform::PortalDisplay>());
}

// Median milliseconds of `runs` calls, the folder emptied between them.
double MedianMs(int runs, const std::function<void()>& shot) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    shot();
    times.push_back((Now() - start) * 1000);
    (void)!std::system(("rm -f \"$KAPLO_DRIVE_C\"/*"));
    RunLoopFor(0.3);  // the window back, the screen settled
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A series of six at interval 1 with the hide box: each copy against
// k x 1 s after Start returned, and the spacing of consecutive copies.
template <class Display>
void Series(const char* name, const std::shared_ptr<Display>& display) {
  platform::SelectDisplay(display);
  display->grabs.clear();
  Form1->CheckBoxHide->SetChecked(true);
  Form1->EditTime->SetText("1");
  Form1->EditCount->SetText("6");
  const double asked = Now();
  Form1->ButtonStart->Click();
  const double start = Now();
  for (int i = 0; i < 200 && Form1->Timer1->Enabled(); ++i) RunLoopFor(0.1);
  std::printf(
      "series through %s (Start took %.0f ms)\n  shot  after its tick (ms)  after the one before "
      "(s)\n",
      name, (start - asked) * 1000);
  for (size_t k = 0; k < display->grabs.size(); ++k) {
    const double late = (display->grabs[k] - start - (k + 1.0)) * 1000;
    if (k == 0) {
      std::printf("  %4zu  %8.0f\n", k + 1, late);
    } else {
      std::printf("  %4zu  %8.0f  %22.3f\n", k + 1, late,
                  display->grabs[k] - display->grabs[k - 1]);
    }
  }
  (void)!std::system(("rm -f \"$KAPLO_DRIVE_C\"/*"));
}

int Measure(const char* load) {
  const DriveCFolder folder("kaplo-bench-gnome");
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  platform::Application->Initialize();
  platform::Application->SetTitle("Kaplo");
  auto cast = NewCast();
  platform::SelectDisplay(cast);
  platform::Application->CreateForm(&Form1);
  Form1->Show();
  RunLoopFor(1.5);

  // The cast held open as in a series.
  cast->BeginSeries();
  const double copy = MedianMs(15, [&] {
    std::vector<uint8_t> pixels(static_cast<size_t>(cast->Width()) * 4 * cast->Height());
    cast->Grab(0, 0, cast->Width(), cast->Height(), pixels.data(), cast->Width() * 4);
  });
  const double shot = MedianMs(15, [] { TakeScreenShot(true, ""); });
  Form1->CheckBoxHide->SetChecked(true);
  const double hidden = MedianMs(15, [] { Form1->Button1Click(nullptr); });
  cast->EndSeries();

  auto portal = std::make_shared<TimedPortal>();
  platform::SelectDisplay(portal);
  const double portalShot = MedianMs(7, [] { TakeScreenShot(true, ""); });

  std::printf("1920x1080, busy picture, %s, medians (ms)\n", load);
  std::printf("  screen cast: copy of the newest frame           %8.1f\n", copy);
  std::printf("  screen cast: BMP shot                           %8.1f\n", shot);
  std::printf("  screen cast: Get NOW! with the hide box (30 ms)  %8.1f\n", hidden);
  std::printf("  Screenshot portal: BMP shot                     %8.1f\n\n", portalShot);

  Series("the screen cast", NewCast());
  Series("the Screenshot portal", portal);
  platform::SelectDisplay(nullptr);
  platform::Application->Finalize();
  return 0;
}

// Runs the measures in a process of its own, as a new Kaplo would.
int MeasureInChild(const testing_support::GnomeSession& session, const char* load) {
  const pid_t child = fork();
  if (child == 0) {
    session.Enter();
    const int code = Measure(load);
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main() {
  // As on a two-core machine: the desktop and Kaplo on two cores, idle, then
  // with two busy loops there, as while something compiles.
  testing_support::OnTwoCores cores;
  testing_support::GnomeSession session(true);
  const std::string picture = session.Folder() + "/picture.png";
  testing_support::RunCommand("convert -size 1920x1080 plasma:fractal -seed 11 -depth 8 PNG24:" +
                              picture);
  const pid_t shown = session.ShowFullScreen(picture);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  session.LeaveOverview();
  session.RememberCastConsent("4f6c2a1e-8b3d-4c5e-9a7f-0123456789ab");
  int code = MeasureInChild(session, "idle");
  {
    testing_support::BusyLoops load(2);
    code |= MeasureInChild(session, "two busy loops");
  }
  testing_support::EndProcess(shown);
  return code;
}
