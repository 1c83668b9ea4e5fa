/* The floor of one shot as a whole process: the least work that writes the
 * same file as kaplo --shot on a 32-bit screen, to set kaplo's time beside.
 * Each program of the floor is one way to the screen with one writer
 * (shot_floor_x11_bmp, shot_floor_x11_jpeg, shot_floor_screencopy_bmp,
 * shot_floor_screencopy_jpeg); the file is written unnamed, put on the disk
 * (fdatasync) and linked under FOLDER/NAME.
 * Usage: shot_floor_WAY_FORMAT FOLDER NAME [QUALITY] */
#define _GNU_SOURCE
#include "shot_floor.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int file = -1;

void Fail(const char* what) {
  fprintf(stderr, "shot_floor: %s\n", what);
  exit(1);
}

void WriteAll(const void* data, size_t count) {
  const char* bytes = data;
  while (count > 0) {
    const ssize_t written = write(file, bytes, count);
    if (written <= 0) Fail("write");
    bytes += written;
    count -= (size_t)written;
  }
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: shot_floor_WAY_FORMAT FOLDER NAME [QUALITY]\n");
    return 2;
  }
  file = open(argv[1], O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (file < 0) Fail("cannot create the file");
  Shoot(argc == 4 ? atoi(argv[3]) : 0);
  if (fdatasync(file) != 0) Fail("fdatasync");
  char self[64], path[4096];
  snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  snprintf(path, sizeof path, "%s/%s", argv[1], argv[2]);
  if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) Fail("cannot name the file");
  printf("%s\n", path);
  return 0;
}
