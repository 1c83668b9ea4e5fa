#include "platform/linux/desktop/pipewire_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/capture/session_environment.h"

namespace platform {

namespace {

// The socket PipeWire's clients connect to: $PIPEWIRE_REMOTE, else
// pipewire-0, in the runtime folder unless the name is a path.
std::string SocketPath() {
  const std::string remote = EnvironmentText("PIPEWIRE_REMOTE");
  const std::string name = !remote.empty() ? remote : "pipewire-0";
  if (name[0] == '/') return name;
  std::string runtime = EnvironmentText("PIPEWIRE_RUNTIME_DIR");
  if (runtime.empty() || runtime[0] != '/') runtime = EnvironmentText("XDG_RUNTIME_DIR");
  if (runtime.empty() || runtime[0] != '/') return "";
  return runtime + "/" + name;
}

// A Flatpak sandbox: the cast comes through the portal's own descriptor,
// whether or not the sandbox shows PipeWire's socket.
bool InSandbox() { return access("/.flatpak-info", F_OK) == 0; }

}  // namespace

PipeWireState PipeWireNow() {
  const std::string path = SocketPath();
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path || InSandbox()) {
    return PipeWireState::kUntold;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return PipeWireState::kUntold;
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return PipeWireState::kRunning;
  }
  return errno == ECONNREFUSED || errno == ENOENT ? PipeWireState::kGone : PipeWireState::kUntold;
}

}  // namespace platform
