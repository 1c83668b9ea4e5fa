// Whole shots of the screen named by DISPLAY, beside their floors, the same
// work done with nothing around it (one XShmGetImage into a kept segment, the
// same conversion to 24 bits or libjpeg reading the segment as it lies, an
// unnamed file written, put on the disk with fdatasync and named), and beside
// their parts measured on their own in the same run: a bare XShmGetImage of
// the same screen, a plain write of as many bytes to a new file, and libjpeg
// compressing the same pixels in memory.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "platform/datetime.h"
#include "platform/file_stream.h"
#include "platform/linux/capture/display_x11.h"
#include "platform/pixels.h"
#include "reference_jpeg.h"
#include "screenshot.h"

// clang-format off
// After everything else: Xlib's macros (None, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

namespace {

// Every benchmark here shoots the X display named by DISPLAY.
const bool kX11Selected = [] {
  platform::SelectDisplay(std::make_shared<platform::X11Display>());
  return true;
}();

int ScreenWidth() { return platform::GetSystemMetrics(platform::SM_CXSCREEN); }
int ScreenHeight() { return platform::GetSystemMetrics(platform::SM_CYSCREEN); }

void BM_BmpShot(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    TakeScreenShot(true, "");
    RemoveShots(state);
  }
  state.counters["MB"] = ScreenWidth() * ScreenHeight() * 3 / 1e6;
}

void BM_JpegShotQuality90(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    TakeScreenShot(false, "90");
    RemoveShots(state);
  }
}

// The bare copy's connection and segment, kept between copies.
struct BareCopy {
  Display* dpy = XOpenDisplay(nullptr);
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  BareCopy() {
    const int screen = DefaultScreen(dpy);
    image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
                            nullptr, &shm, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
    shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
  }
  ~BareCopy() {
    XShmDetach(dpy, &shm);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XCloseDisplay(dpy);
  }
  void Copy() { XShmGetImage(dpy, DefaultRootWindow(dpy), image, 0, 0, AllPlanes); }
};

// The bare copy: one XShmGetImage of the whole screen into a kept segment.
void BM_BareXShmGetImage(benchmark::State& state) {
  BareCopy bare;
  for (auto _ : state) bare.Copy();
}

// The least a shot does with its bytes: an unnamed file in the folder,
// written, put on the disk, named; removed again outside the timing.
struct FloorFile {
  int fd = open(Folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  void Write(const void* data, size_t bytes) { benchmark::DoNotOptimize(write(fd, data, bytes)); }
  void Finish(benchmark::State& state) {
    fdatasync(fd);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string path = Folder() + "/floor.bin";
    benchmark::DoNotOptimize(
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW));
    close(fd);
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
  }
};

// The BMP shot's floor on a 32-bit screen: the copy, then the rows turned
// into 24-bit ones bottom row first, a piece at a time, each written as it
// is made.
void BM_BmpFloor(benchmark::State& state) {
  Folder();
  BareCopy bare;
  const int w = bare.image->width, h = bare.image->height;
  const platform::PixelFormat screen{}, bgr = platform::Bgr24Format();
  const int stride = platform::RowStride(w, 24);
  const int rowsPerPiece = std::max(1, 256 * 1024 / stride);
  std::vector<uint8_t> piece(static_cast<size_t>(stride) * rowsPerPiece, 0);
  const std::vector<uint8_t> header(54, 0);
  for (auto _ : state) {
    bare.Copy();
    FloorFile file;
    file.Write(header.data(), header.size());
    const platform::Surface from{reinterpret_cast<uint8_t*>(bare.image->data),
                                 bare.image->bytes_per_line,
                                 w,
                                 h,
                                 false,
                                 &screen};
    for (int done = 0; done < h; done += rowsPerPiece) {
      const int rows = std::min(rowsPerPiece, h - done);
      const platform::Surface to{piece.data(), stride, w, rows, true, &bgr};
      platform::ConvertPixels(from, 0, h - done - rows, to, 0, 0, w, rows);
      file.Write(piece.data(), static_cast<size_t>(stride) * rows);
    }
    file.Finish(state);
  }
}

