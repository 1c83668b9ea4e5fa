// A benchmark's own drive C: a fresh folder under /tmp set as KAPLO_DRIVE_C,
// taken away with what the shots left in it when its owner goes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class DriveCFolder {
 public:
  // `name`: the folder's name before mkdtemp's six letters, e.g. kaplo-bench.
  explicit DriveCFolder(const std::string& name) {
    std::string pattern = "/tmp/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(("cannot make " + pattern).c_str());
      std::exit(1);
    }
    path_ = pattern;
    setenv("KAPLO_DRIVE_C", path_.c_str(), 1);
  }
  ~DriveCFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DriveCFolder(const DriveCFolder&) = delete;
  DriveCFolder& operator=(const DriveCFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
