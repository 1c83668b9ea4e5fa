// The Screenshot portal on a real GNOME Shell, headless, where most users
// are: a full-screen window of known pixels is what the portal's shot holds.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "platform/linux/display_portal.h"
#include "platform/errors.h"
#include "screenshot.h"
#include "desktop_session.h"
#include "support.h"

using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A headless GNOME Shell in a desktop session of the test's own.
class GnomeSession : public DesktopSession {
 public:
  GnomeSession() : DesktopSession("gnome", "GNOME") {
    Set("MESA_SHADER_CACHE_DISABLE", "true");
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
  }

  ~GnomeSession() { EndProcess(shell_); }

  // Starts the shell; true once it answers on the bus, out of its overview.
  bool StartShell() {
    shell_ = Spawn(Folder() + "/log", {"gnome-shell", "--headless", "--wayland", "--no-x11",
                                       "--virtual-monitor", "1920x1080"});
    for (int i = 0; i < 200 && !FileExists(RuntimeFolder() + "/wayland-0"); ++i) Pause(50);
    Set("WAYLAND_DISPLAY", "wayland-0");
    // It starts in the overview; leaving it is also the sign that it answers.
    for (int i = 0; i < 10; ++i) {
      if (Run("gdbus call --timeout 2 --session --dest org.gnome.Shell --object-path "
              "/org/gnome/Shell --method org.freedesktop.DBus.Properties.Set org.gnome.Shell "
              "OverviewActive '<false>' >/dev/null 2>&1 && echo ok || true") == "ok\n") {
        return true;
      }
      Pause(250);
    }
    return false;
  }

  // Ends the shell and what it started; the buses stay.
  void EndShell() {
    EndProcess(shell_);
    EndTaggedServices();
    unlink((RuntimeFolder() + "/wayland-0").c_str());
    unlink((RuntimeFolder() + "/wayland-0.lock").c_str());
  }

 private:
  pid_t shell_ = -1;
};

// In a child process: a full-screen window showing `picture` on the
// session's Wayland display, then one BMP shot through the portal.
int ShowAndShoot(const GnomeSession& session, const std::string& picture,
                 const std::string& driveC) {
  const pid_t child = fork();
  if (child == 0) {
    session.Enter();
    setenv("KAPLO_DRIVE_C", driveC.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    static int argc = 1;
    static char name[] = "kaplo-gnome-test";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QLabel window;
    window.setPixmap(QPixmap(QString::fromStdString(picture)));
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setContentsMargins(0, 0, 0, 0);
    window.showFullScreen();
    int code = 3;
    // GNOME opens in the overview, and goes back to it as the shell settles:
    // leave it once the window is up, then shoot.
    QTimer::singleShot(2000, [] {
      std::system(
          "gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method "
          "org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' "
          ">/dev/null 2>&1");
    });
    QTimer::singleShot(3500, [&] {
      platform::FormatSettings().ShortDateFormat = "yyyymmdd";
      platform::FormatSettings().LongTimeFormat = "hhmmss";
      platform::SelectDisplay(std::make_shared<platform::PortalDisplay>());
      try {
        TakeScreenShot(true, "");
        code = 0;
      } catch (const platform::Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        code = 2;
      }
      platform::SelectDisplay(nullptr);
      application.quit();
    });
    application.exec();
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(GnomePortal, AFullScreenWindowOfKnownPixelsIsWhatTheShotHolds) {
  GnomeSession session;
  TempDriveC drive;
  const std::string picture = drive.Path() + "/../kaplo-gnome-picture.png";
  RunCommand("convert -size 1920x1080 plasma:fractal -seed 11 -depth 8 PNG24:" + picture);
  EXPECT_EQ(ShowAndShoot(session, picture, drive.Path()), 0);
  const auto files = drive.Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string shot = drive.File(files[0]);
  const std::string differences =
      RunCommand("compare -metric AE '" + shot + "' '" + picture + "' null: 2>&1 || true");
  EXPECT_EQ(std::stod(differences), 0) << differences;
  // The portal's own file is gone: nothing of the shot is left but ours.
  EXPECT_EQ(RunCommand("ls '" + session.Home() + "' | grep -c png || true"), "0\n");
  unlink(picture.c_str());
}

}  // namespace
