#include "platform/linux/desktop/screencast_session.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/desktop/event_descriptor.h"
#include "platform/linux/desktop/restore_token.h"

namespace platform {

namespace {

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr uint32_t kMonitor = 1;
constexpr uint32_t kPointerHidden = 1;
constexpr uint32_t kRememberedUntilRevoked = 2;
// How long the portal may take to make a session and take its choice of
// source, however busy the machine: no dialog is open meanwhile.
constexpr auto kSetupTime = std::chrono::seconds(25);
// How long the portal or its backend may take to close a session, however
// busy the machine.
constexpr uint64_t kCloseTimeUs = 10'000'000;

// A property of the ScreenCast interface as a number; false when the
// desktop has no such interface.
bool ReadProperty(sd_bus* bus, const char* name, uint32_t* value) {
  BusError error;
  return sd_bus_get_property_trivial(bus, kPortalName, kPortalPath, kScreenCast, name, &error.error,
                                     'u', value) >= 0;
}

// A variant holding a string or an object path.
bool ReadVariantText(sd_bus_message* message, std::string* text) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) < 0 || type != 'v' ||
      contents == nullptr || (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0)) {
    return false;
  }
  const char* value = nullptr;
  if (sd_bus_message_read(message, "v", contents, &value) < 0 || value == nullptr) return false;
  *text = value;
  return true;
}

// A variant holding (ii).
bool ReadVariantPair(sd_bus_message* message, int* first, int* second) {
  int32_t a = 0, b = 0;
  if (sd_bus_message_read(message, "v", "(ii)", &a, &b) < 0) return false;
  *first = a;
  *second = b;
  return true;
}

// streams: a(ua{sv}); the first stream is the one monitor asked for.
bool ReadFirstStream(sd_bus_message* message, CastSource* source) {
  if (sd_bus_message_enter_container(message, 'v', "a(ua{sv})") <= 0) return false;
  bool found = false;
  if (sd_bus_message_enter_container(message, 'a', "(ua{sv})") > 0) {
    if (sd_bus_message_enter_container(message, 'r', "ua{sv}") > 0) {
      found = sd_bus_message_read(message, "u", &source->node) >= 0;
      bool hasPosition = false, hasSize = false;
      if (found && sd_bus_message_enter_container(message, 'a', "{sv}") > 0) {
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
          const char* key = nullptr;
          sd_bus_message_read(message, "s", &key);
          if (key != nullptr && std::strcmp(key, "position") == 0) {
            hasPosition = ReadVariantPair(message, &source->x, &source->y);
          } else if (key != nullptr && std::strcmp(key, "size") == 0) {
            hasSize = ReadVariantPair(message, &source->width, &source->height);
          } else {
            sd_bus_message_skip(message, "v");
          }
          sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
      }
      source->placed = hasPosition && hasSize;
      sd_bus_message_exit_container(message);
    }
    // The other streams, if a desktop sent more than asked for.
    while (sd_bus_message_skip(message, "(ua{sv})") > 0) {
    }
    sd_bus_message_exit_container(message);
  }
  sd_bus_message_exit_container(message);
  return found;
}

// The portal's backends on the bus (org.freedesktop.impl.portal.desktop.*).
std::vector<std::string> PortalBackends(sd_bus* bus) {
  std::vector<std::string> backends;
  char** names = nullptr;
  if (sd_bus_list_names(bus, &names, nullptr) < 0 || names == nullptr) return backends;
  static const std::string kBackend = "org.freedesktop.impl.portal.desktop.";
  for (char** name = names; *name != nullptr; ++name) {
    if (std::strncmp(*name, kBackend.c_str(), kBackend.size()) == 0) backends.push_back(*name);
    free(*name);
  }
  free(names);
  return backends;
}

