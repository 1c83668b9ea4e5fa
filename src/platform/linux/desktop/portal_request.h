// One request to the desktop portal (org.freedesktop.portal.Desktop) and its
// answer: the portal returns a Request object at once and answers later with
// that object's Response(u code, a{sv} results) signal. The Screenshot and
// the ScreenCast interfaces both speak this way.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace platform {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct BusSlotRelease {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct BusMessageRelease {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusSlot = std::unique_ptr<sd_bus_slot, BusSlotRelease>;
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageRelease>;

// A D-Bus error a call may fill in, freed once with its holder.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  // What went wrong in a call that gave `result`: the peer's words, else the system's.
  std::string Reason(int result) const {
    return error.message != nullptr ? error.message : std::strerror(-result);
  }
};

// The portal's codes in Response.
constexpr uint32_t kPortalDone = 0;
constexpr uint32_t kPortalCancelled = 1;

class PortalRequest {
 public:
  // Listens, before anything is asked, for the answer to the request made
  // with `token` and for the portal leaving the bus.
  PortalRequest(sd_bus* bus, const std::string& token);
  // Withdraws the request where it was made and never answered.
  ~PortalRequest();
  PortalRequest(const PortalRequest&) = delete;
  PortalRequest& operator=(const PortalRequest&) = delete;

  // Calls `interface`.`method` on the portal; `append` adds the arguments.
  // Raises EOutOfResources, led by `what`, when the portal cannot be asked.
  void Call(const char* interface, const char* method,
            const std::function<int(sd_bus_message*)>& append, const std::string& what);
  // Waits on this bus alone for the answer, the portal's leaving, the
  // deadline, or `wake` (a descriptor, -1 for none) becoming readable.
  // Raises EOutOfResources when the bus itself goes away.
  void Wait(std::chrono::steady_clock::time_point deadline, int wake = -1);

  // Leaves withdrawing to the caller: Close is not sent when given up on.
  void LeaveWithdrawing() { leftToCaller_ = true; }

  bool Answered() const { return answered_; }
  bool PortalGone() const { return portalGone_; }
  uint32_t Code() const { return code_; }
  // Calls `read` with each key of the results and the message positioned at
  // its variant, which `read` reads or skips (returning false to skip).
  void ForEachResult(const std::function<bool(const char* key, sd_bus_message*)>& read) const;

 private:
  static int OnResponse(sd_bus_message* message, void* data, sd_bus_error*);
  static int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*);

  sd_bus* bus_;
  std::string expected_;
  std::string handle_;  // the request's object once made; empty before
  BusSlot ownerMatch_;
  BusSlot match_;
  BusSlot otherMatch_;
  bool answered_ = false;
  bool portalGone_ = false;
  bool leftToCaller_ = false;
  uint32_t code_ = 2;
  BusMessage response_;
};

// A fresh token for a request or session of this process.
std::string PortalToken();

// Processes what the bus has, then waits for more until `deadline`, until
// `done` holds, or until `wake` (-1 for none) is readable. False when the
// bus failed.
bool ProcessBusUntil(sd_bus* bus, std::chrono::steady_clock::time_point deadline,
                     const std::function<bool()>& done, int wake = -1);

// A connection to the session bus for the desktop's portals, told who asks
// where the portal keeps a registry of applications; closed with its holder.
struct BusConnectionClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusConnection = std::unique_ptr<sd_bus, BusConnectionClose>;
// Raises EOutOfResources, led by `what`, when the bus cannot be reached.
BusConnection OpenPortalBus(const std::string& what);

// "N seconds" or "N milliseconds", for messages about time limits.
std::string DurationText(std::chrono::milliseconds time);

// What a hidden shot says, whatever the way the window was hidden, when the
// desktop still shows Kaplo's window `limit` after it was hidden: that no
// shot was taken, and what the user can do about it.
std::string WindowStillShownText(std::chrono::milliseconds limit);

}  // namespace platform
