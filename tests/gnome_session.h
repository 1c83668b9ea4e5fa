// A headless GNOME Shell in a desktop session of its own (for the tests and
// the benchmarks): quiet, out of its overview, the Screenshot portal allowed.
#pragma once

#include <string>
#include <vector>

#include "desktop_session.h"

namespace testing_support {

class GnomeSession : public DesktopSession {
 public:
  // `withPipeWire`: PipeWire and its session manager run in the session, as
  // a desktop runs them, so that the desktop can cast the screen.
  // `monitors`: the first, 1920x1080, is the primary; the others, 1280x1024,
  // lie to its right.
  explicit GnomeSession(bool withPipeWire = false, int monitors = 1);
  ~GnomeSession();

  // The desktop remembers that the user let the screen be cast (the
  // `monitor`th, from 0), under `token` (a UUID), and Kaplo keeps the
  // token, as after an earlier consent.
  void RememberCastConsent(const std::string& token, int monitor = 0) const;
  // Kaplo keeps `token`, which the desktop need not know.
  void KeepToken(const std::string& token) const;
  // Whether the shell shows a window of this title (the portal's dialog is
  // "Screen Share").
  bool ShowsWindow(const std::string& title) const;
  // Where the window of this title lies: x, y, width, height; all 0 where
  // the shell shows none.
  std::vector<int> WindowFrame(const std::string& title) const;
  // The title of the window with the keyboard; empty where none has it.
  std::string FocusTitle() const;
  // The windows from the bottom of the stack to its top, a dialog as
  // "TITLE (over PARENT)".
  std::vector<std::string> Stacking() const;
  // Moves the window of this title, its frame's top-left to x, y.
  void MoveWindow(const std::string& title, int x, int y) const;
  // Animations on, as on a desktop with a graphics card: the shell turns
  // them off by itself on software rendering. Raises where they stay off.
  void SwitchAnimationsOn() const;
  // Whether the shell marks a window as not responding.
  bool ShowsNotResponding() const;
  // Whether the desktop's permission store holds the consent to cast under `token`.
  bool KnowsCastConsent(const std::string& token) const;
  // The PID of the desktop's portal (xdg-desktop-portal), started if it is not yet.
  pid_t PortalPid() const;
  // The token Kaplo keeps; empty when none.
  std::string KeptToken() const;
  // A busy picture of 1920x1080 made at `picture` and shown full screen,
  // out of the overview; gives the window's PID.
  pid_t ShowBusyPicture(const std::string& picture) const;
  // Leaves the overview, where the shell starts and to which it goes back
  // as it settles.
  void LeaveOverview() const;

 private:
  // Starts the shell; true once it answers on the bus, out of its overview.
  bool StartShell();
  // Ends the shell and what it started; the buses stay.
  void EndShell();

  // Calls a method of the tests' shell extension; gives gdbus's answer.
  std::string AskShell(const std::string& method) const;

  int monitors_ = 1;
  pid_t shell_ = -1;
};

}  // namespace testing_support
