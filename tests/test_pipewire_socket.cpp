// Whether PipeWire runs, as its socket tells: a socket that takes a
// connection is PipeWire running; a socket file nothing listens on (left by
// a crash) or none at all is PipeWire gone; without a runtime folder nothing
// is told.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/desktop/pipewire_socket.h"
#include "support.h"

using namespace platform;
using namespace testing_support;

namespace {

// A Unix socket bound at `path`, listening or not.
OwnedFd BoundSocket(const std::string& path, bool listening) {
  OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd.get(), 4) != 0)) {
    ADD_FAILURE() << "cannot make a socket at " << path;
  }
  return fd;
}

TEST(PipeWireSocket, ASocketThatTakesAConnectionIsPipeWireRunningAndNoneIsPipeWireGone) {
  char pattern[] = "/tmp/kaplo-pw.XXXXXX";
  const std::string runtime = mkdtemp(pattern);
  unsetenv("PIPEWIRE_RUNTIME_DIR");
  unsetenv("PIPEWIRE_REMOTE");
  struct Case {
    const char* name;
    const char* runtimeFolder;  // nullptr: unset
    const char* remote;         // PIPEWIRE_REMOTE; nullptr: unset
    int socket;  // 0 none, 1 bound but not listening (a crash's leftover), 2 listening
    PipeWireState expected;
  };
  const Case cases[] = {
      {"listening", runtime.c_str(), nullptr, 2, PipeWireState::kRunning},
      {"left by a crash", runtime.c_str(), nullptr, 1, PipeWireState::kGone},
      {"no socket", runtime.c_str(), nullptr, 0, PipeWireState::kGone},
      {"another remote named", runtime.c_str(), "other-0", 2, PipeWireState::kGone},
      {"no runtime folder", nullptr, nullptr, 2, PipeWireState::kUntold},
      {"a relative runtime folder", "run", nullptr, 2, PipeWireState::kUntold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = runtime + "/pipewire-0";
    unlink(path.c_str());
    const OwnedFd held = c.socket == 0 ? OwnedFd() : BoundSocket(path, c.socket == 2);
    if (c.runtimeFolder != nullptr) {
      setenv("XDG_RUNTIME_DIR", c.runtimeFolder, 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    if (c.remote != nullptr) {
      setenv("PIPEWIRE_REMOTE", c.remote, 1);
    } else {
      unsetenv("PIPEWIRE_REMOTE");
    }
    EXPECT_EQ(PipeWireNow(), c.expected);
  }
  unsetenv("PIPEWIRE_REMOTE");
  RunCommand("rm -rf '" + runtime + "'");
}

}  // namespace
