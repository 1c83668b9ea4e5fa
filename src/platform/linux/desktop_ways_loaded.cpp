// The desktop's ways for the command line: kaplo-desktop.so, opened only
// when one of them is taken, beside this program (a build tree) or where it
// is installed.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "platform/linux/desktop_ways.h"

namespace platform {

namespace {

std::string ModulePath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string beside(self, static_cast<size_t>(length));
    beside = beside.substr(0, beside.rfind('/') + 1) + "kaplo-desktop.so";
    if (access(beside.c_str(), R_OK) == 0) return beside;
  }
  return KAPLO_DESKTOP_MODULE;
}

}  // namespace

DisplayChoice DesktopWay(const std::string& way) {
  const std::string path = ModulePath();
  // Kept for the life of the process: the displays it makes are its code.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return {nullptr, "", "the desktop's ways cannot be loaded: " + std::string(dlerror())};
  }
  auto* entry = reinterpret_cast<DesktopWayEntry*>(dlsym(module, kDesktopWayEntry));
  if (entry == nullptr) return {nullptr, "", path + " has no " + kDesktopWayEntry};
  DisplayChoice choice;
  entry(way, &choice);
  return choice;
}

}  // namespace platform
