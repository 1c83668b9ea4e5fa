// Shots on the Wayland session named by WAYLAND_DISPLAY: whole BMP and JPEG
// shots through screen copy beside the bare capture of a frame, and, when a
// session bus with the Screenshot portal is there, a whole shot through the
// portal beside the portal's call alone.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_folder.h"
#include "platform/datetime.h"
#include "platform/linux/desktop/display_portal.h"
#include "platform/linux/desktop/display_screencopy.h"
#include "screenshot.h"

namespace {

std::shared_ptr<platform::ScreencopyDisplay> Screencopy() {
  static auto display = std::make_shared<platform::ScreencopyDisplay>();
  platform::SelectDisplay(display);
  return display;
}

// One frame of the output copied into the kept buffer, and nothing else.
void BM_BareScreencopyFrame(benchmark::State& state) {
  auto display = Screencopy();
  const int w = display->Width(), h = display->Height();
  for (auto _ : state) {
    platform::Display::LentPixels lent;
    benchmark::DoNotOptimize(display->GrabIntoOwnMemory(w, h, &lent));
  }
}

void BM_ScreencopyBmpShot(benchmark::State& state) {
  Folder();
  Screencopy();
  for (auto _ : state) {
    TakeScreenShot(true, "");
    RemoveShots(state);
  }
}

void BM_ScreencopyJpegShot(benchmark::State& state) {
  Folder();
  Screencopy();
  for (auto _ : state) {
    TakeScreenShot(false, "90");
    RemoveShots(state);
  }
}

// The portal's call alone: Screenshot, then its Response, on a connection of
// the benchmark's own; the picture is neither read nor deleted here.
int OnResponse(sd_bus_message*, void* data, sd_bus_error*) {
  *static_cast<bool*>(data) = true;
  return 0;
}

void BM_PortalCallAlone(benchmark::State& state) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    state.SkipWithError("no session bus");
    return;
  }
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus, &unique);
  std::string sender = unique + 1;
  for (char& c : sender) c = c == '.' ? '_' : c;
  int request = 0;
  for (auto _ : state) {
    const std::string token = "bench" + std::to_string(++request);
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    bool answered = false;
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal(bus, &slot, "org.freedesktop.portal.Desktop", path.c_str(),
                        "org.freedesktop.portal.Request", "Response", OnResponse, &answered);
    sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.portal.Screenshot", "Screenshot", nullptr, nullptr,
                       "sa{sv}", "", 2, "handle_token", "s", token.c_str(), "interactive", "b", 0);
    while (!answered) {
      if (sd_bus_process(bus, nullptr) > 0) continue;
      sd_bus_wait(bus, 60000000);
    }
    sd_bus_slot_unref(slot);
  }
  sd_bus_flush_close_unref(bus);
}

void BM_PortalBmpShot(benchmark::State& state) {
  Folder();
  static auto portal = std::make_shared<platform::PortalDisplay>();
  platform::SelectDisplay(portal);
  for (auto _ : state) {
    TakeScreenShot(true, "");
    RemoveShots(state);
  }
}

}  // namespace

BENCHMARK(BM_BareScreencopyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreencopyBmpShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreencopyJpegShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortalCallAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortalBmpShot)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The portal's placement of the primary screen comes from the window system.
  static int qtArgc = 1;
  static char name[] = "bench_wayland";
  static char* qtArgv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "wayland");
  QGuiApplication application(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  platform::SelectDisplay(nullptr);
  return 0;
}
