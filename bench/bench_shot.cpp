// Whole shots of the screen named by DISPLAY, beside their parts measured on
// their own in the same run: a bare XShmGetImage of the same screen, a plain
// write of as many bytes to a new file, and libjpeg compressing the same
// pixels in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/display_x11.h"
#include "platform/file_stream.h"
#include "screenshot.h"

// clang-format off
// After everything else: Xlib's macros (None, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

namespace {

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kaplo-bench.XXXXXX";
    const std::string path = mkdtemp(pattern);
    setenv("KAPLO_DRIVE_C", path.c_str(), 1);
    platform::FormatSettings().ShortDateFormat = "yyyymmdd";
    platform::FormatSettings().LongTimeFormat = "hhmmss";
    platform::SelectDisplay(std::make_shared<platform::X11Display>());
    return path;
  }();
  return folder;
}

int ScreenWidth() { return platform::GetSystemMetrics(platform::SM_CXSCREEN); }
int ScreenHeight() { return platform::GetSystemMetrics(platform::SM_CYSCREEN); }

void BM_BmpShot(benchmark::State& state) {
  Folder();
  for (auto _ : state) TakeScreenShot(true, "");
  state.counters["MB"] = ScreenWidth() * ScreenHeight() * 3 / 1e6;
}

void BM_JpegShotQuality90(benchmark::State& state) {
  Folder();
  for (auto _ : state) TakeScreenShot(false, "90");
}

// The bare copy: one XShmGetImage of the whole screen into a kept segment.
void BM_BareXShmGetImage(benchmark::State& state) {
  Display* dpy = XOpenDisplay(nullptr);
  const int screen = DefaultScreen(dpy);
  XShmSegmentInfo shm{};
  XImage* image =
      XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr,
                      &shm, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
  shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(dpy, &shm);
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  for (auto _ : state) {
    XShmGetImage(dpy, RootWindow(dpy, screen), image, 0, 0, AllPlanes);
  }
  XShmDetach(dpy, &shm);
  image->data = nullptr;
  XDestroyImage(image);
  shmdt(shm.shmaddr);
  XCloseDisplay(dpy);
}

// A plain write of a 24-bit screen's worth of bytes to a new file.
void BM_PlainWriteOfBmpSize(benchmark::State& state) {
  const std::string path = Folder() + "/plain.bin";
  const size_t bytes = 54 + static_cast<size_t>((ScreenWidth() * 3 + 3) / 4 * 4) * ScreenHeight();
  std::vector<char> data(bytes, 'x');
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(write(fd, data.data(), data.size()));
    close(fd);
  }
}

// libjpeg alone: the same screen's pixels (as our capture keeps them) to
// memory at quality 90, with the writer's settings.
void BM_JpegCompressionAlone(benchmark::State& state) {
  Folder();
  const int w = ScreenWidth(), h = ScreenHeight();
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  platform::CurrentDisplay().Grab(0, 0, w, h, pixels.data(), w * 4);
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.next_scanline) * w * 4;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    state.counters["KB"] = outSize / 1024.0;
    free(out);
  }
}

void BM_PeakMemoryAfterJpegShot(benchmark::State& state) {
  Folder();
  for (auto _ : state) TakeScreenShot(false, "90");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRSS_MB"] = usage.ru_maxrss / 1024.0;
}

}  // namespace

BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteOfBmpSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegCompressionAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegShotQuality90)->Unit(benchmark::kMillisecond);
// Run alone (its own process) for the peak memory of JPEG shots.
BENCHMARK(BM_PeakMemoryAfterJpegShot)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
