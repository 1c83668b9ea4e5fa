// Kaplo on a real headless KWin (KDE Plasma), through the desktop's
// Screenshot portal: the real program, Alt+G typed through KWin's fake input,
// over a full-screen window of known pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desktop_session.h"
#include "support.h"

using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// KWin, headless, in a desktop session of the test's own. Its binary carries
// a file capability this sandbox cannot grant, so a copy of it runs.
class KdeSession : public DesktopSession {
 public:
  explicit KdeSession(bool withPipeWire = false) : DesktopSession("kde", "KDE") {
    Set("XDG_STATE_HOME", Home() + "/.local/state");
    if (withPipeWire) StartPipeWire();
    // The KDE portal saves its picture in ~/Pictures, and without it says "refused".
    mkdir((Home() + "/Pictures").c_str(), 0700);
    // KWin lets only a program a desktop entry names for it use fake input.
    RunCommand("mkdir -p '" + Home() + "/.local/share/applications'");
    WriteText(Home() + "/.local/share/applications/kaplo-fake-input.desktop",
              "[Desktop Entry]\nType=Application\nName=Kaplo test input\nExec=" KWIN_FAKE_INPUT
              "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    const std::string kwin = Folder() + "/kwin_wayland";
    RunCommand("cp /usr/bin/kwin_wayland '" + kwin + "'");
    kwin_ = Spawn(Folder() + "/kwin.log", {kwin, "--virtual", "--width", "1920", "--height",
                                           "1080", "--no-lockscreen", "--socket", "wayland-0"});
    for (int i = 0; i < 400 && !FileExists(RuntimeFolder() + "/wayland-0"); ++i) Pause(50);
    if (!FileExists(RuntimeFolder() + "/wayland-0")) throw std::runtime_error("KWin did not start");
    Set("WAYLAND_DISPLAY", "wayland-0");
    WaitUntilPortalAnswers();
  }
  ~KdeSession() {
    EndProcess(shown_);
    EndProcess(kwin_);
  }

  // A full-screen window showing a busy picture, whose path it gives, with
  // the pointer hidden by a touch (the KDE portal puts it into its pictures).
  std::string ShowPicture() {
    const std::string picture = Folder() + "/picture.png";
    RunCommand("convert -size 1920x1080 plasma:fractal -seed 12 -depth 8 PNG24:" + picture);
    shown_ = ShowFullScreen(picture);
    Pause(1500);
    Input("tap 960 540");
    return picture;
  }

  void Input(const std::string& arguments) const {
    Run(KWIN_FAKE_INPUT " " + arguments + " >>'" + Folder() + "/input.log' 2>&1");
  }

 private:
  pid_t kwin_ = -1;
  pid_t shown_ = -1;
};

TEST(KdePortal, AltGWritesTheScreenExactlyAndThePortalsFileIsGone) {
  KdeSession session;
  TempDriveC drive;
  const std::string picture = session.ShowPicture();
  const pid_t kaplo = session.Spawn(
      session.Folder() + "/kaplo.log",
      {"env", "KAPLO_DRIVE_C=" + drive.Path(), "KAPLO_CAPTURE=portal", KAPLO_BINARY});
  Pause(2000);  // the window up and holding the keyboard
  session.Input("keys alt g");
  // On a busy machine the window may not yet hold the keyboard: once more.
  if (WaitForFiles(drive, 1, 10).empty()) session.Input("keys alt g");
  const auto files = WaitForFiles(drive, 1, 20);
  ASSERT_FALSE(files.empty()) << RunCommand("cat '" + session.Folder() + "/kaplo.log'");
  const std::string shot = drive.File(files[0]);
  const std::string differences =
      RunCommand("compare -metric AE '" + shot + "' '" + picture + "' null: 2>&1 || true");
  EXPECT_EQ(std::stod(differences), 0) << differences;
  // The portal's own file is gone: nothing of the shot is left but ours.
  EXPECT_EQ(RunCommand("ls '" + session.Home() + "/Pictures' | wc -l"), "0\n");
  EndProcess(kaplo);
}

}  // namespace

namespace {

// KWin 5.27's virtual output agrees on a stream but never sends a frame: a
// series that asked for a screen cast takes its shots through the Screenshot
// portal instead, and says so once.
TEST(KdeScreencast, ACastWithoutFramesFallsBackToThePortalAndTheSeriesCompletes) {
  KdeSession session(true);
  TempDriveC drive;
  const std::string picture = session.ShowPicture();
  const pid_t kaplo = session.Spawn(session.Folder() + "/kaplo.log",
                                    {"env", "KAPLO_DRIVE_C=" + drive.Path(), KAPLO_BINARY});
  Pause(2000);
  // Two shots, one a second.
  for (const char* key : {"backspace", "1", "tab", "backspace", "2", "return"}) {
    session.Input(std::string("keys ") + key);
  }
  // The desktop's dialog: the monitor's card, then Share (taps, which also
  // keep the pointer out of the portal's pictures).
  for (int i = 0; i < 10 && drive.Files().empty(); ++i) {
    Pause(1000);
    session.Input("tap 1300 690");
    Pause(300);
    session.Input("tap 1338 964");
  }
  // KDE's portal takes 4-5 s a shot on an idle machine (its picture saved
  // as PNG), and much longer on a busy one.
  const auto files = WaitForFiles(drive, 2, 90);
  const std::string said = RunCommand("cat '" + session.Folder() + "/kaplo.log'");
  ASSERT_EQ(files.size(), 2u) << said << "the desktop's services said:\n"
                              << RunCommand("tail -n 30 '" + session.Folder() + "/log'");
  for (const std::string& name : files) {
    const std::string differences = RunCommand("compare -metric AE '" + drive.File(name) + "' '" +
                                               picture + "' null: 2>&1 || true");
    EXPECT_EQ(std::stod(differences), 0) << name << ": " << differences;
  }
  // Said once. The reason is the frames that never came, or, where the
  // dialog took a tap before it was ready, the desktop refusing the stream;
  // the series goes on through the portal alike.
  const std::string fallback = "; shots go through the Screenshot portal instead";
  const size_t at = said.find(fallback);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(fallback, at + 1), std::string::npos) << said;
  const std::string reason = said.substr(0, at);
  EXPECT_TRUE(reason.find("sent no picture within 5 seconds") != std::string::npos ||
              reason.find("The desktop could not share the screen") != std::string::npos)
      << said;
  EndProcess(kaplo);
}

}  // namespace
