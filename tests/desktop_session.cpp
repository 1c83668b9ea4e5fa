/*
 * Gives a test its own desktop under one temporary folder. The constructor makes the folder, fills
 * the map of variables and starts two buses; whatever Run, Spawn or the window helpers start later
 * gets that map, and so finds these buses. The map also carries a tag naming the folder, by which
 * services started through the buses can be found. The destructor ends media, tagged services and
 * buses in that order, then removes the folder.
 */
#include "desktop_session.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "support.h"

namespace testing_support {

namespace {

// The text as one word for sh, whatever quotes it holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A quote in the text closes the word, adds an escaped quote and opens the word again: it's
  // becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

DesktopSession::DesktopSession(const std::string& name, const std::string& desktop) {
  // mkdtemp writes the unique ending into the string itself, so the pattern has to be writable.
  std::string pattern = "/tmp/kaplo-" + name + ".XXXXXX";
  folder_ = mkdtemp(pattern.data());
  mkdir(Home().c_str(), 0700);
  mkdir(RuntimeFolder().c_str(), 0700);
  environment_ = {{"HOME", Home()},
                  {"XDG_RUNTIME_DIR", RuntimeFolder()},
                  {"XDG_CURRENT_DESKTOP", desktop},
                  {"XDG_SESSION_TYPE", "wayland"},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/bus"},
                  {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder_ + "/system-bus"},
                  {"KAPLO_TEST_SESSION", folder_}};
  for (const char* bus : {"/system-bus", "/bus"}) {
    buses_.push_back(Spawn(folder_ + "/log", {"dbus-daemon", "--session", "--nofork",
                                              "--address=unix:path=" + folder_ + bus}));
  }
  for (int i = 0; i < 100 && !(FileExists(folder_ + "/bus") && FileExists(folder_ + "/system-bus"));
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

DesktopSession::~DesktopSession() {
  for (auto it = media_.rbegin(); it != media_.rend(); ++it) EndProcess(*it);
  EndTaggedServices();
  for (auto it = buses_.rbegin(); it != buses_.rend(); ++it) EndProcess(*it);
  // The document portal mounts its file system here; it is detached first, or rm would walk into
  // it.
  umount2((RuntimeFolder() + "/doc").c_str(), MNT_DETACH);
  (void)!std::system(("rm -rf " + Quoted(folder_)).c_str());
}

void DesktopSession::EndTaggedServices() {
  for (pid_t pid : TaggedProcesses("KAPLO_TEST_SESSION=" + folder_)) {
    // The buses were started with the same variables, so they carry the tag too and have to be
    // left out.
    if (std::find(buses_.begin(), buses_.end(), pid) == buses_.end()) EndProcess(pid);
  }
}

void DesktopSession::Enter() const {
  unsetenv("DISPLAY");
  for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
}

std::string DesktopSession::Run(const std::string& command) const {
  std::string assignments;
  for (const auto& [name, value] : environment_) assignments += name + "=" + Quoted(value) + " ";
  // Quoted whole, the command passes the outer shell untouched, and a $NAME in it is expanded by
  // the inner sh, with the session's value.
  return RunCommand("env -u DISPLAY " + assignments + "sh -c " + Quoted(command));
}

pid_t DesktopSession::Spawn(const std::string& log, const std::vector<std::string>& command) const {
  return testing_support::Spawn(command, environment_, log);
}

}  // namespace testing_support

namespace testing_support {

void DesktopSession::StartPipeWire() {
  media_.push_back(Spawn(folder_ + "/pipewire.log", {"pipewire"}));
  for (int i = 0; i < 400 && !FileExists(RuntimeFolder() + "/pipewire-0"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Answering, not only listening, before anything asks it for a stream.
  for (int i = 0; i < 40 && Run("pw-cli info 0 >/dev/null 2>&1 && echo ok || true") != "ok\n";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // Second in the list, after PipeWire: KillPipeWire relies on PipeWire being at the front.
  media_.push_back(Spawn(folder_ + "/wireplumber.log", {"wireplumber"}));
}

void DesktopSession::KillPipeWire() {
  if (media_.empty()) return;
  kill(media_.front(), SIGKILL);
  EndProcess(media_.front());
  // Forgotten here, so that the destructor does not end a PID the system may have given to another
  // process.
  media_.erase(media_.begin());
}

void DesktopSession::WaitUntilPortalAnswers() const {
  WaitForPortal([this](const std::string& command) { return Run(command); }, 120, folder_ + "/log");
}

pid_t DesktopSession::ShowFullScreen(const std::string& picture) const {
  return ShowFullScreen(std::vector<std::string>{picture}, 0);
}

pid_t DesktopSession::ShowFullScreen(const std::vector<std::string>& pictures,
                                     int secondsEach) const {
  const pid_t child = fork();
  if (child == 0) {
    // Only the child's environment changes. It must change before QApplication is made, which
    // picks its platform and compositor from it.
    Enter();
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    static int argc = 1;
    static char name[] = "kaplo-test-picture";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QLabel window;
    std::vector<QPixmap> shown;
    for (const std::string& picture : pictures) shown.emplace_back(QString::fromStdString(picture));
    window.setPixmap(shown.at(0));
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setContentsMargins(0, 0, 0, 0);
    window.showFullScreen();
    QTimer next;
    size_t showing = 0;
    QObject::connect(&next, &QTimer::timeout, [&] {
      showing = (showing + 1) % shown.size();
      window.setPixmap(shown[showing]);
    });
    // A single picture starts no timer, which is why the one-picture overload can pass 0 seconds.
    if (shown.size() > 1) next.start(secondsEach * 1000);
    application.exec();
    // Skips the exit handlers and static destructors that fork copied from the test process.
    _exit(0);
  }
  return child;
}

pid_t DesktopSession::ShowTypingWindow(const std::string& title, const std::string& typed) const {
  const pid_t child = fork();
  if (child == 0) {
    Enter();
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    static int argc = 1;
    static char name[] = "kaplo-test-typing";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QLineEdit line;
    line.setWindowTitle(QString::fromStdString(title));
    line.resize(320, 60);
    QObject::connect(&line, &QLineEdit::textChanged, [&](const QString& text) {
      // The stream is a temporary, closed at the end of the statement, so the text is handed to
      // the file at each change.
      std::ofstream(typed, std::ios::trunc) << text.toStdString();
    });
    line.show();
    application.exec();
    _exit(0);
  }
  return child;
}

}  // namespace testing_support
