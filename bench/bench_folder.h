// The drive C folder of a benchmark, and the removal of its shots between
// iterations, outside the timing.
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "drive_c_folder.h"
#include "platform/datetime.h"

// A fresh folder set as drive C, with the shot names' formats in place.
// The folder goes, with what is left in it, as the program ends.
inline const std::string& Folder() {
  static const DriveCFolder folder = [] {
    platform::FormatSettings().ShortDateFormat = "yyyymmdd";
    platform::FormatSettings().LongTimeFormat = "hhmmss";
    return DriveCFolder("kaplo-bench");
  }();
  return folder.Path();
}

// Removes the shots written so far, outside the timing, so that every shot
// creates a file under its plain name as a user's shot does.
inline void RemoveShots(benchmark::State& state) {
  state.PauseTiming();
  if (DIR* dir = opendir(Folder().c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '2') unlink((Folder() + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  state.ResumeTiming();
}
