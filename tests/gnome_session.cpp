/*
 * Runs a headless GNOME Shell inside the desktop session and lets tests question it. The
 * constructor prepares settings and the extension before the shell starts, tries the start up to
 * three times, then stores the screenshot permission and waits for the portal. Questions about
 * windows go through AskShell to the extension and come back as gdbus's printed text, which the
 * methods here parse by its exact shape. Cast consent has two halves, the desktop's permission
 * store and the token file under XDG_STATE_HOME.
 */
#include "gnome_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "support.h"

namespace testing_support {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr const char* kExtension = "kaplo-test@kaplo.org";

// Callers work with the exit status: StartShell turns success into ok, LeaveOverview ignores it.
// The 2-second limit keeps a hung shell from blocking the call.
constexpr const char* kLeaveOverview =
    "gdbus call --timeout 2 --session --dest org.gnome.Shell --object-path /org/gnome/Shell "
    "--method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' "
    ">/dev/null 2>&1";

}  // namespace

GnomeSession::GnomeSession(bool withPipeWire, int monitors)
    : DesktopSession("gnome", "GNOME"), monitors_(monitors) {
  Set("MESA_SHADER_CACHE_DISABLE", "true");
  Set("XDG_STATE_HOME", Home() + "/.local/state");
  if (withPipeWire) StartPipeWire();
  // Quiet and still: no banners over the screen, no animations, no blanking;
  // and the tests' own extension, which tells what the shell shows.
  Run("mkdir -p '" + Home() + "/.local/share/gnome-shell/extensions' && cp -r '" +
      KAPLO_GNOME_EXTENSION "' '" + Home() + "/.local/share/gnome-shell/extensions/" + kExtension +
      "'");
  Run("gsettings set org.gnome.desktop.notifications show-banners false && "
      "gsettings set org.gnome.desktop.interface enable-animations false && "
      "gsettings set org.gnome.desktop.session idle-delay 0 && "
      "gsettings set org.gnome.shell disable-user-extensions false && "
      "gsettings set org.gnome.shell disable-extension-version-validation true && "
      "gsettings set org.gnome.shell enabled-extensions \"['" +
      std::string(kExtension) + "']\"");
  // GNOME Shell 43 now and then hangs at start in a spawn of its own (a
  // lock taken across fork): a shell that does not answer is started again.
  bool answering = false;
  for (int attempt = 0; attempt < 3 && !answering; ++attempt) {
    if (attempt > 0) EndShell();
    answering = StartShell();
  }
  // A throw here skips ~GnomeSession, but the base destructor still runs and finds the shell by
  // its tag.
  if (!answering) throw std::runtime_error("gnome-shell does not answer");
  Run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
      "/org/freedesktop/impl/portal/PermissionStore --method "
      "org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "
      "\"['yes']\" >/dev/null");
  WaitUntilPortalAnswers();
}

GnomeSession::~GnomeSession() { EndProcess(shell_); }

// The stored entry names the monitor by the number put after 0x0: monitor 1 gives 0x01. The token
// joins the two halves, so the same one goes to the store and to Kaplo's file.
void GnomeSession::RememberCastConsent(const std::string& token, int monitor) const {
  Run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
      "/org/freedesktop/impl/portal/PermissionStore --method "
      "org.freedesktop.impl.portal.PermissionStore.Set screencast true " +
      token +
      " \"{'': ['yes']}\" \"<('GNOME', uint32 1, <(int64 0, int64 0, [(uint32 0, uint32 1, "
      "<'MetaVendor:MetaVirtualMonitor:0x0" +
      std::to_string(monitor) + "'>)])>)>\" >/dev/null");
  KeepToken(token);
}

void GnomeSession::KeepToken(const std::string& token) const {
  // The session's sh expands XDG_STATE_HOME, and printf %s adds no newline, so KeptToken returns
  // just the token. The token is not quoted and must be one plain word, as a UUID is.
  Run("mkdir -p \"$XDG_STATE_HOME/kaplo\" && printf %s " + token +
      " > \"$XDG_STATE_HOME/kaplo/screencast-restore-token\"");
}

// Errors are folded into the answer: stderr is merged and a failing status dropped, so callers
// must check the text. The method string reaches the shell as it stands, with its arguments
// already quoted.
std::string GnomeSession::AskShell(const std::string& method) const {
  return Run(
      "gdbus call --session --timeout 5 --dest org.kaplo.TestShell --object-path "
      "/org/kaplo/TestShell --method org.kaplo.TestShell." +
      method + " 2>&1 || true");
}

bool GnomeSession::ShowsWindow(const std::string& title) const {
  // Searched with its quotes, so that Screen does not match 'Screen Share'.
  return AskShell("WindowTitles").find("'" + title + "'") != std::string::npos;
}

std::vector<int> GnomeSession::WindowFrame(const std::string& title) const {
  const std::string answer = AskShell("WindowFrame '" + title + "'");
  std::vector<int> frame(4, 0);
  // A window at 10, 20 of 300 by 200 comes as ((10, 20, 300, 200),); an answer of another shape
  // yields fewer than four numbers.
  if (std::sscanf(answer.c_str(), "((%d, %d, %d, %d),)", &frame[0], &frame[1], &frame[2],
                  &frame[3]) != 4) {
    throw std::runtime_error("the tests' shell extension does not answer: " + answer);
  }
  return frame;
}

