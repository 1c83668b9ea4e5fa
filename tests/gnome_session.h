// A headless GNOME Shell in a desktop session of its own (for the tests and
// the benchmarks): quiet, out of its overview, the Screenshot portal allowed.
#pragma once

#include <string>

#include "desktop_session.h"

namespace testing_support {

class GnomeSession : public DesktopSession {
 public:
  // `withPipeWire`: PipeWire and its session manager run in the session, as
  // a desktop runs them, so that the desktop can cast the screen.
  explicit GnomeSession(bool withPipeWire = false);
  ~GnomeSession();

  // The desktop remembers that the user let the screen be cast, under
  // `token` (a UUID), and Kaplo keeps the token, as after an earlier consent.
  void RememberCastConsent(const std::string& token) const;
  // The token Kaplo keeps; empty when none.
  std::string KeptToken() const;
  // Leaves the overview, where the shell starts and to which it goes back
  // as it settles.
  void LeaveOverview() const;

 private:
  // Starts the shell; true once it answers on the bus, out of its overview.
  bool StartShell();
  // Ends the shell and what it started; the buses stay.
  void EndShell();

  pid_t shell_ = -1;
};

}  // namespace testing_support
