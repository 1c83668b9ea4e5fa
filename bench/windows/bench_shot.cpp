// Whole shots of the primary screen on Windows, beside their parts measured
// on their own in the same run: a bare BitBlt of the screen into a
// device-independent bitmap, a plain write of as many bytes to a new file,
// and libjpeg compressing the same pixels in memory. Prints the median of
// each over the repetitions (default 15, or the first argument).
//   bench_shot.exe [REPETITIONS]
// Shots go to a fresh folder under %TEMP%, removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "reference_jpeg.h"
#include "screenshot.h"

// clang-format off
// After the program's headers, whose names windows.h's macros would take.
#include <windows.h>
#include <jpeglib.h>
// clang-format on

namespace {

double MedianMilliseconds(int repetitions, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct ScreenCopy {
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  std::vector<uint8_t> bgrx;
};

// The floor of a shot's copy: the screen into a 32-bit section, then its rows.
void BareCopy(ScreenCopy* copy) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = copy->width;
  info.bmiHeader.biHeight = -copy->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ before = SelectObject(memory, section);
  BitBlt(memory, 0, 0, copy->width, copy->height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const size_t size = static_cast<size_t>(copy->width) * copy->height * 4;
  copy->bgrx.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size);
  SelectObject(memory, before);
  DeleteObject(section);
  DeleteDC(memory);
  DeleteDC(screen);
}

void PlainWrite(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

void CompressAlone(const ScreenCopy& copy) {
  testing_support::ReferenceJpeg(copy.bgrx.data(), copy.width, copy.height, copy.width * 4,
                                 JCS_EXT_BGRX, 4, 90);
}

void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"kaplo-bench-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  SetEnvironmentVariableW(L"KAPLO_DRIVE_C", folder.c_str());
  SetShotNameFormats();

  ScreenCopy copy;
  BareCopy(&copy);
  std::vector<uint8_t> bmpSized(static_cast<size_t>(copy.width) * copy.height * 3 + 54);
  std::printf("screen %dx%d, median of %d\n", copy.width, copy.height, repetitions);
  const double bare = MedianMilliseconds(repetitions, [&] { BareCopy(&copy); });
  const double write =
      MedianMilliseconds(repetitions, [&] { PlainWrite(folder + L"\\plain.bin", bmpSized); });
  const double bmp = MedianMilliseconds(repetitions, [] { TakeScreenShot(true, ""); });
  const double compress = MedianMilliseconds(repetitions, [&] { CompressAlone(copy); });
  const double jpeg = MedianMilliseconds(repetitions, [] { TakeScreenShot(false, "90"); });
  std::printf("%-28s %8.2f ms\n", "bare BitBlt + rows", bare);
  std::printf("%-28s %8.2f ms\n", "plain write of a BMP's size", write);
  std::printf("%-28s %8.2f ms  (%.2fx bare + write)\n", "BMP shot", bmp, bmp / (bare + write));
  std::printf("%-28s %8.2f ms\n", "libjpeg q90 alone", compress);
  std::printf("%-28s %8.2f ms  (%.2fx bare + libjpeg)\n", "JPEG q90 shot", jpeg,
              jpeg / (bare + compress));
  RemoveFolder(folder);
  return 0;
}
