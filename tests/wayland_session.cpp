#include "wayland_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support.h"

namespace testing_support {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The text as one word for sh, whatever quotes it holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

SwaySession::SwaySession(const std::vector<SwayOutput>& outputs, const SwaySession* host) {
  const std::string outputName = host != nullptr ? "WL-" : "HEADLESS-";
  char pattern[] = "/tmp/kaplo-sway.XXXXXX";
  folder_ = mkdtemp(pattern);
  chmod(folder_.c_str(), 0755);
  const std::string run = folder_ + "/run", client = folder_ + "/run-client",
                    home = folder_ + "/home";
  mkdir(run.c_str(), 0700);
  mkdir(client.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  (void)!chown(run.c_str(), 65534, 65534);
  (void)!chown(home.c_str(), 65534, 65534);

  std::ostringstream config;
  config << "xwayland disable\nswaynag_command -\ndefault_border none\n"
         << "focus_follows_mouse no\n";
  for (size_t i = 0; i < outputs.size(); ++i) {
    const SwayOutput& o = outputs[i];
    config << "output " << outputName << i + 1 << " mode " << o.mode << " pos " << o.position
           << " scale " << o.scale << " transform " << o.transform << " bg " << o.background
           << (o.background[0] == '#' ? " solid_color" : " " + o.fit) << "\n";
  }
  config << "for_window [title=\"^Kaplo$\"] floating enable\n";
  WriteText(folder_ + "/sway.conf", config.str());

  // sway starts from an empty environment: the test run's tag is put back,
  // so that sway is ended with the run's other processes should the test die.
  const char* testRun = std::getenv("KAPLO_TEST_RUN");
  const std::string testRunTag = testRun != nullptr ? testRun : "";
  sway_ = fork();
  if (sway_ == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    clearenv();
    setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    if (!testRunTag.empty()) setenv("KAPLO_TEST_RUN", testRunTag.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("WLR_RENDERER", "pixman", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    if (host != nullptr) {
      setenv("WLR_BACKENDS", "wayland", 1);
      setenv("WAYLAND_DISPLAY", host->Environment().at("WAYLAND_DISPLAY").c_str(), 1);
      setenv("WLR_WL_OUTPUTS", std::to_string(outputs.size()).c_str(), 1);
    } else {
      setenv("WLR_BACKENDS", "headless", 1);
      setenv("WLR_HEADLESS_OUTPUTS", std::to_string(outputs.size()).c_str(), 1);
    }
    // sway will not run as root.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    execlp("sway", "sway", "-c", (folder_ + "/sway.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string ipc;
  for (int i = 0; i < 100 && ipc.empty(); ++i) {
    Pause(50);
    if (DIR* dir = opendir(run.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "sway-ipc.", 9) == 0) ipc = run + "/" + entry->d_name;
      }
      closedir(dir);
    }
  }
  if (ipc.empty()) throw std::runtime_error("sway did not start");
  environment_ = {
      {"XDG_RUNTIME_DIR", client},     {"WAYLAND_DISPLAY", run + "/wayland-1"}, {"SWAYSOCK", ipc},
      {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"},         {"HOME", home},
      {"KAPLO_TEST_SESSION", folder_}};
  // Ready once every output shows its background instead of sway's own grey.
  // Until sway takes clients, grim reads nothing: that is not ready either.
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string grab = "grim -t ppm -o " + outputName + std::to_string(i + 1) +
                             " - 2>/dev/null | head -c 64 | tail -c 3 | od -An -tx1 | tr -d ' \\n'";
    const auto shown = [&] {
      const std::string pixel = Run(grab);
      return pixel.size() == 6 && pixel != "3f3f3f";
    };
    for (int tries = 0; tries < 100 && !shown(); ++tries) Pause(50);
  }
}

SwaySession::~SwaySession() {
  for (auto it = services_.rbegin(); it != services_.rend(); ++it) EndProcess(*it);
  for (pid_t pid : TaggedProcesses("KAPLO_TEST_SESSION=" + folder_)) EndProcess(pid);
  umount2((folder_ + "/run-client/doc").c_str(), MNT_DETACH);
  EndProcess(sway_);
  // Back to the machine's /tmp, where the folders made before are removed.
  if (ownTmp_) umount2("/tmp", MNT_DETACH);
  (void)!std::system(("rm -rf " + Quoted(folder_)).c_str());
}

void SwaySession::Enter() const {
  for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
}

std::string SwaySession::Run(const std::string& command) const {
  std::string assignments;
  for (const auto& [name, value] : environment_) assignments += name + "=" + Quoted(value) + " ";
  return RunCommand("env " + assignments + "sh -c " + Quoted(command));
}

void SwaySession::Type(const std::string& arguments) const { Run("wtype -s 50 " + arguments); }

int SwaySession::KaploWindows() const {
  const std::string tree = Run("swaymsg -t get_tree");
  int count = 0;
  for (size_t at = tree.find("\"name\": \"Kaplo\""); at != std::string::npos;
       at = tree.find("\"name\": \"Kaplo\"", at + 1)) {
    ++count;
  }
  return count;
}

bool SwaySession::KaploFocused() const {
  return Run("swaymsg -t get_tree | /usr/bin/python3 -c '"
             "import json, sys\n"
             "def focused(node):\n"
             "    if node.get(\"name\") == \"Kaplo\" and node.get(\"focused\"): return True\n"
             "    return any(focused(n) for n in node.get(\"nodes\", []) + "
             "node.get(\"floating_nodes\", []))\n"
             "print(focused(json.load(sys.stdin)))'") == "True\n";
}

// A session bus of the test's own that can start only the portal services
// a wlroots session uses: the other desktops' portal backends, which the
// portal would otherwise start (and see fail) one after the other on every
// start, never come into it, so a busy machine cannot make that outlast a
// request's time limit.
void SwaySession::StartBus() {
  const std::string address = folder_ + "/bus";
  const std::string services = folder_ + "/bus-services";
  mkdir(services.c_str(), 0700);
  for (const char* service :
       {"org.freedesktop.portal.Desktop", "org.freedesktop.portal.Documents",
        "org.freedesktop.impl.portal.PermissionStore", "org.freedesktop.impl.portal.desktop.wlr"}) {
    const std::string name = std::string(service) + ".service";
    std::ifstream in("/usr/share/dbus-1/services/" + name, std::ios::binary);
    std::ofstream(services + "/" + name, std::ios::binary) << in.rdbuf();
  }
  const std::string config = folder_ + "/bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n"
                           "  <listen>unix:path=" << address << "</listen>\n"
                           "  <servicedir>" << services << "</servicedir>\n"
                           // A first start on a new or busy machine may take long.
                           "  <limit name=\"service_start_timeout\">120000</limit>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  // The services it starts reach no system bus of the machine's, which may
  // be missing, or there and not answering on a machine just set up.
  environment_["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + folder_ + "/no-system-bus";
  services_.push_back(Spawn({"dbus-daemon", "--config-file=" + config, "--nofork"}, environment_,
                            folder_ + "/bus.log"));
  for (int i = 0; i < 100 && !FileExists(address); ++i) Pause(50);
  environment_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + address;
}

// The wlroots portal has grim write every caller's picture to /tmp/out.png,
// one file for the whole machine, which another session's portal would
// overwrite, or another Kaplo delete, in the middle of this one's shot. From
// now on this process and all it starts (the bus, the portal it starts, grim,
// Kaplo) see a /tmp of their own, in a mount namespace of their own: what
// /tmp held is still there (each entry mounted in from the machine's), but
// out.png, and whatever is made in /tmp from now on, is theirs alone.
void SwaySession::SeeOwnTmp() {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error(std::string("cannot have a mount namespace of the test's own: ") +
                             std::strerror(errno));
  }
  // The machine's /tmp, still reachable through this once it is covered.
  const int shared = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (shared < 0 || mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
    const std::string why = std::strerror(errno);
    if (shared >= 0) close(shared);
    throw std::runtime_error("cannot give the test a /tmp of its own: " + why);
  }
  ownTmp_ = true;
  const std::string from = "/proc/self/fd/" + std::to_string(shared) + "/";
  for (const std::string& name : NamesIn(from)) {
    if (name == "out.png") continue;
    const std::string to = "/tmp/" + name;
    struct stat info {};
    if (lstat((from + name).c_str(), &info) != 0) continue;  // gone meanwhile
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t length = readlink((from + name).c_str(), target, sizeof target - 1);
      if (length > 0) (void)!symlink(std::string(target, length).c_str(), to.c_str());
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      mkdir(to.c_str(), 0700);
    } else {
      WriteText(to, "");
    }
    mount((from + name).c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
  }
  close(shared);
}

void SwaySession::StartPortals() {
  SeeOwnTmp();
  StartBus();
  services_.push_back(Spawn({"pipewire"}, environment_, folder_ + "/pipewire.log"));
  // The portal starts through the bus; a test relies on it only once it answers.
  WaitForPortal([this](const std::string& command) { return Run(command); }, 120,
                folder_ + "/bus.log");
}

void SwaySession::StartStandInPortal(int code, const std::string& picture,
                                     const std::string& registry) {
  StartBus();
  const std::string ready = folder_ + "/portal-ready";
  std::vector<std::string> command = {"/usr/bin/python3", KAPLO_STAND_IN_PORTAL,
                                      std::to_string(code), ready};
  if (!picture.empty()) command.insert(command.end(), {"--picture", picture});
  if (!registry.empty()) command.insert(command.end(), {"--registry", registry});
  standInPortal_ = Spawn(command, environment_, folder_ + "/portal.log");
  services_.push_back(standInPortal_);
  for (int i = 0; i < 100 && !FileExists(ready); ++i) Pause(50);
  if (!FileExists(ready)) throw std::runtime_error("the stand-in portal did not start");
}

WaylandKaplo::WaylandKaplo(const SwaySession& session, const std::string& driveC,
                           const std::string& capture)
    : session_(session) {
  std::map<std::string, std::string> set = session.Environment();
  set["KAPLO_DRIVE_C"] = driveC;
  if (!capture.empty()) set["KAPLO_CAPTURE"] = capture;
  pid_ = LaunchKeepingStderr(KAPLO_BINARY, {"DISPLAY", "QT_QPA_PLATFORM"}, set, &stderrPath_);
  for (int i = 0; i < 100 && session.KaploWindows() == 0; ++i) Pause(100);
  if (session.KaploWindows() == 0) throw std::runtime_error("Kaplo's window did not appear");
  Pause(300);  // mapped and focused
}

WaylandKaplo::~WaylandKaplo() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(stderrPath_.c_str());
}

bool WaylandKaplo::Running() {
  int status;
  return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

int WaylandKaplo::Close(double seconds) {
  // Asked again each second: a request the compositor sends while the window
  // is being mapped anew may find no surface to close.
  for (int second = 0; second < seconds; ++second) {
    session_.Run("swaymsg '[title=\"^Kaplo$\"] kill' >/dev/null || true");
    const int code = WaitForExit(pid_, 1);
    if (code != -1) {
      pid_ = -1;
      return code;
    }
  }
  return -1;
}

std::vector<std::string> WaylandKaplo::ErrorLines() const { return ReadLines(stderrPath_); }

}  // namespace testing_support
