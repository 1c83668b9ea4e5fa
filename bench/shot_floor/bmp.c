/* The BMP writer of the floor: a 24-bit file, bottom row first, each band's
 * rows turned into 24-bit ones and written as they are made. */
#include <stdint.h>
#include <stdlib.h>

#include "shot_floor.h"

/* Begin writes the header and allocates this buffer, and each Band call fills it anew and appends
   it to the file. Nothing is held back, so End has no work. The header's positive height promises
   the bottom row first: BottomUp makes the caller send the lowest band first, and Band mirrors the
   rows inside it. */
static unsigned char* rows24 = NULL;

static void Put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(v >> (8 * i));
}

void Begin(int width, int height, int quality) {
  (void)quality;
  unsigned char header[54] = {'B', 'M'};
  /* Each row is padded to a multiple of 4 bytes, so 1366 pixels take 4100 bytes, not 4098. */
  const uint32_t pixels = (uint32_t)((width * 3 + 3) / 4 * 4) * (uint32_t)height;
  Put32(header + 2, 54 + pixels);
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, (uint32_t)width);
  Put32(header + 22, (uint32_t)height);
  header[26] = 1;
  header[28] = 24;
  Put32(header + 34, pixels);
  WriteAll(header, sizeof header);
  /* One row more than a band holds. */
  rows24 = malloc((size_t)(width * 3 + 3) / 4 * 4 * (BAND_BYTES / (width * 4) + 1));
  if (rows24 == NULL) Fail("no memory");
}

int BottomUp(void) { return 1; }

void Band(const unsigned char* top, int stride, int width, int count) {
  const int out = (width * 3 + 3) / 4 * 4;
  for (int r = 0; r < count; ++r) {
    const unsigned char* from = top + (size_t)(count - 1 - r) * stride;
    unsigned char* to = rows24 + (size_t)r * out;
    for (int x = 0; x < width; ++x) {
      to[3 * x] = from[4 * x];
      to[3 * x + 1] = from[4 * x + 1];
      to[3 * x + 2] = from[4 * x + 2];
    }
  }
  WriteAll(rows24, (size_t)out * count);
}

void End(void) {}
