// A headless sway session of our own, as the X tests have their own Xvfb:
// sway runs as nobody with its own runtime folder, clients as us with
// another. Optionally a private session bus with the desktop's portals, or
// with a stand-in portal. Everything started is ended by its PID.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct SwayOutput {
  std::string mode;        // "1920x1080"
  std::string position;    // "0 0"
  std::string background;  // a PNG path, or a colour "#00ff00"
  std::string scale = "1";  // "2", "1.5"
  std::string transform = "normal";  // "90", "flipped-90"...
  std::string fit = "center";  // how a PNG background is placed: "fill" scales it to cover
};

class SwaySession {
 public:
  // With a `host`, sway runs nested as a client of the host's sway: its
  // outputs (WL-1, ...) are windows there, which go when their window is closed.
  explicit SwaySession(const std::vector<SwayOutput>& outputs, const SwaySession* host = nullptr);
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // The variables a client of this session needs.
  const std::map<std::string, std::string>& Environment() const { return environment_; }
  // Sets them in this process, for backends used in the test itself.
  void Enter() const;

  // A private session bus with xdg-desktop-portal (and its wlr backend) and
  // pipewire, as on a wlroots desktop. The portal's picture file is the
  // session's own: from then on this process sees a /tmp of its own (see
  // SeeOwnTmp).
  void StartPortals();
  // A private session bus with a stand-in Screenshot portal that answers
  // every request with `code` (1: refused), or never when `code` is negative.
  // With a `picture`, code 0 answers with a copy of it; with a `registry`
  // log, the stand-in offers the host application registry and writes each
  // call (Register ID, Screenshot) there.
  void StartStandInPortal(int code, const std::string& picture = "",
                          const std::string& registry = "");

  // Runs a command with the session's variables; gives its output.
  std::string Run(const std::string& command) const;
  // Key presses through the virtual keyboard (wtype arguments).
  void Type(const std::string& arguments) const;
  // How many windows titled "Kaplo" the compositor shows.
  int KaploWindows() const;
  // Whether a window titled "Kaplo" has the keyboard.
  bool KaploFocused() const;
  const std::string& Folder() const { return folder_; }
  pid_t CompositorPid() const { return sway_; }
  pid_t StandInPortalPid() const { return standInPortal_; }

 private:
  void StartBus();
  void SeeOwnTmp();

  std::string folder_;
  std::map<std::string, std::string> environment_;
  pid_t sway_ = -1;
  std::vector<pid_t> services_;  // bus, pipewire, stand-in portal
  pid_t standInPortal_ = -1;
  bool ownTmp_ = false;  // this process sees a /tmp of its own until the session ends
};

// The real program as a client of the session.
class WaylandKaplo {
 public:
  WaylandKaplo(const SwaySession& session, const std::string& driveC,
               const std::string& capture = "");
  ~WaylandKaplo();
  bool Running();
  // Closes the window as its close box would; gives the exit code (-1: still running).
  int Close(double seconds = 10);
  std::vector<std::string> ErrorLines() const;

 private:
  const SwaySession& session_;
  pid_t pid_ = -1;
  std::string stderrPath_;
};

}  // namespace testing_support
