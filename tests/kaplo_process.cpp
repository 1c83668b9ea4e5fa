/*
 * Starts Kaplo on an X display and drives it as a user would. The constructor launches the program
 * and waits for its window; Focus and Xdotool then direct the keyboard, and Wait or Close collects
 * the exit code. Once either has it, pid_ becomes -1, which tells the destructor that nothing is
 * left to kill. RunKaploToItsEnd instead runs the program through a shell, without waiting for a
 * window.
 */
#include "kaplo_process.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A runtime folder only this test process may use, as the desktop gives
// every session one: in the test run's own folder, removed with it.
std::string RuntimeFolder() {
  const char* run = std::getenv("KAPLO_TEST_RUN");
  const std::string folder = std::string(run != nullptr ? run : "/tmp") + "/kaplo-runtime";
  mkdir(folder.c_str(), 0700);
  // mkdir leaves the mode of an existing folder alone and is subject to the umask; chmod sets 0700
  // in both cases.
  chmod(folder.c_str(), 0700);
  return folder;
}
}  // namespace

KaploProcess::KaploProcess(const std::string& display, const std::string& driveC,
                           const std::string& program)
    : display_(display) {
  std::map<std::string, std::string> set = {{"DISPLAY", display}, {"KAPLO_DRIVE_C", driveC}};
  // Qt's own complaint about a missing runtime folder is not the program's.
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) set["XDG_RUNTIME_DIR"] = RuntimeFolder();
  pid_ = LaunchKeepingStderr(program.empty() ? KAPLO_BINARY : program,
                             {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}, set, &stderrPath_);
  // At most 100 pauses of 100 ms, so about 10 seconds.
  for (int i = 0; i < 100 && window_.empty(); ++i) {
    const auto windows = VisibleKaploWindows();
    if (!windows.empty())
      window_ = windows.front();
    else
      Pause(100);
  }
  if (window_.empty()) throw std::runtime_error("Kaplo's window did not appear");
}

KaploProcess::~KaploProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(stderrPath_.c_str());
}

int KaploProcess::Wait(double seconds) {
  const int code = WaitForExit(pid_, seconds);
  if (code != -1) pid_ = -1;
  return code;
}

std::vector<std::string> KaploProcess::ErrorLines() const { return ReadLines(stderrPath_); }

// The keyboard must be in the interval field when this starts. Ctrl+A selects the old text, so
// typing replaces it.
void StartSeries(KaploProcess& kaplo, const std::string& interval, const std::string& count) {
  kaplo.Xdotool("key ctrl+a");
  kaplo.Xdotool("type " + interval);
  kaplo.Xdotool("key Tab ctrl+a");
  kaplo.Xdotool("type " + count);
  kaplo.Xdotool("key Return");
}

std::pair<int, std::string> RunKaploToItsEnd(const std::string& assignments, double seconds) {
  // 2>&1 comes before >/dev/null, so stderr is what gets read and only stdout is dropped. A run
  // cut off by timeout's KILL reports 137.
  const std::string out =
      RunCommand("env -u QT_QPA_PLATFORM " + assignments + " XDG_RUNTIME_DIR=" + RuntimeFolder() +
                 " timeout -s KILL " + std::to_string(seconds) +
                 " " KAPLO_BINARY " 2>&1 >/dev/null; echo \"exit $?\"");
  // The last match is the shell's own line, even if the program printed the word too: warn, then
  // exit 3, gives 3 and warn.
  const size_t at = out.rfind("exit ");
  if (at == std::string::npos) return {-1, out};
  return {std::stoi(out.substr(at + 5)), out.substr(0, at)};
}

std::string KaploProcess::Xdotool(const std::string& arguments) {
  return RunCommand("DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null");
}

std::vector<std::string> KaploProcess::VisibleKaploWindows() {
  // xdotool fails when nothing matches; || true makes that an empty list.
  const std::string out = RunCommand(
      "DISPLAY=" + display_ + " xdotool search --onlyvisible --name '^Kaplo$' 2>/dev/null || true");
  std::vector<std::string> ids;
  std::istringstream lines(out);
  for (std::string id; lines >> id;) ids.push_back(id);
  return ids;
}

void KaploProcess::Focus() {
  Xdotool("windowfocus --sync " + window_);
  Pause(100);
}

bool KaploProcess::Running() {
  if (pid_ <= 0) return false;
  int status;
  // An ended child is reaped here and its status dropped, so use Wait or Close where the code
  // matters.
  return waitpid(pid_, &status, WNOHANG) == 0;
}

int KaploProcess::Close(double seconds) {
  // WM_DELETE_WINDOW, as a window manager sends it for the close box.
  ::Display* dpy = XOpenDisplay(display_.c_str());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window_);
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, event.xclient.window, False, NoEventMask, &event);
  // Closing the connection also flushes the queued event, so it is sent before the wait begins.
  XCloseDisplay(dpy);
  for (int i = 0; i < seconds * 10; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // An end by signal is told as a shell tells it: signal 11 gives 139.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Pause(100);
  }
  return -1;
}

}  // namespace testing_support
