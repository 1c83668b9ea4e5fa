#include "platform/linux/desktop/display_portal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app_id.h"
#include "platform/errors.h"
#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/desktop/file_uri.h"
#include "platform/linux/desktop/png_file.h"
#include "platform/linux/desktop/portal_picture.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/desktop/wayland_connection.h"

namespace platform {

std::vector<LaidOutScreen> DesktopLayout(size_t* primary) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') {
    WaylandConnection connection;
    const WaylandOutput& first = connection.Primary();
    std::vector<LaidOutScreen> screens;
    bool placed = true;
    for (const auto& output : connection.Outputs()) {
      if (output.get() == &first) *primary = screens.size();
      placed = placed && output->placed;
      screens.push_back({output->x, output->y, output->logicalWidth, output->logicalHeight,
                         output->SeenWidth(), output->SeenHeight()});
    }
    if (placed) return screens;
  }
  const WindowSystemScreens& windowSystem = CurrentWindowSystemScreens();
  std::vector<LaidOutScreen> screens;
  if (windowSystem.layout) screens = windowSystem.layout(primary);
  if (screens.empty()) throw EOutOfResources("No screen is known to the window system");
  return screens;
}

namespace {

// Kaplo's own instances ask the portal one at a time: the wlroots portal
// writes every caller's picture to the same file, which a second caller
// would read, or delete, in the middle of the first one's shot.
class PortalTurn {
 public:
  explicit PortalTurn(std::chrono::steady_clock::time_point deadline) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    const std::string path =
        folder + "/kaplo-portal-" + std::to_string(static_cast<long>(getuid())) + ".lock";
    fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_.valid()) return;  // without the lock the shot is still taken, unordered
    while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return;  // a folder that locks nothing: go on without
      if (std::chrono::steady_clock::now() >= deadline) {
        throw EOutOfResources(
            "Another Kaplo is waiting for the desktop's Screenshot portal, which did not answer "
            "it");
      }
      usleep(10000);
    }
  }

 private:
  OwnedFd fd_;  // closed as the turn ends, and with it the lock
};

}  // namespace

struct PortalDisplay::Connection {
  BusConnection bus;
};

PortalDisplay::PortalDisplay(std::chrono::milliseconds answerTime)
    : KeptFrameDisplay(PixelFormat{}), answerTime_(answerTime) {}
PortalDisplay::~PortalDisplay() = default;

sd_bus* PortalDisplay::Bus() {
  Open();
  return connection_->bus.get();
}

void PortalDisplay::Open() {
  if (connection_) return;
  auto c = std::make_unique<Connection>();
  c->bus = OpenPortalBus("Cannot reach the session bus for the desktop's Screenshot portal");
  connection_ = std::move(c);
}

ScreenFrame PortalDisplay::CaptureFrame() {
  auto picture = std::make_shared<Picture>(TakePicture());
  ScreenFrame frame;
  frame.rows = reinterpret_cast<const uint8_t*>(picture->pixels.data());
  frame.storedWidth = picture->width;
  frame.storedHeight = picture->height;
  frame.stride = 4 * picture->width;
  frame.lease = std::move(picture);
  return frame;
}

// The primary screen, cut from the portal's picture of every screen, in
// our 32-bit layout.
Picture PortalDisplay::TakePicture() {
  Open();
  const auto deadline = std::chrono::steady_clock::now() + answerTime_;
  PortalTurn turn(deadline);
  // Asks for a picture of every screen without asking the user, and waits
  // for the answer or for the portal to leave the bus.
  const std::string token = PortalToken();
  PortalRequest request(connection_->bus.get(), token);
  request.Call(
      "org.freedesktop.portal.Screenshot", "Screenshot",
      [&](sd_bus_message* call) {
        const int r = sd_bus_message_append(call, "s", "");
        if (r < 0) return r;
        return sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                     "interactive", "b", 0);
      },
      "The desktop's Screenshot portal cannot be asked");
  request.Wait(deadline);
  if (request.PortalGone() && !request.Answered()) {
    throw EOutOfResources("The desktop's Screenshot portal went away before it answered");
  }
  if (!request.Answered()) {
    throw EOutOfResources("The desktop did not answer the request for a screen copy within " +
                          DurationText(answerTime_));
  }
  if (request.Code() == kPortalCancelled) {
    throw EOutOfResources("The desktop refused the screen copy or could not make it");
  }
  std::string uri;
  request.ForEachResult([&](const char* key, sd_bus_message* results) {
    if (std::strcmp(key, "uri") != 0) return false;
    const char* text = nullptr;
    if (sd_bus_message_read(results, "v", "s", &text) >= 0 && text != nullptr) uri = text;
    return true;
  });
  if (request.Code() != kPortalDone || uri.empty()) {
    throw EOutOfResources("The desktop could not copy the screen");
  }
  const std::string path = LocalPathOfUri(uri);
  if (path.empty()) {
    throw EOutOfResources("The desktop's screen copy is not a file Kaplo can read: " + uri);
  }
  Picture picture;
  const bool read = ReadPng(path, &picture);
  unlink(path.c_str());  // the portal leaves its file to us
  if (!read) throw EOutOfResources("The desktop's screen copy cannot be read");
  size_t primary = 0;
  const std::vector<LaidOutScreen> screens = DesktopLayout(&primary);
  return PrimaryScreenOf(picture, screens, primary);
}

}  // namespace platform
