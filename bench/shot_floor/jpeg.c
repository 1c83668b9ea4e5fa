/* The JPEG writer of the floor: libjpeg reading each band as it lies, the
 * encoded stream kept in memory and written in one piece, as kaplo does. */
#include <stdio.h>

/* clang-format off */
#include <jpeglib.h> /* after stdio.h, for FILE */
/* clang-format on */

#include "shot_floor.h"

static struct jpeg_compress_struct cinfo;
static struct jpeg_error_mgr jerr;
static unsigned char* encoded = NULL;
static unsigned long encodedSize = 0;

void Begin(int width, int height, int quality) {
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &encoded, &encodedSize);
  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
}

int BottomUp(void) { return 0; }

void Band(const unsigned char* top, int stride, int width, int count) {
  (void)width;
  JSAMPROW batch[16];
  for (int r = 0; r < count; r += 16) {
    const int n = count - r < 16 ? count - r : 16;
    for (int i = 0; i < n; ++i) batch[i] = (JSAMPROW)(top + (size_t)(r + i) * stride);
    jpeg_write_scanlines(&cinfo, batch, (JDIMENSION)n);
  }
}

void End(void) {
  jpeg_finish_compress(&cinfo);
  WriteAll(encoded, encodedSize);
}
