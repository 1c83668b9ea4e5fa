/* The floor of one shot as a whole process, in parts that each program of
 * the floor takes only as it needs them, so that a BMP floor loads no JPEG
 * or Wayland library: a way to the screen (x11.c, screencopy.c) hands the
 * screen a band at a time to a writer (bmp.c, jpeg.c), which writes the
 * file through shot_floor.c. */
#pragma once

#include <stddef.h>

/* About a megabyte of 32-bit rows, as kaplo copies a one-shot screen. */
#define BAND_BYTES (1 << 20)

/* shot_floor.c: the file, and the end of the program on a failure. */
void Fail(const char* what);
void WriteAll(const void* data, size_t count);

/* The writer: `quality` is the JPEG quality (the BMP writer has none). */
void Begin(int width, int height, int quality);
/* Whether the bands go bottom band first, as a BMP's rows. */
int BottomUp(void);
/* `count` rows of 32-bit BGRX pixels from `top` down. */
void Band(const unsigned char* top, int stride, int width, int count);
void End(void);

/* The way to the screen: the whole screen through the writer. */
void Shoot(int quality);
