#include "platform/linux/display_portal.h"

#include <systemd/sd-bus.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "platform/app_id.h"
#include "platform/errors.h"
#include "platform/linux/portal_picture.h"
#include "platform/linux/wayland_connection.h"

namespace platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The kept picture of the primary screen answers questions about the screen
// for this long, so that a shot's size and pixels come from one picture.
constexpr auto kPictureKept = std::chrono::milliseconds(500);

// The screens and which is the primary, from the compositor where Kaplo
// reaches it (xdg-output tells every output's logical place, whatever its
// scale), else from the window system.
std::vector<LaidOutScreen> ScreenLayout(size_t* primary) {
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

}  // namespace

namespace {

struct Answer {
  bool came = false;
  bool portalGone = false;
  uint32_t code = 2;
  std::string uri;
};

// Response(u code, a{sv} results): the code, and results["uri"].
int OnResponse(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* answer = static_cast<Answer*>(data);
  answer->came = true;
  if (sd_bus_message_read(message, "u", &answer->code) < 0) return 0;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(message, "s", &key);
    if (key != nullptr && std::strcmp(key, "uri") == 0) {
      const char* uri = nullptr;
      if (sd_bus_message_read(message, "v", "s", &uri) >= 0 && uri != nullptr) answer->uri = uri;
    } else {
      sd_bus_message_skip(message, "v");
    }
    sd_bus_message_exit_container(message);
  }
  return 0;
}

// NameOwnerChanged(name, old owner, new owner) of the portal's name: an
// empty new owner means the portal left the bus.
int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
  if (after == nullptr || *after == '\0') static_cast<Answer*>(data)->portalGone = true;
  return 0;
}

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
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;  // without the lock the shot is still taken, as before
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return;  // a folder that locks nothing: go on without
      if (std::chrono::steady_clock::now() >= deadline) {
        close(fd_);
        fd_ = -1;
        throw EOutOfResources(
            "Another Kaplo is waiting for the desktop's Screenshot portal, which did not answer it");
      }
      usleep(10000);
    }
  }
  ~PortalTurn() {
    if (fd_ >= 0) close(fd_);  // and with it the lock
  }
  PortalTurn(const PortalTurn&) = delete;
  PortalTurn& operator=(const PortalTurn&) = delete;

 private:
  int fd_ = -1;
};

// Tells a portal that keeps a registry of host applications (1.19 and later)
// who is asking, before the first request, so that the desktop's permission
// dialog names Kaplo and the permission it stores is Kaplo's alone. A portal
// without the registry, or one that declines, changes nothing: the shot is
// asked for as before.
void RegisterApplication(sd_bus* bus, const std::string& appId) {
  if (appId.empty()) return;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  sd_bus_call_method(bus, kPortal, kPortalPath, "org.freedesktop.host.portal.Registry",
                     "Register", &error, &reply, "sa{sv}", appId.c_str(), 0);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
}

std::string RequestPath(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus, &unique);
  std::string sender = unique != nullptr ? unique + 1 : "";  // without the ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

struct PortalDisplay::Connection {
  sd_bus* bus = nullptr;
  unsigned requests = 0;
  ~Connection() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }

  // Asks the portal for a picture of every screen without asking the user,
  // and waits, on this connection alone, for its answer or for the portal
  // to leave the bus.
  Answer Screenshot(std::chrono::steady_clock::time_point deadline) {
    const std::string token = "kaplo" + std::to_string(getpid()) + "_" + std::to_string(++requests);
    Answer answer;
    sd_bus_slot* ownerMatch = nullptr;
    const std::string ownerRule = std::string(
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") + kPortal + "'";
    if (sd_bus_add_match(bus, &ownerMatch, ownerRule.c_str(), OnOwnerChanged, &answer) < 0) {
      throw EOutOfResources("Cannot listen to the desktop's Screenshot portal");
    }
    // Subscribed before the call, so that even an immediate answer is heard.
    sd_bus_slot* match = nullptr;
    const std::string expected = RequestPath(bus, token);
    if (sd_bus_match_signal(bus, &match, kPortal, expected.c_str(),
                            "org.freedesktop.portal.Request", "Response", OnResponse,
                            &answer) < 0) {
      sd_bus_slot_unref(ownerMatch);
      throw EOutOfResources("Cannot listen to the desktop's Screenshot portal");
    }
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath,
                                           "org.freedesktop.portal.Screenshot", "Screenshot");
    if (r >= 0) r = sd_bus_message_append(call, "s", "");
    if (r >= 0) {
      r = sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", token.c_str(), "interactive",
                                "b", 0);
    }
    if (r >= 0) r = sd_bus_call(bus, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    if (r < 0) {
      const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
      sd_bus_error_free(&error);
      sd_bus_slot_unref(match);
      sd_bus_slot_unref(ownerMatch);
      throw EOutOfResources("The desktop's Screenshot portal cannot be asked: " + why);
    }
    // An older portal may answer on another path than the one we expect.
    sd_bus_slot* otherMatch = nullptr;
    const char* handle = nullptr;
    if (sd_bus_message_read(reply, "o", &handle) >= 0 && handle != nullptr && handle != expected) {
      sd_bus_match_signal(bus, &otherMatch, kPortal, handle, "org.freedesktop.portal.Request",
                          "Response", OnResponse, &answer);
    }
    sd_bus_message_unref(reply);

    while (!answer.came && !answer.portalGone) {
      r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (sd_bus_wait(bus, static_cast<uint64_t>(left.count())) < 0) break;
    }
    sd_bus_slot_unref(otherMatch);
    sd_bus_slot_unref(match);
    sd_bus_slot_unref(ownerMatch);
    if (!answer.came && r < 0) throw EOutOfResources("The session bus went away");
    return answer;
  }
};

