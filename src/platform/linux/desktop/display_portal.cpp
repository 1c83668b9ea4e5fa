/*
 * Takes a shot by asking the desktop over D-Bus for a picture file and turning that file into a
 * frame. The first use opens a bus connection, which later shots reuse. A capture then makes one
 * request, waits for its answer, reads and deletes the file the answer names, and cuts the picture
 * to the primary screen.
 */
#include "platform/linux/desktop/display_portal.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/app_id.h"
#include "platform/errors.h"
#include "platform/linux/desktop/desktop_layout.h"
#include "platform/linux/desktop/file_uri.h"
#include "platform/linux/desktop/png_file.h"
#include "platform/linux/desktop/portal_picture.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/desktop/portal_turn.h"

namespace platform {

struct PortalDisplay::Connection {
  BusConnection bus;
};

PortalDisplay::PortalDisplay(std::chrono::milliseconds answerTime)
    : KeptFrameDisplay(PixelFormat{}), answerTime_(answerTime) {}
PortalDisplay::~PortalDisplay() = default;

// The pointer stays owned by connection_, so it is good only while this display lives.
sd_bus* PortalDisplay::Bus() {
  Open();
  return connection_->bus.get();
}

void PortalDisplay::Open() {
  if (connection_) return;
  auto c = std::make_unique<Connection>();
  // Filled in a local first: if this raises, connection_ stays null and the next Open tries again.
  c->bus = OpenPortalBus("Cannot reach the session bus for the desktop's Screenshot portal");
  connection_ = std::move(c);
}

ScreenFrame PortalDisplay::CaptureFrame() {
  return PackedFrame(std::make_shared<Picture>(TakePicture()));
}

// The primary screen, cut from the portal's picture of every screen, in
// our 32-bit layout.
Picture PortalDisplay::TakePicture() {
  Open();
  // One deadline covers both the turn and the answer: with 60 s allowed and 10 s gone before Wait,
  // 50 s remain.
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
        // The 2 counts the key, type and value triples that follow, so it must change with them.
        return sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                     "interactive", "b", 0);
      },
      "The desktop's Screenshot portal cannot be asked");
  request.Wait(deadline);
  // An answer that came before the portal left still counts. Tested ahead of the time-out, so that
  // a vanished portal is not reported as a slow one.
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
    // The text belongs to the message, hence the copy. A failed read leaves uri empty, which
    // raises below.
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
  // Before the result is tested, so that an unreadable file is removed too.
  unlink(path.c_str());  // the portal leaves its file to us
  if (!read) throw EOutOfResources("The desktop's screen copy cannot be read");
  size_t primary = 0;
  const std::vector<LaidOutScreen> screens = DesktopLayout(&primary);
  return PrimaryScreenOf(picture, screens, primary);
}

}  // namespace platform