// Asks `destination` to close the session at `path` through `interface`;
// waits for its answer (within kCloseTimeUs) where `await`.
void CloseAt(sd_bus* bus, const char* destination, const std::string& path, const char* interface,
             bool await) {
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(bus, &made, destination, path.c_str(), interface, "Close") <
      0) {
    return;
  }
  const BusMessage call(made);
  if (!await) {
    sd_bus_message_set_expect_reply(call.get(), 0);
    sd_bus_send(bus, call.get(), nullptr);
    sd_bus_flush(bus);
    return;
  }
  BusError error;
  sd_bus_message* answer = nullptr;
  sd_bus_call(bus, call.get(), kCloseTimeUs, &error.error, &answer);
  const BusMessage reply(answer);
}

}  // namespace

ScreencastSession::ScreencastSession(sd_bus* bus) : bus_(bus) {}

ScreencastSession::~ScreencastSession() { Close(); }

void ScreencastSession::Close() { CloseSession(false); }

void ScreencastSession::CloseAndAwait() { CloseSession(true); }

void ScreencastSession::CloseSession(bool await) {
  if (handle_.empty() || closed_) return;
  closed_ = true;
  if (!portalGone_) {
    CloseAt(bus_, kPortalName, handle_, "org.freedesktop.portal.Session", await);
    return;
  }
  // Where the portal went away with the session open, its backend still
  // holds the desktop's side of the cast (on GNOME, mutter's stream goes
  // on): the session is closed there, under the handle the portal gave it,
  // which is the one the portal gave us.
  for (const std::string& backend : PortalBackends(bus_)) {
    CloseAt(bus_, backend.c_str(), handle_, "org.freedesktop.impl.portal.Session", true);
  }
}

void ScreencastSession::Ask(PortalRequest& request, const char* method,
                            const std::function<int(sd_bus_message*)>& append,
                            std::chrono::steady_clock::time_point deadline) {
  // A request of the session that is given up on is withdrawn with the
  // session: GNOME 43's portal service ends on a Close of a Start whose
  // dialog it shows, and fails the requests that reach it meanwhile.
  if (!handle_.empty()) request.LeaveWithdrawing();
  request.Call(kScreenCast, method, append, "The desktop's ScreenCast portal cannot be asked");
  request.Wait(deadline, wake_);
  if (request.PortalGone() && !request.Answered()) {
    throw EOutOfResources("The desktop's ScreenCast portal went away before it answered");
  }
  if (!request.Answered()) {
    abandoned_ = !handle_.empty();
    if (ReadableNow(wake_)) throw ECastCalledOff();
    throw ECastNotAnswered();
  }
  if (request.Code() == kPortalCancelled) throw ECastRefused();
  if (request.Code() != kPortalDone) {
    throw EOutOfResources("The desktop could not share the screen");
  }
}

void ScreencastSession::Start(const std::string& restoreToken,
                              std::chrono::milliseconds consentTime, int wake) {
  wake_ = wake;
  const Offer offer = ReadOffer();
  // Only Start may wait on the user; the steps before it are the portal's own.
  const auto setupBy = std::chrono::steady_clock::now() + kSetupTime;
  try {
    CreateSession(setupBy);
    SelectSources(offer, restoreToken, setupBy);
  } catch (const ECastNotAnswered&) {
    throw EOutOfResources("The desktop's ScreenCast portal did not answer in time");
  }
  StartCast(std::chrono::steady_clock::now() + consentTime);
}

ScreencastSession::Offer ScreencastSession::ReadOffer() const {
  Offer offer;
  uint32_t sourceTypes = 0;
  if (!ReadProperty(bus_, "version", &offer.version) ||
      !ReadProperty(bus_, "AvailableSourceTypes", &sourceTypes) || (sourceTypes & kMonitor) == 0) {
    throw ECastUnavailable("The desktop offers no screen cast of a monitor");
  }
  ReadProperty(bus_, "AvailableCursorModes", &offer.cursorModes);
  return offer;
}

