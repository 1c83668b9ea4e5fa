/*
 * Reads a PNG through libpng's simplified API, first the header for the size, then the pixels, and
 * fills the caller's picture only once both have succeeded.
 */
#include "platform/linux/desktop/png_file.h"

#include <png.h>

#include <utility>

namespace platform {

bool ReadPng(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // as little-endian words: 0xAARRGGBB
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(static_cast<size_t>(image.width) * image.height);
  // Row stride 0 means tightly packed rows, which Picture::Row relies on.
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *out = std::move(picture);
  return true;
}

}  // namespace platform
