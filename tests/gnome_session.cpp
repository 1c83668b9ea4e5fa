#include "gnome_session.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support.h"

namespace testing_support {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr const char* kLeaveOverview =
    "gdbus call --timeout 2 --session --dest org.gnome.Shell --object-path /org/gnome/Shell "
    "--method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' "
    ">/dev/null 2>&1";

}  // namespace

GnomeSession::GnomeSession(bool withPipeWire) : DesktopSession("gnome", "GNOME") {
  Set("MESA_SHADER_CACHE_DISABLE", "true");
  Set("XDG_STATE_HOME", Home() + "/.local/state");
  if (withPipeWire) StartPipeWire();
  // Quiet and still: no banners over the screen, no animations, no blanking.
  Run("gsettings set org.gnome.desktop.notifications show-banners false && "
      "gsettings set org.gnome.desktop.interface enable-animations false && "
      "gsettings set org.gnome.desktop.session idle-delay 0");
  // GNOME Shell 43 now and then hangs at start in a spawn of its own (a
  // lock taken across fork): a shell that does not answer is started again.
  bool answering = false;
  for (int attempt = 0; attempt < 3 && !answering; ++attempt) {
    if (attempt > 0) EndShell();
    answering = StartShell();
  }
  if (!answering) throw std::runtime_error("gnome-shell does not answer");
  Run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
      "/org/freedesktop/impl/portal/PermissionStore --method "
      "org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "
      "\"['yes']\" >/dev/null");
  WaitUntilPortalAnswers();
}

GnomeSession::~GnomeSession() { EndProcess(shell_); }

void GnomeSession::RememberCastConsent(const std::string& token) const {
  Run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
      "/org/freedesktop/impl/portal/PermissionStore --method "
      "org.freedesktop.impl.portal.PermissionStore.Set screencast true " + token +
      " \"{'': ['yes']}\" \"<('GNOME', uint32 1, <(int64 0, int64 0, [(uint32 0, uint32 1, "
      "<'MetaVendor:MetaVirtualMonitor:0x00'>)])>)>\" >/dev/null");
  Run("mkdir -p \"$XDG_STATE_HOME/kaplo\" && printf %s " + token +
      " > \"$XDG_STATE_HOME/kaplo/screencast-restore-token\"");
}

std::string GnomeSession::KeptToken() const {
  return Run("cat \"$XDG_STATE_HOME/kaplo/screencast-restore-token\" 2>/dev/null || true");
}

void GnomeSession::LeaveOverview() const { Run(std::string(kLeaveOverview) + " || true"); }

bool GnomeSession::StartShell() {
  shell_ = Spawn(Folder() + "/log", {"gnome-shell", "--headless", "--wayland", "--no-x11",
                                     "--virtual-monitor", "1920x1080"});
  for (int i = 0; i < 200 && !FileExists(RuntimeFolder() + "/wayland-0"); ++i) Pause(50);
  Set("WAYLAND_DISPLAY", "wayland-0");
  // It starts in the overview; leaving it is also the sign that it answers.
  for (int i = 0; i < 10; ++i) {
    if (Run(std::string(kLeaveOverview) + " && echo ok || true") == "ok\n") return true;
    Pause(250);
  }
  return false;
}

void GnomeSession::EndShell() {
  EndProcess(shell_);
  EndTaggedServices();
  unlink((RuntimeFolder() + "/wayland-0").c_str());
  unlink((RuntimeFolder() + "/wayland-0.lock").c_str());
}

}  // namespace testing_support
