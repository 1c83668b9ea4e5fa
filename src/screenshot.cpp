/*
 * Copies the primary screen into a new image and writes it as a BMP or JPEG file. TakeScreenShot
 * fills the image through GrabScreen, builds the path with ShotFileName and hands both to a
 * writer. The path depends on process-wide formats, so SetShotNameFormats has to run before the
 * first shot.
 */
#include "screenshot.h"

#include <memory>

#include "platform/errors.h"
#include "platform/owned_dc.h"
#include "writers/bmp_writer.h"
#include "writers/jpeg_writer.h"

using namespace platform;

namespace {

int ScreenBitsPerPixel() {
  const OwnedDc screen = OwnedDc::OfScreen();
  if (!screen) throw EOutOfResources(LastErrorText());
  return GetDeviceCaps(screen.get(), BITSPIXEL);
}

}  // namespace

void GrabScreen(TImage* image, int x, int y, int width, int height) {
  // Sized before the copy, because BitBlt draws nothing outside the target's bitmap.
  image->SetWidth(width);
  image->SetHeight(height);
  const OwnedDc display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  if (!display) throw EOutOfResources(LastErrorText());
  HDC target = image->Canvas()->Handle();
  if (!BitBlt(target, 0, 0, width, height, display.get(), x, y, SRCCOPY)) {
    throw EOutOfResources(LastErrorText());
  }
}

void SetShotNameFormats() {
  TFormatSettings& formats = FormatSettings();
  formats.ShortDateFormat = "yyyymmdd";
  formats.ShortTimeFormat = "hhmmss";
  formats.LongDateFormat = formats.ShortDateFormat;
  formats.LongTimeFormat = formats.ShortTimeFormat;
}

std::string ShotFileName(const SYSTEMTIME& time, const std::string& extension) {
  // With the shot formats set, 5 March 2024 at 14:07:09 and ".bmp" give c:\20240305_140709.bmp;
  // two shots within one second get the same name here.
  return "c:\\" + DateToStr(time) + "_" + TimeToStr(time) + extension;
}

void TakeScreenShot(bool bmp, const std::string& qualityText) {
  auto image = std::make_unique<TImage>();
  GrabScreen(image.get(), 0, 0, Screen()->Width(), Screen()->Height());
  TBitmap* bitmap = image->Picture()->Bitmap();
  if (bmp) {
    // Deeper than 24 bits is reduced to 24; every other depth is kept.
    if (ScreenBitsPerPixel() > 24 && bitmap != nullptr)
      bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    WriteBmpFile(bitmap, ShotFileName(GetLocalTime(), ".bmp"));
  } else {
    WriteJpegFile(bitmap, ShotFileName(GetLocalTime(), ".jpeg"), qualityText);
  }
}
