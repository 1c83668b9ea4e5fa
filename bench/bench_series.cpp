// A real series of 10 shots at interval 1 on the screen named by DISPLAY:
// when each shot's copy of the screen happens against k x 1 s after Start,
// and the CPU time the program uses while idle and while counting down.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Unit1.h"
#include "drive_c_folder.h"
#include "platform/application.h"
#include "platform/linux/capture/display_x11.h"

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The X display, noting when each copy starts.
class TimedDisplay : public platform::X11Display {
 public:
  void Grab(int x, int y, int w, int h, uint8_t* dst, int stride) override {
    grabs.push_back(Now());
    X11Display::Grab(x, y, w, h, dst, stride);
  }
  bool GrabIntoOwnMemory(int w, int h, LentPixels* out) override {
    grabs.push_back(Now());
    if (X11Display::GrabIntoOwnMemory(w, h, out)) return true;
    grabs.pop_back();  // Grab notes it instead
    return false;
  }
  std::vector<double> grabs;
};

void RunLoopFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main() {
  const DriveCFolder folder("kaplo-series");
  auto display = std::make_shared<TimedDisplay>();
  platform::SelectDisplay(display);
  qputenv("QT_QPA_PLATFORM", "offscreen");  // the window itself is not what is measured
  platform::Application->Initialize();
  platform::Application->SetTitle("Kaplo");
  platform::Application->CreateForm(&Form1);
  Form1->Show();
  Form1->CheckBoxHide->SetChecked(false);  // no 100 ms wait: the timer alone

  double cpu = CpuSeconds();
  RunLoopFor(5);
  std::printf("CPU while idle:          %.1f ms over 5 s\n", (CpuSeconds() - cpu) * 1000);

  Form1->EditTime->SetText("1000");
  Form1->ButtonStart->Click();
  cpu = CpuSeconds();
  RunLoopFor(5);
  std::printf("CPU while counting down: %.1f ms over 5 s\n", (CpuSeconds() - cpu) * 1000);
  Form1->ButtonStop->Click();

  Form1->EditTime->SetText("1");
  Form1->EditCount->SetText("10");
  const double start = Now();
  Form1->ButtonStart->Click();
  RunLoopFor(11);
  std::printf("shot  offset from k x 1 s after Start (ms)\n");
  double worst = 0;
  for (size_t k = 0; k < display->grabs.size(); ++k) {
    const double offset = (display->grabs[k] - start - (k + 1.0)) * 1000;
    worst = std::max(worst, std::abs(offset));
    std::printf("%4zu  %+8.2f\n", k + 1, offset);
  }
  std::printf("shots: %zu, largest offset %.2f ms, series running after: %s\n\n",
              display->grabs.size(), worst, Form1->Timer1->Enabled() ? "yes" : "no");
  platform::Application->Finalize();
  return 0;
}
