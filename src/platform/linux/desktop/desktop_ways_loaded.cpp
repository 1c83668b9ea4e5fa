// The desktop's ways for the command line, opened only when one of them is
// taken, beside this program (a build tree) or where they are installed:
// screen copy from kaplo-screencopy.so, which needs Wayland alone, the
// portals and the screen cast from kaplo-desktop.so.
#include <dlfcn.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/linux/capture/installed_files.h"
#include "platform/linux/desktop/desktop_ways.h"

namespace platform {

namespace {

// The entry `name` of the module `file`; raises ENoDisplay, saying why, where
// there is none.
void* ModuleEntry(const std::string& file, const std::string& installed, const char* name) {
  const std::string path = KaploFile(file, R_OK, installed);
  // Kept for the life of the process: the displays it makes are its code.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    throw ENoDisplay("the desktop's ways cannot be loaded: " + std::string(dlerror()));
  }
  void* entry = dlsym(module, name);
  if (entry == nullptr) throw ENoDisplay(path + " has no " + name);
  return entry;
}

}  // namespace

DesktopDisplay DesktopWay(DesktopRequest request) {
  if (request == DesktopRequest::kScreencopy || request == DesktopRequest::kCompositor) {
    auto* entry = reinterpret_cast<ScreencopyWayEntry*>(
        ModuleEntry("kaplo-screencopy.so", KAPLO_SCREENCOPY_MODULE, kScreencopyWayEntry));
    Display* screencopy = entry(request == DesktopRequest::kCompositor ? 1 : 0);
    if (screencopy != nullptr) {
      return {std::shared_ptr<Display>(screencopy), CaptureWay::kScreencopy};
    }
    // A compositor without screen copy: its portals.
    request = DesktopRequest::kCastOrPortal;
  }
  auto* entry = reinterpret_cast<DesktopWayEntry*>(
      ModuleEntry("kaplo-desktop.so", KAPLO_DESKTOP_MODULE, kDesktopWayEntry));
  int way = 0;
  Display* display = entry(static_cast<int>(request), &way);
  return {std::shared_ptr<Display>(display), static_cast<CaptureWay>(way)};
}

}  // namespace platform
