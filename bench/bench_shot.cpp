// Whole shots of the screen named by DISPLAY, beside their floors, the same
// work done with nothing around it (the screen copied a band at a time into a
// kept, prefaulted segment, each band turned into 24-bit rows or read by
// libjpeg as it lies, an unnamed file written, put on the disk with fdatasync
// and named), and beside
// their parts measured on their own in the same run: a bare XShmGetImage of
// the same screen, a plain write of as many bytes to a new file, and libjpeg
// compressing the same pixels in memory.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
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

// The floors' copy: the screen a band of about a megabyte at a time (as
// kaplo copies it) into a kept segment whose pages are made at once, so that
// each band is still in the cache when it is turned into the file's bytes.
struct BandCopy {
  Display* dpy = XOpenDisplay(nullptr);
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  int width = 0;
  int height = 0;
  int band = 0;
  BandCopy() {
    const int screen = DefaultScreen(dpy);
    width = DisplayWidth(dpy, screen);
    height = DisplayHeight(dpy, screen);
    band = std::max(1, (1 << 20) / (width * 4));
    image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
                            nullptr, &shm, width, band);
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * band;
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    madvise(shm.shmaddr, bytes, MADV_POPULATE_WRITE);
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
  }
  ~BandCopy() {
    XShmDetach(dpy, &shm);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XCloseDisplay(dpy);
  }
  // Rows [top, top + rows) into the segment, rows <= band.
  const uint8_t* Copy(int top, int rows) {
    image->height = rows;
    XShmGetImage(dpy, DefaultRootWindow(dpy), image, 0, top, AllPlanes);
    return reinterpret_cast<const uint8_t*>(image->data);
  }
};

// The BMP shot's floor on a 32-bit screen: bottom band first, each band
// copied, its rows turned into 24-bit ones bottom row first and written.
void BM_BmpFloor(benchmark::State& state) {
  Folder();
  BandCopy copy;
  const int w = copy.width, h = copy.height;
  const platform::PixelFormat screen{}, bgr = platform::Bgr24Format();
  const int stride = platform::RowStride(w, 24);
  std::vector<uint8_t> piece(static_cast<size_t>(stride) * copy.band, 0);
  const std::vector<uint8_t> header(54, 0);
  for (auto _ : state) {
    FloorFile file;
    file.Write(header.data(), header.size());
    for (int done = 0; done < h; done += copy.band) {
      const int rows = std::min(copy.band, h - done);
      const platform::Surface from{const_cast<uint8_t*>(copy.Copy(h - done - rows, rows)),
                                   copy.image->bytes_per_line,
                                   w,
                                   rows,
                                   false,
                                   &screen};
      const platform::Surface to{piece.data(), stride, w, rows, true, &bgr};
      platform::ConvertPixels(from, 0, 0, to, 0, 0, w, rows);
      file.Write(piece.data(), static_cast<size_t>(stride) * rows);
    }
    file.Finish(state);
  }
}

// The JPEG shot's floor: top band first, each band copied and read by
// libjpeg as it lies, the encoded stream kept in memory and written in one
// piece, as kaplo's writer does.
void BM_JpegFloorQuality90(benchmark::State& state) {
  Folder();
  BandCopy copy;
  std::vector<JSAMPROW> rows(copy.band);
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &encoded, &size);
    cinfo.image_width = static_cast<JDIMENSION>(copy.width);
    cinfo.image_height = static_cast<JDIMENSION>(copy.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int done = 0; done < copy.height; done += copy.band) {
      const int count = std::min(copy.band, copy.height - done);
      const uint8_t* band = copy.Copy(done, count);
      for (int r = 0; r < count; ++r) {
        rows[r] = const_cast<JSAMPROW>(band) + static_cast<size_t>(r) * copy.image->bytes_per_line;
      }
      jpeg_write_scanlines(&cinfo, rows.data(), static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    FloorFile file;
    file.Write(encoded, size);
    file.Finish(state);
    std::free(encoded);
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
