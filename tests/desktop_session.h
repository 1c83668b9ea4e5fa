// A desktop session of the tests' own (GNOME Shell, KWin): a folder with its
// home and runtime directory, a private session bus and a second one standing
// in for the system bus, each ended by its PID, as are the services the buses
// started (found by a variable in their environment).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class DesktopSession {
 public:
  // `desktop`: XDG_CURRENT_DESKTOP ("GNOME", "KDE").
  DesktopSession(const std::string& name, const std::string& desktop);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Sets the session's variables in this process (and drops DISPLAY).
  void Enter() const;
  // Runs a shell command with the session's variables; gives its output.
  std::string Run(const std::string& command) const;
  // Starts a program with the session's variables, its output to `log`.
  pid_t Spawn(const std::string& log, const std::vector<std::string>& command) const;
  void Set(const std::string& name, const std::string& value) { environment_[name] = value; }
  // PipeWire and its session manager, as a desktop runs them, so that the
  // desktop can cast the screen; they end with the session.
  void StartPipeWire();
  // PipeWire ends at once, as in a crash; its session manager stays.
  void KillPipeWire();
  // Waits until the desktop's portal answers (started through the bus if it
  // is not yet); raises when it does not within 2 minutes.
  void WaitUntilPortalAnswers() const;
  // A full-screen window showing the picture file, in a child process of
  // its own; gives its PID.
  pid_t ShowFullScreen(const std::string& picture) const;
  // The same showing each picture in turn, `secondsEach` seconds each.
  pid_t ShowFullScreen(const std::vector<std::string>& pictures, int secondsEach) const;

  // A small window titled `title` with a line to type into, in a child
  // process of its own, which writes what the line holds to `typed` at each
  // change; gives its PID.
  pid_t ShowTypingWindow(const std::string& title, const std::string& typed) const;

  const std::string& Folder() const { return folder_; }
  std::string Home() const { return folder_ + "/home"; }
  std::string RuntimeFolder() const { return folder_ + "/run"; }
  // Ends what the session started besides the buses (its compositor and what
  // that started).
  void EndTaggedServices();

 private:
  std::string folder_;
  std::map<std::string, std::string> environment_;
  std::vector<pid_t> buses_;
  std::vector<pid_t> media_;  // PipeWire and its session manager
};

}  // namespace testing_support