// The JPEG shot's floor: the copy, libjpeg reading the segment as it lies,
// and the encoded file written in one piece.
void BM_JpegFloorQuality90(benchmark::State& state) {
  Folder();
  BareCopy bare;
  const int w = bare.image->width, h = bare.image->height;
  for (auto _ : state) {
    bare.Copy();
    const std::vector<uint8_t> encoded =
        testing_support::ReferenceJpeg(reinterpret_cast<const uint8_t*>(bare.image->data), w, h,
                                       bare.image->bytes_per_line, JCS_EXT_BGRX, 4, 90);
    FloorFile file;
    file.Write(encoded.data(), encoded.size());
    file.Finish(state);
  }
}

// A plain write of as many bytes as the screen's BMP file holds (the
// screen's own depth, 24 bits for deeper screens) to a new file.
void BM_PlainWriteOfBmpSize(benchmark::State& state) {
  const std::string path = Folder() + "/plain.bin";
  const int screenBits = platform::CurrentDisplay().Format().bitsPerPixel;
  const int fileBits = screenBits > 24 ? 24 : screenBits;
  const size_t bytes =
      54 + static_cast<size_t>(platform::RowStride(ScreenWidth(), fileBits)) * ScreenHeight();
  std::vector<char> data(bytes, 'x');
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(write(fd, data.data(), data.size()));
    close(fd);
  }
}

// libjpeg alone: the same screen's pixels, in the form the library reads
// (as the screen holds them when they are 32-bit, else made 24-bit before
// the timing), to memory at quality 90 with the writer's settings.
void BM_JpegCompressionAlone(benchmark::State& state) {
  Folder();
  const int w = ScreenWidth(), h = ScreenHeight();
  platform::Display& display = platform::CurrentDisplay();
  const platform::PixelFormat screen = display.Format();
  const platform::PixelFormat bgr = platform::Bgr24Format();
  const bool bgrx = screen == platform::PixelFormat{};
  std::vector<uint8_t> grabbed(static_cast<size_t>(platform::RowStride(w, screen.bitsPerPixel)) *
                               h);
  display.Grab(0, 0, w, h, grabbed.data(), platform::RowStride(w, screen.bitsPerPixel));
  const int stride = bgrx ? w * 4 : platform::RowStride(w, 24);
  std::vector<uint8_t> pixels = grabbed;
  if (!bgrx) {
    pixels.assign(static_cast<size_t>(stride) * h, 0);
    const platform::Surface from{
        grabbed.data(), platform::RowStride(w, screen.bitsPerPixel), w, h, false, &screen};
    const platform::Surface to{pixels.data(), stride, w, h, false, &bgr};
    platform::ConvertPixels(from, 0, 0, to, 0, 0, w, h);
  }
  for (auto _ : state) {
    const std::vector<uint8_t> encoded = testing_support::ReferenceJpeg(
        pixels.data(), w, h, stride, bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR, bgrx ? 4 : 3, 90);
    state.counters["KB"] = encoded.size() / 1024.0;
  }
}

// Resident memory of this process: idle with the display open, then after
// 20 shots of each format; the frame and the kept segment for comparison.
double ResidentMB() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1e6);
}

void BM_ResidentAfter20Shots(benchmark::State& state) {
  Folder();
  const int w = ScreenWidth(), h = ScreenHeight();
  const platform::PixelFormat screen = platform::CurrentDisplay().Format();
  const double idle = ResidentMB();
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      TakeScreenShot(true, "");
      TakeScreenShot(false, "90");
      RemoveShots(state);
    }
  }
  const double frame = platform::RowStride(w, screen.bitsPerPixel) * static_cast<double>(h) / 1e6;
  state.counters["idle_MB"] = idle;
  state.counters["after_MB"] = ResidentMB();
  state.counters["frame_MB"] = frame;  // the kept segment is one frame too
  state.counters["allowed_MB"] = idle + 2 * frame;
}

}  // namespace

BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteOfBmpSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegCompressionAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegFloorQuality90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegShotQuality90)->Unit(benchmark::kMillisecond);
// Run alone (its own process), so that nothing before it counts.
BENCHMARK(BM_ResidentAfter20Shots)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
