// libjpeg's own encoding of pixel rows with the library's defaults and a
// quality, which is what cjpeg makes of them: the reference the writer's
// files are held to, and the encoder alone in the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// After <cstdio>, which it needs.
#include <jpeglib.h>

namespace testing_support {

// `rows`: `height` rows `stride` bytes apart, each pixel `components` bytes
// in `colourSpace` (JCS_RGB, JCS_EXT_BGR, JCS_EXT_BGRX, ...).
inline std::vector<uint8_t> ReferenceJpeg(const uint8_t* rows, int width, int height, int stride,
                                          J_COLOR_SPACE colourSpace, int components,
                                          int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = colourSpace;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows) + static_cast<size_t>(cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace testing_support
