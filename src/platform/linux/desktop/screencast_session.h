// The desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast): a
// session that shares one monitor, started with the user's consent (or a
// consent the desktop remembers by a restore token), and the PipeWire
// remote its frames come through.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/linux/desktop/portal_request.h"

namespace platform {

// The desktop has no ScreenCast interface (or too old a one), or no way to
// it: shots go through the Screenshot portal instead.
class ECastUnavailable : public EOutOfResources {
 public:
  using EOutOfResources::EOutOfResources;
};

// The user (or the desktop) said no to sharing the screen.
class ECastRefused : public EOutOfResources {
 public:
  ECastRefused() : EOutOfResources("The desktop refused to share the screen") {}
};

// The desktop did not answer within the time given: its dialog waits on
// the user, or the consent it was shown is one it no longer knows. The
// request is withdrawn.
class ECastNotAnswered : public EOutOfResources {
 public:
  ECastNotAnswered()
      : EOutOfResources("The desktop did not answer the request to share the screen in time") {}
};

// The request was called off (Stop, Esc, the window closed) while the
// desktop had not answered; it is withdrawn.
class ECastCalledOff : public EOutOfResources {
 public:
  ECastCalledOff() : EOutOfResources("The request to share the screen was called off") {}
};

// The monitor the desktop shares, as its stream describes it.
struct CastSource {
  uint32_t node = 0;
  bool placed = false;  // the desktop said where the monitor lies
  int x = 0, y = 0, width = 0, height = 0;
};

class ScreencastSession {
 public:
  explicit ScreencastSession(sd_bus* bus);
  // Closes the session, which ends the cast.
  ~ScreencastSession();
  // Closes the session now, which ends the cast and takes away a dialog the
  // desktop shows for it; the connection stays. Where the portal has gone,
  // the session is closed at its backend.
  void Close();
  // The same, waiting for the portal's answer: once it has come, the portal
  // has done with the session and with what it keeps of the consent.
  void CloseAndAwait();
  ScreencastSession(const ScreencastSession&) = delete;
  ScreencastSession& operator=(const ScreencastSession&) = delete;

  // Creates the session, selects one monitor (without the pointer where the
  // desktop offers that, remembered as the desktop allows), and starts it;
  // the desktop asks the user unless `restoreToken` names a consent it
  // remembers, and Start's answer is waited for `consentTime`. `wake` (-1 for none) becoming
  // readable calls it off. Raises ECastUnavailable, ECastRefused, ECastNotAnswered, ECastCalledOff,
  // or EOutOfResources.
  void Start(const std::string& restoreToken, std::chrono::milliseconds consentTime, int wake = -1);
  // A descriptor of the PipeWire remote the frames come through (the
  // caller's to close). Raises EOutOfResources.
  int OpenPipeWireRemote();

  const CastSource& Source() const { return source_; }
  // A request of the session was given up on unanswered: it stays pending
  // at the desktop until the session's connection ends.
  bool Abandoned() const { return abandoned_; }
  // The token the desktop handed back for the next time; empty when none.
  const std::string& NewRestoreToken() const { return newToken_; }
  // Reads what the bus has without waiting; true once the desktop has
  // closed the session, or its portal has gone.
  bool Closed();
  // The portal left the bus while the session was open.
  bool PortalGone() const { return portalGone_; }

 private:
  // What the desktop's ScreenCast interface offers.
  struct Offer {
    uint32_t version = 0;
    uint32_t cursorModes = 0;
  };
  // The steps of Start, in the order they are asked. Each raises as Start does.
  Offer ReadOffer() const;
  void CreateSession(std::chrono::steady_clock::time_point deadline);
  void SelectSources(const Offer& offer, const std::string& restoreToken,
                     std::chrono::steady_clock::time_point deadline);
  void StartCast(std::chrono::steady_clock::time_point deadline);
  void CloseSession(bool await);
  // Asks `method` of the ScreenCast interface and waits for its answer.
  void Ask(PortalRequest& request, const char* method,
           const std::function<int(sd_bus_message*)>& append,
           std::chrono::steady_clock::time_point deadline);
  static int OnClosed(sd_bus_message* message, void* data, sd_bus_error*);
  static int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*);

  sd_bus* bus_;
  int wake_ = -1;
  std::string handle_;
  BusSlot closedMatch_;
  BusSlot ownerMatch_;
  bool closed_ = false;
  bool portalGone_ = false;
  bool abandoned_ = false;
  CastSource source_;
  std::string newToken_;
};

}  // namespace platform
