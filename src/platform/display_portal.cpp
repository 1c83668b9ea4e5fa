/*
 * Copies the primary screen by asking the desktop's Screenshot portal over D-Bus for a picture
 * file. Each Grab sends a new request, waits for the Response signal, loads the file the signal
 * names, deletes it and copies the wanted rectangle into the caller's memory. The bus connection
 * is opened by the first Grab or Open and kept for later ones. Sizes come from Qt's list of
 * screens and not from the portal, so a QGuiApplication must exist before Width, Height or Grab is
 * called.
 */
#include "platform/display_portal.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/errors.h"

namespace platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The primary screen in physical pixels, and where it lies in the portal's
// picture: that covers every screen (their bounding box, at the largest
// scale), the primary one at its place in the box.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;  // the primary screen in the picture
  int pictureWidth = 0, pictureHeight = 0;  // the whole picture, as expected
};

// Example: a screen of 1920x1080 at (0, 0) with ratio 1, and the primary one of 1280x720 at (1920,
// 0) with ratio 2. The box is 3200x1080 and the scale 2, so the picture is expected at 6400x2160,
// with the primary screen at x = 3840, 2560 wide and 1440 high.
Placement PrimaryPlacement() {
  if (QGuiApplication::instance() == nullptr || QGuiApplication::primaryScreen() == nullptr) {
    throw EOutOfResources("No screen is known to the window system");
  }
  QRect box;
  qreal scale = 1;
  for (const QScreen* screen : QGuiApplication::screens()) {
    box = box.united(screen->geometry());
    scale = std::max(scale, screen->devicePixelRatio());
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  const QRect geometry = primary->geometry();
  const qreal own = primary->devicePixelRatio();
  Placement p;
  p.x = static_cast<int>((geometry.x() - box.x()) * scale);
  p.y = static_cast<int>((geometry.y() - box.y()) * scale);
  p.width = static_cast<int>(geometry.width() * own);
  p.height = static_cast<int>(geometry.height() * own);
  p.pictureWidth = static_cast<int>(box.width() * scale);
  p.pictureHeight = static_cast<int>(box.height() * scale);
  return p;
}

// `came` tells an answer from a timeout. The code starts at 2, so an answer that cannot be read
// counts as a failure and not as success, which is 0.
struct Answer {
  bool came = false;
  uint32_t code = 2;
  std::string uri;
};

// Response(u code, a{sv} results): the code, and results["uri"].
int OnResponse(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* answer = static_cast<Answer*>(data);
  // Set before anything is read, so that even a malformed answer ends the wait in Screenshot.
  answer->came = true;
  if (sd_bus_message_read(message, "u", &answer->code) < 0) return 0;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(message, "s", &key);
    if (key != nullptr && std::strcmp(key, "uri") == 0) {
      const char* uri = nullptr;
      // Copied into the answer, because the text read belongs to the message and goes with it.
      if (sd_bus_message_read(message, "v", "s", &uri) >= 0 && uri != nullptr) answer->uri = uri;
    } else {
      // The value has to be passed over, or the entry could not be left and the loop would not
      // reach the next one.
      sd_bus_message_skip(message, "v");
    }
    sd_bus_message_exit_container(message);
  }
  return 0;
}

