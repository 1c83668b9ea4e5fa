/*
 * Takes one call to the desktop's portal from request to answer over sd-bus. The PortalRequest
 * constructor sets up its signal matches first, Call then sends the method, and Wait hands the bus
 * to ProcessBusUntil, which dispatches OnResponse and OnOwnerChanged. Those two set the flags that
 * Wait's condition tests, and OnResponse keeps the message that ForEachResult walks later. The
 * matches must stand before the call goes out, or a quick answer could be missed.
 */
#include "platform/linux/desktop/portal_request.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/app_id.h"
#include "platform/errors.h"

namespace platform {

namespace {

// Where the portal puts the Request object of a call with this token.
std::string RequestPath(sd_bus* bus, const std::string& token) {
  // With the unique name ":1.42" and the token "kaplo7_1" the path ends in
  // "/request/1_42/kaplo7_1"; dots become underscores because an object path element cannot hold
  // them.
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus, &unique);
  std::string sender = unique != nullptr ? unique + 1 : "";  // without the ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

BusSlot MatchResponse(sd_bus* bus, const std::string& path, sd_bus_message_handler_t handler,
                      void* data) {
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(bus, &slot, kPortalName, path.c_str(), "org.freedesktop.portal.Request",
                          "Response", handler, data) < 0) {
    return nullptr;
  }
  return BusSlot(slot);
}

// Tells a portal that keeps a registry of host applications (1.19 and later)
// who is asking, before the first request, so that the desktop's permission
// dialog names Kaplo and the permission it stores is Kaplo's alone. A portal
// without the registry, or one that declines, changes nothing: the shot is
// asked for without an id.
void RegisterApplication(sd_bus* bus, const std::string& appId) {
  if (appId.empty()) return;
  BusError error;
  sd_bus_message* answer = nullptr;
  // The 0 is the number of entries in the a{sv}, so no options are sent.
  sd_bus_call_method(bus, kPortalName, kPortalPath, "org.freedesktop.host.portal.Registry",
                     "Register", &error.error, &answer, "sa{sv}", appId.c_str(), 0);
  const BusMessage reply(answer);
}

}  // namespace

BusConnection OpenPortalBus(const std::string& what) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) throw EOutOfResources(what);
  // Owned from here on, so the connection is closed even if a later step throws.
  BusConnection connection(bus);
  RegisterApplication(bus, AppId());
  return connection;
}

// The process id and a counter make a token such as "kaplo1234_1", using only characters an object
// path element may hold. The counter is atomic, so two threads never get the same number.
std::string PortalToken() {
  static std::atomic<unsigned> made{0};
  return "kaplo" + std::to_string(getpid()) + "_" + std::to_string(++made);
}

// 25000 ms gives "25 seconds", while 1500 ms, not a whole number of seconds, gives "1500
// milliseconds".
std::string DurationText(std::chrono::milliseconds time) {
  const long long ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                        : std::to_string(ms) + " milliseconds";
}

std::string WindowStillShownText(std::chrono::milliseconds limit) {
  return "The shot was not taken: the desktop still showed Kaplo's window " + DurationText(limit) +
         " after it was hidden. Try again, or clear \"Hide this window during taking the "
         "screen-shot\" to take shots with the window in them";
}

bool ProcessBusUntil(sd_bus* bus, std::chrono::steady_clock::time_point deadline,
                     const std::function<bool()>& done, int wake) {
  while (!done()) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return false;
    // One call handles at most one message, so `done` is tested again after each, and the loop
    // sleeps only once nothing is queued.
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Running out of time also returns true; the caller tells it from success by its own flags.
    if (left.count() <= 0) return true;
    // The bus's own deadline (a method call's reply) may come sooner.
    uint64_t busUntil = 0;
    // sd-bus gives an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for no
    // deadline.
    if (sd_bus_get_timeout(bus, &busUntil) > 0 && busUntil != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
      // Rounded up, so that 1500 us left waits 2 ms; rounding down would make the last fraction a
      // run of zero-length polls. The comparison keeps the unsigned subtraction from wrapping once
      // the time has passed.
      const auto busLeft =
          std::chrono::milliseconds(busUntil > nowUs ? (busUntil - nowUs + 999) / 1000 : 0);
      left = std::min(left, busLeft);
    }
    pollfd watched[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {wake, POLLIN, 0}};
    const int ready = poll(watched, wake >= 0 ? 2 : 1, static_cast<int>(left.count()));
    // A signal that interrupts poll just starts another round, with the time left worked out anew.
    if (ready < 0 && errno != EINTR) return false;
    // The descriptor is not read here, so it stays readable and the caller can check whether it
    // ended the wait.
    if (wake >= 0 && (watched[1].revents & POLLIN) != 0) return true;
  }
  return true;
}

