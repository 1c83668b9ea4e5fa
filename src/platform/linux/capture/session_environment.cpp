#include "platform/linux/capture/session_environment.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/capture/owned_fd.h"

namespace platform {

const char kNoDisplayNamed[] = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string WaylandSocketPath() {
  const std::string name = EnvironmentText("WAYLAND_DISPLAY");
  if (name.empty() || name.front() == '/') return name;
  return EnvironmentText("XDG_RUNTIME_DIR") + "/" + name;
}

bool WaylandAnswers() {
  const std::string name = EnvironmentText("WAYLAND_DISPLAY");
  // A relative name lives in XDG_RUNTIME_DIR; without it there is nothing to reach.
  if (name.empty() || (name.front() != '/' && EnvironmentText("XDG_RUNTIME_DIR").empty())) {
    return false;
  }
  const std::string path = WaylandSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace platform