// The path on which the portal will answer, worked out beforehand from our bus name and the token:
// the name ":1.42" and the token "kaplo900_1" give a path that ends in "/request/1_42/kaplo900_1".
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
  // and waits, on this connection alone, for its answer.
  Answer Screenshot(std::chrono::milliseconds answerTime) {
    // The counter gives each request a path of its own, so a late answer to a request that timed
    // out is not taken for the answer to this one.
    const std::string token = "kaplo" + std::to_string(getpid()) + "_" + std::to_string(++requests);
    Answer answer;
    // Subscribed before the call, so that even an immediate answer is heard.
    sd_bus_slot* match = nullptr;
    const std::string expected = RequestPath(bus, token);
    if (sd_bus_match_signal(bus, &match, kPortal, expected.c_str(),
                            "org.freedesktop.portal.Request", "Response", OnResponse,
                            &answer) < 0) {
      throw EOutOfResources("Cannot listen to the desktop's Screenshot portal");
    }
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // `r` keeps the first failure: each later step runs only while it is not negative, so one
    // block below cleans up for them all.
    int r = sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath,
                                           "org.freedesktop.portal.Screenshot", "Screenshot");
    if (r >= 0) r = sd_bus_message_append(call, "s", "");
    if (r >= 0) {
      r = sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", token.c_str(), "interactive",
                                "b", 0);
    }
    // The 0 leaves sd-bus its default time limit. This reply only names the request; the picture
    // comes later by signal, and `answerTime` starts to count after this call.
    if (r >= 0) r = sd_bus_call(bus, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    if (r < 0) {
      // Copied into a string before the error that owns the message is freed.
      const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
      sd_bus_error_free(&error);
      sd_bus_slot_unref(match);
      throw EOutOfResources("The desktop's Screenshot portal cannot be asked: " + why);
    }
    // An older portal may answer on another path than the one we expect.
    sd_bus_slot* otherMatch = nullptr;
    const char* handle = nullptr;
    // The handle points into the reply, so it is compared and used before the reply is released.
    if (sd_bus_message_read(reply, "o", &handle) >= 0 && handle != nullptr && handle != expected) {
      sd_bus_match_signal(bus, &otherMatch, kPortal, handle, "org.freedesktop.portal.Request",
                          "Response", OnResponse, &answer);
    }
    sd_bus_message_unref(reply);

    const auto deadline = std::chrono::steady_clock::now() + answerTime;
    while (!answer.came) {
      // A positive result means that something was handled and more may be queued, so the loop
      // goes round without waiting; 0 means that nothing is left to do until the bus has news.
      r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      // Leaves `r` at 0, so running out of time is returned with `came` false, and Grab words the
      // message.
      if (left.count() <= 0) break;
      if (sd_bus_wait(bus, static_cast<uint64_t>(left.count())) < 0) break;
    }
    // Both subscriptions hold the address of the local `answer`, so they must end before this
    // function does.
    sd_bus_slot_unref(otherMatch);
    sd_bus_slot_unref(match);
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
  // Stored only once the bus is open, so a failed Open leaves nothing behind and the next call
  // tries again.
  connection_ = std::move(c);
}

int PortalDisplay::Width() { return PrimaryPlacement().width; }
int PortalDisplay::Height() { return PrimaryPlacement().height; }
// Has to describe the layout that Grab converts each picture to.
PixelFormat PortalDisplay::Format() { return PixelFormat{}; }

void PortalDisplay::Grab(int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  Open();
  const Answer answer = connection_->Screenshot(answerTime_);
  if (!answer.came) {
    const long long ms = answerTime_.count();
    // 60000 ms reads "60 seconds", 1500 ms reads "1500 milliseconds".
    throw EOutOfResources("The desktop did not answer the request for a screen copy within " +
                          (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                          : std::to_string(ms) + " milliseconds"));
  }
  if (answer.code == 1) throw EOutOfResources("The desktop refused the screen copy");
  if (answer.code != 0 || answer.uri.empty()) {
    throw EOutOfResources("The desktop could not copy the screen");
  }
  const std::string path = QUrl(QString::fromStdString(answer.uri)).toLocalFile().toStdString();
  const Placement primary = PrimaryPlacement();
  QImage picture(QString::fromStdString(path));
  // Done before the check below, so a file that cannot be read is deleted as well; the pixels are
  // already in memory.
  unlink(path.c_str());  // the portal leaves its file to us
  if (picture.isNull()) throw EOutOfResources("The desktop's screen copy cannot be read");
  picture = picture.convertToFormat(QImage::Format_RGB32);  // our 32-bit layout

  // The primary screen's rectangle in the picture; a picture of the primary
  // screen alone (one screen, or a desktop that gives only that) is it whole.
  int left = primary.x, top = primary.y;
  if (picture.width() == primary.width && picture.height() == primary.height) left = top = 0;
  // Keeps the row copies below from reading past the picture when the desktop sends another size
  // than expected.
  if (left + primary.width > picture.width() || top + primary.height > picture.height()) {
    throw EOutOfResources("The desktop's screen copy does not cover the primary screen");
  }
  // The rectangle is clipped to the screen, but `dst` still stands for all of it: with x = -10 and
  // w = 100, columns 0 to 89 are copied, starting 40 bytes into each row, and the first ten pixels
  // stay as they were.
  const int fromX = std::max(x, 0), fromY = std::max(y, 0);
  const int toX = std::min(x + w, primary.width), toY = std::min(y + h, primary.height);
  for (int row = fromY; row < toY; ++row) {
    const uchar* line = picture.constScanLine(top + row) + 4 * (left + fromX);
    std::memcpy(dst + static_cast<ptrdiff_t>(row - y) * dstStride + 4 * (fromX - x), line,
                static_cast<size_t>(toX - fromX) * 4);
  }
}

}  // namespace platform