void ScreencastSession::CreateSession(std::chrono::steady_clock::time_point deadline) {
  const std::string token = PortalToken(), sessionToken = PortalToken();
  PortalRequest request(bus_, token);
  Ask(
      request, "CreateSession",
      [&](sd_bus_message* call) {
        return sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                     "session_handle_token", "s", sessionToken.c_str());
      },
      deadline);
  request.ForEachResult([&](const char* key, sd_bus_message* results) {
    return std::strcmp(key, "session_handle") == 0 && ReadVariantText(results, &handle_);
  });
  if (handle_.empty()) throw EOutOfResources("The desktop could not share the screen");
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(bus_, &slot, kPortalName, handle_.c_str(),
                          "org.freedesktop.portal.Session", "Closed", OnClosed, this) >= 0) {
    closedMatch_.reset(slot);
  }
  // The portal leaving the bus ends the session with it, without a word.
  if (sd_bus_match_signal(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged, this) >= 0) {
    ownerMatch_.reset(slot);
  }
}

void ScreencastSession::SelectSources(const Offer& offer, const std::string& restoreToken,
                                      std::chrono::steady_clock::time_point deadline) {
  const std::string token = PortalToken();
  const bool remembers = offer.version >= 4;
  const bool hidesPointer = (offer.cursorModes & kPointerHidden) != 0;
  PortalRequest request(bus_, token);
  Ask(
      request, "SelectSources",
      [&](sd_bus_message* call) {
        int r = sd_bus_message_append(call, "o", handle_.c_str());
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "handle_token", "s", token.c_str());
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "types", "u", kMonitor);
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "multiple", "b", 0);
        if (r >= 0 && hidesPointer) {
          r = sd_bus_message_append(call, "{sv}", "cursor_mode", "u", kPointerHidden);
        }
        if (r >= 0 && remembers) {
          r = sd_bus_message_append(call, "{sv}", "persist_mode", "u", kRememberedUntilRevoked);
        }
        if (r >= 0 && remembers && LooksLikeToken(restoreToken)) {
          r = sd_bus_message_append(call, "{sv}", "restore_token", "s", restoreToken.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(call);
        return r;
      },
      deadline);
}

void ScreencastSession::StartCast(std::chrono::steady_clock::time_point deadline) {
  const std::string token = PortalToken();
  PortalRequest request(bus_, token);
  Ask(
      request, "Start",
      [&](sd_bus_message* call) {
        return sd_bus_message_append(call, "osa{sv}", handle_.c_str(), "", 1, "handle_token", "s",
                                     token.c_str());
      },
      deadline);
  bool streamed = false;
  request.ForEachResult([&](const char* key, sd_bus_message* results) {
    if (std::strcmp(key, "streams") == 0) return streamed = ReadFirstStream(results, &source_);
    if (std::strcmp(key, "restore_token") == 0) return ReadVariantText(results, &newToken_);
    return false;
  });
  if (!streamed) throw EOutOfResources("The desktop shares no monitor");
}

int ScreencastSession::OpenPipeWireRemote() {
  sd_bus_message* answer = nullptr;
  BusError error;
  const int r =
      sd_bus_call_method(bus_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
                         &error.error, &answer, "oa{sv}", handle_.c_str(), 0);
  BusMessage reply(answer);
  if (r < 0)
    throw EOutOfResources("The desktop's screen cast cannot be reached: " + error.Reason(r));
  int fd = -1;
  if (sd_bus_message_read(reply.get(), "h", &fd) < 0 || fd < 0) {
    throw EOutOfResources("The desktop's screen cast cannot be reached");
  }
  // The message owns its descriptor; ours outlives it.
  const int ours = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (ours < 0) throw EOutOfResources("The desktop's screen cast cannot be reached");
  return ours;
}

bool ScreencastSession::Closed() {
  while (!closed_ && !portalGone_ && sd_bus_process(bus_, nullptr) > 0) {
  }
  return closed_ || portalGone_;
}

int ScreencastSession::OnClosed(sd_bus_message*, void* data, sd_bus_error*) {
  static_cast<ScreencastSession*>(data)->closed_ = true;
  return 0;
}

// NameOwnerChanged(name, old owner, new owner): the portal's name without
// an owner is the portal gone.
int ScreencastSession::OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || name == nullptr ||
      std::strcmp(name, kPortalName) != 0 || (after != nullptr && *after != '\0')) {
    return 0;
  }
  auto* session = static_cast<ScreencastSession*>(data);
  session->portalGone_ = true;
  return 0;
}

}  // namespace platform
