/*
 * Reads the session's display variables afresh at each call and turns them into a socket path, a
 * connection test or an error text. WaylandAnswers tries the path from WaylandSocketPath and
 * reports only yes or no. NoDisplay words the failure from the same variables without trying any
 * connection, so its text holds only once the displays have been tried. An unset variable and an
 * empty one count alike throughout.
 */
#include "platform/linux/capture/session_environment.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/capture/owned_fd.h"

namespace platform {

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const char kNoDisplayNamed[] = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return value != nullptr ? value : "";
}

std::string WaylandSocketPath() {
  const std::string name = EnvironmentText("WAYLAND_DISPLAY");
  if (name.empty() || name.front() == '/') return name;
  // With XDG_RUNTIME_DIR unset, "wayland-0" would become "/wayland-0", so both callers here test
  // for that case before they use the path.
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
  // The closing zero must fit too: a path as long as sun_path is refused, one byte shorter is
  // copied whole.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  // A completed connect is the whole test; nothing is sent, and the descriptor closes on return.
  return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace platform

namespace platform {

namespace {

// The runtime folder a login to the desktop would give this user.
std::string UsualRuntimeFolder() { return "/run/user/" + std::to_string(getuid()); }

// A relative WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR: without it
// there is no path to try.
bool RuntimeFolderMissingFor(const std::string& wayland) {
  return !wayland.empty() && wayland.front() != '/' && EnvironmentText("XDG_RUNTIME_DIR").empty();
}

}  // namespace

ENoDisplay NoDisplay() {
  const std::string wayland = EnvironmentText("WAYLAND_DISPLAY");
  const std::string x11 = EnvironmentText("DISPLAY");
  if (wayland.empty() && x11.empty()) {
    return ENoDisplay(kNoDisplayNamed,
                      "Start Kaplo from within a desktop session (its terminal or its menu), or "
                      "name the display to use: DISPLAY=:0 for an X server, "
                      "WAYLAND_DISPLAY=wayland-0 for a Wayland compositor.");
  }
  std::string problem = "no display: ";
  std::string advice;
  // Each further piece of advice starts a new line; the first has no break before it.
  const auto addAdvice = [&advice](const std::string& line) {
    advice += (advice.empty() ? "" : "\n") + line;
  };
  if (RuntimeFolderMissingFor(wayland)) {
    problem +=
        "WAYLAND_DISPLAY \"" + wayland + "\" names a socket in XDG_RUNTIME_DIR, which is not set";
    addAdvice("Set XDG_RUNTIME_DIR to the session's runtime folder (" + UsualRuntimeFolder() +
              "), as logging in to the desktop does, or start Kaplo from within the desktop "
              "session.");
  } else if (!wayland.empty()) {
    problem +=
        "cannot connect to WAYLAND_DISPLAY \"" + wayland + "\" (" + WaylandSocketPath() + ")";
    addAdvice(
        "Check that the Wayland compositor runs and that WAYLAND_DISPLAY names its socket, as "
        "echo $WAYLAND_DISPLAY in a terminal of the desktop shows.");
  }
  if (!wayland.empty()) problem += "; ";
  // Advice is never empty here: with DISPLAY unset, WAYLAND_DISPLAY must be set, and its branch
  // above has added some.
  if (x11.empty()) {
    problem += "DISPLAY is not set";
  } else {
    problem += "cannot open DISPLAY \"" + x11 + "\"";
    addAdvice(
        "Check that the X server runs and lets this user in (its XAUTHORITY file, or xhost), "
        "and that DISPLAY names it, as echo $DISPLAY in a terminal of the desktop shows.");
  }
  return ENoDisplay(problem, advice);
}

}  // namespace platform
