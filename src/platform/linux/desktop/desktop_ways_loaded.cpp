// The desktop's ways for the command line: kaplo-desktop.so, opened only
// when one of them is taken, beside this program (a build tree) or where it
// is installed.
#include <dlfcn.h>
#include <unistd.h>

#include "platform/linux/desktop/desktop_ways.h"
#include "platform/linux/capture/installed_files.h"

namespace platform {

DesktopDisplay DesktopWay(DesktopRequest request) {
  const std::string path = KaploFile("kaplo-desktop.so", R_OK, KAPLO_DESKTOP_MODULE);
  // Kept for the life of the process: the displays it makes are its code.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return {nullptr, CaptureWay::kCastOrPortal,
            "the desktop's ways cannot be loaded: " + std::string(dlerror())};
  }
  auto* entry = reinterpret_cast<DesktopWayEntry*>(dlsym(module, kDesktopWayEntry));
  if (entry == nullptr)
    return {nullptr, CaptureWay::kCastOrPortal, path + " has no " + kDesktopWayEntry};
  int way = 0;
  Display* display = entry(static_cast<int>(request), &way);
  return {std::shared_ptr<Display>(display), static_cast<CaptureWay>(way), ""};
}

}  // namespace platform