PortalDisplay::PortalDisplay(std::chrono::milliseconds answerTime) : answerTime_(answerTime) {}
PortalDisplay::~PortalDisplay() = default;

void PortalDisplay::Open() {
  if (connection_) return;
  auto c = std::make_unique<Connection>();
  if (sd_bus_open_user(&c->bus) < 0) {
    throw EOutOfResources("Cannot reach the session bus for the desktop's Screenshot portal");
  }
  RegisterApplication(c->bus, AppId());
  connection_ = std::move(c);
}

int PortalDisplay::Width() { return PictureToDescribe().width; }
int PortalDisplay::Height() { return PictureToDescribe().height; }
PixelFormat PortalDisplay::Format() { return PixelFormat{}; }

const Picture& PortalDisplay::PictureToDescribe() {
  const bool recent = std::chrono::steady_clock::now() - pictureTaken_ < kPictureKept;
  if (!picture_ || !recent || pictureHandedOut_) {
    picture_ = std::make_unique<Picture>(TakePicture());
    pictureTaken_ = std::chrono::steady_clock::now();
    pictureHandedOut_ = false;
  }
  return *picture_;
}

void PortalDisplay::Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  const Picture& picture = PictureToDescribe();
  pictureHandedOut_ = true;
  const int fromX = std::max(x, 0), fromY = std::max(y, 0);
  const int toX = std::min(x + w, picture.width), toY = std::min(y + h, picture.height);
  for (int row = fromY; row < toY; ++row) {
    const uint32_t* line = picture.Row(row) + fromX;
    std::memcpy(dst + static_cast<ptrdiff_t>(row - y) * dstStride + 4 * (fromX - x), line,
                static_cast<size_t>(toX - fromX) * 4);
  }
}

// The primary screen, cut from the portal's picture of every screen, in
// our 32-bit layout.
Picture PortalDisplay::TakePicture() {
  Open();
  const auto deadline = std::chrono::steady_clock::now() + answerTime_;
  PortalTurn turn(deadline);
  const Answer answer = connection_->Screenshot(deadline);
  if (answer.portalGone && !answer.came) {
    throw EOutOfResources("The desktop's Screenshot portal went away before it answered");
  }
  if (!answer.came) {
    const long long ms = answerTime_.count();
    throw EOutOfResources("The desktop did not answer the request for a screen copy within " +
                          (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                          : std::to_string(ms) + " milliseconds"));
  }
  if (answer.code == 1) {
    throw EOutOfResources("The desktop refused the screen copy or could not make it");
  }
  if (answer.code != 0 || answer.uri.empty()) {
    throw EOutOfResources("The desktop could not copy the screen");
  }
  const std::string path = LocalPathOfUri(answer.uri);
  if (path.empty()) {
    throw EOutOfResources("The desktop's screen copy is not a file Kaplo can read: " + answer.uri);
  }
  Picture picture;
  const bool read = ReadPng(path, &picture);
  unlink(path.c_str());  // the portal leaves its file to us
  if (!read) throw EOutOfResources("The desktop's screen copy cannot be read");
  size_t primary = 0;
  const std::vector<LaidOutScreen> screens = ScreenLayout(&primary);
  return PrimaryScreenOf(picture, screens, primary);
}

}  // namespace platform