std::string GnomeSession::FocusTitle() const {
  const std::string answer = AskShell("FocusTitle");
  if (answer.rfind("('", 0) != 0 || answer.size() < 6) {
    throw std::runtime_error("the tests' shell extension does not answer: " + answer);
  }
  // Two characters go in front and four behind: ('abc',) with its newline is 9 long, and 9 - 6
  // leaves abc. A length of exactly 6 is an empty title.
  return answer.substr(2, answer.size() - 6);  // ('TITLE',)\n
}

std::vector<std::string> GnomeSession::Stacking() const {
  const std::string answer = AskShell("Stacking");
  std::vector<std::string> titles;
  // Quotes are taken in pairs: from an opening one the search skips to its close and on to the
  // next opening, so (['a', 'b'],) gives a, then b.
  for (size_t open = answer.find('\''); open != std::string::npos;
       open = answer.find('\'', answer.find('\'', open + 1) + 1)) {
    const size_t close = answer.find('\'', open + 1);
    // The loop's step needs this too: with no closing quote, npos + 1 would wrap to 0 and the
    // search would start over.
    if (close == std::string::npos) break;
    titles.push_back(answer.substr(open + 1, close - open - 1));
  }
  return titles;
}

void GnomeSession::MoveWindow(const std::string& title, int x, int y) const {
  const std::string answer =
      AskShell("MoveWindow '" + title + "' " + std::to_string(x) + " " + std::to_string(y));
  if (answer != "(true,)\n") throw std::runtime_error("cannot move " + title + ": " + answer);
}

void GnomeSession::SwitchAnimationsOn() const {
  Run("gsettings set org.gnome.desktop.interface enable-animations true");
  const std::string answer = AskShell("Animate");
  if (answer != "(true,)\n") throw std::runtime_error("the shell's animations stay off: " + answer);
}

bool GnomeSession::ShowsNotResponding() const {
  const std::string answer = AskShell("NotResponding");
  // Any other answer raises, so a silent extension is not taken for a shell whose windows all
  // respond.
  if (answer != "(true,)\n" && answer != "(false,)\n") {
    throw std::runtime_error("the tests' shell extension does not answer: " + answer);
  }
  return answer == "(true,)\n";
}

bool GnomeSession::KnowsCastConsent(const std::string& token) const {
  return Run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
             "--object-path /org/freedesktop/impl/portal/PermissionStore --method "
             "org.freedesktop.impl.portal.PermissionStore.Lookup screencast '" +
             token + "' >/dev/null 2>&1 && echo known || true") == "known\n";
}

pid_t GnomeSession::PortalPid() const {
  WaitUntilPortalAnswers();
  const std::string answer =
      Run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
          "--method org.freedesktop.DBus.GetConnectionUnixProcessID "
          "org.freedesktop.portal.Desktop 2>&1 || true");
  unsigned pid = 0;
  if (std::sscanf(answer.c_str(), "(uint32 %u,)", &pid) != 1 || pid == 0) {
    throw std::runtime_error("the bus does not name the portal's process: " + answer);
  }
  return static_cast<pid_t>(pid);
}

std::string GnomeSession::KeptToken() const {
  return Run("cat \"$XDG_STATE_HOME/kaplo/screencast-restore-token\" 2>/dev/null || true");
}

pid_t GnomeSession::ShowBusyPicture(const std::string& picture) const {
  RunCommand("convert -size 1920x1080 plasma:fractal -seed 11 -depth 8 PNG24:" + picture);
  const pid_t shown = ShowFullScreen(picture);
  Pause(2500);
  LeaveOverview();
  return shown;
}

void GnomeSession::LeaveOverview() const { Run(std::string(kLeaveOverview) + " || true"); }

bool GnomeSession::StartShell() {
  std::vector<std::string> command = {"gnome-shell", "--headless", "--wayland", "--no-x11"};
  // The first monitor is the primary; each further one lies to its right.
  for (int i = 0; i < monitors_; ++i) {
    command.insert(command.end(), {"--virtual-monitor", i == 0 ? "1920x1080" : "1280x1024"});
  }
  shell_ = Spawn(Folder() + "/log", command);
  for (int i = 0; i < 200 && !FileExists(RuntimeFolder() + "/wayland-0"); ++i) Pause(50);
  Set("WAYLAND_DISPLAY", "wayland-0");
  // It starts in the overview; leaving it is also the sign that it answers.
  for (int i = 0; i < 10; ++i) {
    // Ten tries, each up to 2 seconds in gdbus plus a 250 ms pause, so about 22 seconds before
    // giving up.
    if (Run(std::string(kLeaveOverview) + " && echo ok || true") == "ok\n") return true;
    Pause(250);
  }
  return false;
}

void GnomeSession::EndShell() {
  EndProcess(shell_);
  EndTaggedServices();
  // A socket left behind would end the next StartShell's wait before the new shell listens.
  unlink((RuntimeFolder() + "/wayland-0").c_str());
  unlink((RuntimeFolder() + "/wayland-0.lock").c_str());
}

}  // namespace testing_support