PortalRequest::PortalRequest(sd_bus* bus, const std::string& token)
    : bus_(bus), expected_(RequestPath(bus, token)) {
  sd_bus_slot* owner = nullptr;
  const std::string ownerRule =
      std::string(
          "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
          "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
      kPortalName + "'";
  // The arg0 filter lets through only changes of the portal's own name, which is why
  // OnOwnerChanged does not compare names. Both handlers get `this`, so the object must stay at
  // its address while the slots live.
  if (sd_bus_add_match(bus, &owner, ownerRule.c_str(), OnOwnerChanged, this) < 0) {
    throw EOutOfResources("Cannot listen to the desktop's portal");
  }
  ownerMatch_.reset(owner);
  match_ = MatchResponse(bus, expected_, OnResponse, this);
  if (!match_) throw EOutOfResources("Cannot listen to the desktop's portal");
}

void PortalRequest::Call(const char* interface, const char* method,
                         const std::function<int(sd_bus_message*)>& append,
                         const std::string& what) {
  sd_bus_message* made = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &made, kPortalName, kPortalPath, interface, method);
  BusMessage call(made);
  if (r >= 0) r = append(call.get());
  sd_bus_message* answer = nullptr;
  BusError error;
  // A timeout of 0 means sd-bus's default. A failure in any earlier step leaves r negative and
  // skips the call.
  if (r >= 0) r = sd_bus_call(bus_, call.get(), 0, &error.error, &answer);
  BusMessage reply(answer);
  if (r < 0) throw EOutOfResources(what + ": " + error.Reason(r));
  // An older portal may answer on another path than the one we expect.
  const char* handle = nullptr;
  // Set only after the call succeeded, so the destructor sends Close only for a request that was
  // made.
  handle_ = expected_;
  if (sd_bus_message_read(reply.get(), "o", &handle) >= 0 && handle != nullptr &&
      handle != expected_) {
    // The first match stays in place as well; OnResponse ignores whichever answer comes second.
    otherMatch_ = MatchResponse(bus_, handle, OnResponse, this);
    handle_ = handle;
  }
}

PortalRequest::~PortalRequest() {
  // A request given up on is withdrawn, so that no dialog or picture of the
  // desktop's outlives it; nothing waits for the portal's reply.
  if (handle_.empty() || answered_ || portalGone_ || leftToCaller_) return;
  // Sent without a callback, then flushed, because nobody may process this bus again to push the
  // queued message out.
  sd_bus_call_method_async(bus_, nullptr, kPortalName, handle_.c_str(),
                           "org.freedesktop.portal.Request", "Close", nullptr, nullptr, "");
  sd_bus_flush(bus_);
}

void PortalRequest::Wait(std::chrono::steady_clock::time_point deadline, int wake) {
  const bool busAlive = ProcessBusUntil(
      bus_, deadline, [this] { return answered_ || portalGone_; }, wake);
  // An answer that arrived before the bus failed still counts.
  if (!answered_ && !busAlive) throw EOutOfResources("The session bus went away");
}

void PortalRequest::ForEachResult(
    const std::function<bool(const char* key, sd_bus_message*)>& read) const {
  sd_bus_message* message = response_.get();
  if (message == nullptr) return;
  // Back to the start of the message, since OnResponse has already read the code and an earlier
  // walk may have reached the end. The code is read again only to get past it.
  sd_bus_message_rewind(message, 1);
  uint32_t code = 0;
  if (sd_bus_message_read(message, "u", &code) < 0) return;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) return;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(message, "s", &key) < 0) return;
    // A `read` that returns false must leave the variant untouched: it is skipped here, as the
    // entry can only be left once its contents are consumed.
    if (key == nullptr || !read(key, message)) sd_bus_message_skip(message, "v");
    sd_bus_message_exit_container(message);
  }
  sd_bus_message_exit_container(message);
}

int PortalRequest::OnResponse(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* request = static_cast<PortalRequest*>(data);
  if (request->answered_) return 0;
  request->answered_ = true;
  // If the code cannot be read, code_ keeps its initial 2, which is neither done nor cancelled,
  // and no results are kept.
  if (sd_bus_message_read(message, "u", &request->code_) < 0) return 0;
  // sd-bus drops its own reference after the handler, so one is taken for ForEachResult.
  request->response_.reset(sd_bus_message_ref(message));
  return 0;
}

// NameOwnerChanged(name, old owner, new owner) of the portal's name: an
// empty new owner means the portal left the bus.
int PortalRequest::OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
  if (after == nullptr || *after == '\0') static_cast<PortalRequest*>(data)->portalGone_ = true;
  return 0;
}

}  // namespace platform
