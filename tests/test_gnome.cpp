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

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "Unit1.h"
#include "platform/application.h"
#include "platform/linux/desktop/display_portal.h"
#include "platform/errors.h"
#include "platform/screen_connection.h"
#include "screenshot.h"
#include "gnome_session.h"
#include "remote_input.h"
#include "support.h"

using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }


// A full-screen window showing `picture`, then, in a child process, one BMP
// shot through the portal; gives the child's exit code.
int ShowAndShoot(const GnomeSession& session, const std::string& picture,
                 const std::string& driveC) {
  const pid_t shown = session.ShowFullScreen(picture);
  // GNOME opens in the overview, and goes back to it as the shell settles:
  // leave it once the window is up, then shoot.
  Pause(2000);
  session.LeaveOverview();
  Pause(1500);
  const pid_t child = fork();
  if (child == 0) {
    session.Enter();
    setenv("KAPLO_DRIVE_C", driveC.c_str(), 1);
    platform::FormatSettings().ShortDateFormat = "yyyymmdd";
    platform::FormatSettings().LongTimeFormat = "hhmmss";
    platform::SelectDisplay(std::make_shared<platform::PortalDisplay>());
    int code = 0;
    try {
      TakeScreenShot(true, "");
    } catch (const platform::Exception& e) {
      std::fprintf(stderr, "%s\n", e.Message().c_str());
      code = 2;
    }
    platform::SelectDisplay(nullptr);
    _exit(code);
  }
  const int code = WaitForExit(child, 60);
  EndProcess(shown);
  return code;
}

TEST(GnomePortal, AFullScreenWindowOfKnownPixelsIsWhatTheShotHolds) {
  GnomeSession session;
  TempDriveC drive;
  const std::string picture = session.Folder() + "/picture.png";
  RunCommand("convert -size 1920x1080 plasma:fractal -seed 11 -depth 8 PNG24:" + picture);
  EXPECT_EQ(ShowAndShoot(session, picture, drive.Path()), 0);
  const auto files = drive.Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string shot = drive.File(files[0]);
  const std::string differences =
      RunCommand("compare -metric AE '" + shot + "' '" + picture + "' null: 2>&1 || true");
  EXPECT_EQ(ComparedCount(differences), 0) << differences;
  // The portal's own file is gone: nothing of the shot is left but ours.
  EXPECT_EQ(RunCommand("ls '" + session.Home() + "' | grep -c png || true"), "0\n");
}

}  // namespace

namespace {

// The shell's own screenshot calls on the session bus, as dbus-monitor sees
// them; or the calls of another interface's method.
class ShellScreenshotWatch {
 public:
  explicit ShellScreenshotWatch(const GnomeSession& session,
                                const std::string& interface = "org.gnome.Shell.Screenshot",
                                const std::string& member = "Screenshot")
      : log_(session.Folder() + "/" + member + "-calls.log"), member_(member) {
    pid_ = session.Spawn(log_, {"dbus-monitor", "--session",
                                "type='method_call',interface='" + interface + "'"});
    Pause(300);
  }
  ~ShellScreenshotWatch() { EndProcess(pid_); }
  int Calls() const {
    return std::stoi(RunCommand("grep -c 'member=" + member_ + "' '" + log_ + "' || true"));
  }

 private:
  std::string log_;
  std::string member_;
  pid_t pid_ = -1;
};

// Pixels that differ between a shot and the picture below the shell's top
// bar (which shows whenever the full-screen window lacks the focus).
double DifferencesBelowTopBar(const std::string& shot, const std::string& picture) {
  const std::string crop = " -crop 1920x1040+0+40 +repage ";
  return ComparedCount(RunCommand("compare -metric AE \\( '" + shot + "'" + crop + "\\) \\( '" +
                                  picture + "'" + crop + "\\) null: 2>&1 || true"));
}

// A session with PipeWire, a busy full-screen picture, and the consent to
// cast the screen remembered.
struct CastScene {
  CastScene() : session(true) {
    picture = session.Folder() + "/picture.png";
    RunCommand("convert -size 1920x1080 plasma:fractal -seed 11 -depth 8 PNG24:" + picture);
    shown = session.ShowFullScreen(picture);
    Pause(2500);
    session.LeaveOverview();
  }
  ~CastScene() {
    EndProcess(kaplo);
    EndProcess(shown);
  }
  // The real program, its window holding the keyboard.
  void StartKaplo() {
    kaplo = session.Spawn(session.Folder() + "/kaplo.log",
                          {"env", "KAPLO_DRIVE_C=" + drive.Path(), KAPLO_BINARY});
    Pause(2500);
  }
  std::string KaploSaid() const { return RunCommand("cat '" + session.Folder() + "/kaplo.log'"); }

  GnomeSession session;
  TempDriveC drive;
  std::string picture;
  pid_t shown = -1;
  pid_t kaplo = -1;
};

constexpr const char* kSeededToken = "4f6c2a1e-8b3d-4c5e-9a7f-0123456789ab";

TEST(GnomeScreencast, ASeriesFromARememberedCastIsExactOnTimeAndSilent) {
  CastScene scene;
  scene.session.RememberCastConsent(kSeededToken);
  ShellScreenshotWatch screenshots(scene.session);
  RemoteInput input(scene.session);
  scene.StartKaplo();
  // Four shots, one a second: the interval, then the count, then Enter.
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 4 Return"));
  const auto files = WaitForFiles(scene.drive, 4, 20);
  ASSERT_EQ(files.size(), 4u) << scene.KaploSaid();
  for (const std::string& name : files) {
    EXPECT_EQ(DifferencesBelowTopBar(scene.drive.File(name), scene.picture), 0) << name;
  }
  // A portal shot of a busy screen takes one and a half seconds and more.
  const std::vector<double> gaps = SecondsApart(scene.drive, files);
  const double mean = (gaps[0] + gaps[1] + gaps[2]) / 3;
  EXPECT_GT(mean, 0.8);
  EXPECT_LT(mean, 1.25);
  EXPECT_EQ(screenshots.Calls(), 0);
  EXPECT_EQ(RunCommand("ls '" + scene.session.Home() + "' | grep -c png || true"), "0\n");
  const std::string kept = scene.session.KeptToken();
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(RunCommand("stat -c %a \"" + scene.session.Home() +
                       "/.local/state/kaplo/screencast-restore-token\""),
            "600\n");
}

// The series from the command line: one cast for all its shots, each the
// screen, one a second, silent; each path printed as it is written.
TEST(GnomeScreencast, ASeriesFromTheCommandLineHoldsOneCastAndIsExactOnTimeAndSilent) {
  CastScene scene;
  scene.session.RememberCastConsent(kSeededToken);
  ShellScreenshotWatch screenshots(scene.session);
  ShellScreenshotWatch casts(scene.session, "org.freedesktop.portal.ScreenCast", "Start");
  const std::string printed = scene.session.Run("KAPLO_DRIVE_C='" + scene.drive.Path() + "' " +
                                                KAPLO_BINARY " --shot --count 4 --every 1");
  const auto files = scene.drive.Files();
  ASSERT_EQ(files.size(), 4u) << printed;
  std::string paths;
  for (const std::string& name : files) {
    paths += scene.drive.File(name) + "\n";
    EXPECT_EQ(DifferencesBelowTopBar(scene.drive.File(name), scene.picture), 0) << name;
  }
  EXPECT_EQ(printed, paths);
  const std::vector<double> gaps = SecondsApart(scene.drive, files);
  const double mean = (gaps[0] + gaps[1] + gaps[2]) / 3;
  EXPECT_GT(mean, 0.8);
  EXPECT_LT(mean, 1.25);
  EXPECT_EQ(casts.Calls(), 1);
  EXPECT_EQ(screenshots.Calls(), 0);
  EXPECT_EQ(RunCommand("ls '" + scene.session.Home() + "' | grep -c png || true"), "0\n");
}

}  // namespace



namespace {

// Kaplo's window in a child process, as the program runs it, but with its
// reports written to `reports`, one a line, instead of shown in a box.
pid_t StartKaploWindow(const GnomeSession& session, const TempDriveC& drive,
                       const std::string& reports) {
  const pid_t child = fork();
  if (child == 0) {
    session.Enter();
    setenv("KAPLO_DRIVE_C", drive.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    using namespace platform;
    if (!ConnectToScreen()) _exit(1);
    Application->Initialize();
    Application->SetTitle("Kaplo");
    Application->SetReportSink([reports](const std::string&, const std::string& text,
                                         const std::string&) {
      std::ofstream(reports, std::ios::app) << text << std::endl;
    });
    Application->CreateForm(&Form1);
    Application->Run();
    _exit(0);
  }
  Pause(2500);  // the window up and holding the keyboard
  return child;
}

// Where the shell's consent dialog has its controls on a 1920x1080 screen.
constexpr const char* kFirstMonitorRow = "click 960 582";
constexpr const char* kShareButton = "click 1172 428";
constexpr const char* kCancelButton = "click 750 428";

// Kaplo's window (its reports in `reports`) starts a series of two, one a
// second, with nothing remembered: the desktop asks.
void StartSeriesAskingConsent(CastScene& scene, RemoteInput& input, const std::string& reports) {
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 2 Return"));
  Pause(3000);
}

TEST(GnomeScreencast, TheSeriesStartsOnceThePersonSharesTheScreenAndTheConsentIsKept) {
  CastScene scene;
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  StartSeriesAskingConsent(scene, input, reports);
  // The dialog waits for the person: no shot meanwhile.
  EXPECT_TRUE(scene.drive.Files().empty());
  // The dialog comes up once the desktop's portal has started: answered
  // again until the series runs (a click past the dialog lands on the picture).
  for (int i = 0; i < 15 && scene.drive.Files().empty(); ++i) {
    ASSERT_TRUE(input.Send(kFirstMonitorRow));
    Pause(300);
    ASSERT_TRUE(input.Send(kShareButton));
    Pause(1000);
  }
  const auto files = WaitForFiles(scene.drive, 2, 15);
  ASSERT_EQ(files.size(), 2u) << RunCommand("cat '" + reports + "' 2>/dev/null || true");
  for (const std::string& name : files) {
    EXPECT_EQ(DifferencesBelowTopBar(scene.drive.File(name), scene.picture), 0) << name;
  }
  EXPECT_FALSE(FileExists(reports));
  EXPECT_FALSE(scene.session.KeptToken().empty());
}

TEST(GnomeScreencast, CancelInTheDialogIsTheRefusalReportAndNoShot) {
  CastScene scene;
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  StartSeriesAskingConsent(scene, input, reports);
  for (int i = 0; i < 15 && !FileExists(reports); ++i) {
    ASSERT_TRUE(input.Send(kCancelButton));
    Pause(1000);
  }
  Pause(2000);
  EXPECT_EQ(ReadLines(reports),
            (std::vector<std::string>{"The desktop refused to share the screen."}));
  EXPECT_TRUE(scene.drive.Files().empty());
  EXPECT_TRUE(scene.session.KeptToken().empty());
}

// Kaplo's window, the consent remembered, with a long series running and
// two shots taken.
void RunLongSeries(CastScene& scene, RemoteInput& input, const std::string& reports) {
  scene.session.RememberCastConsent(kSeededToken);
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 9 9 Return"));
  ASSERT_EQ(WaitForFiles(scene.drive, 2, 15).size(), 2u);
}

TEST(GnomeScreencast, ACastEndedFromOutsideStopsTheSeriesWithOneReport) {
  CastScene scene;
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  RunLongSeries(scene, input, reports);
  if (HasFatalFailure()) return;
  // The stream's node taken away, as when the desktop stops the sharing.
  const std::string ended = scene.session.Run(
      "for node in $(pw-dump 2>/dev/null | /usr/bin/python3 " KAPLO_CAST_SOURCES "); do "
      "pw-cli destroy $node >/dev/null 2>&1 && echo $node; done");
  ASSERT_FALSE(ended.empty());
  Pause(2000);
  const size_t shotsWhenEnded = scene.drive.Files().size();
  Pause(3000);
  EXPECT_EQ(scene.drive.Files().size(), shotsWhenEnded);
  EXPECT_EQ(ReadLines(reports),
            (std::vector<std::string>{"The desktop stopped sharing the screen."}));
  // The window answers: Get NOW! takes its shot through a new cast.
  ASSERT_TRUE(input.Send("keys alt+g"));
  EXPECT_EQ(WaitForFiles(scene.drive, shotsWhenEnded + 1, 10).size(), shotsWhenEnded + 1);
}

// Outside a series a single shot takes a cast only where the consent is
// remembered, so that it never makes the desktop ask; otherwise the
// Screenshot portal, as ever.
TEST(GnomeScreencast, AShotFromTheCommandLineTakesACastOnlyWhereTheConsentIsRemembered) {
  for (const bool remembered : {true, false}) {
    SCOPED_TRACE(remembered ? "remembered" : "not remembered");
    CastScene scene;
    if (remembered) scene.session.RememberCastConsent(kSeededToken);
    ShellScreenshotWatch screenshots(scene.session);
    const std::string path = scene.session.Run("KAPLO_DRIVE_C='" + scene.drive.Path() + "' " +
                                               KAPLO_BINARY " --shot");
    ASSERT_EQ(scene.drive.Files().size(), 1u);
    EXPECT_EQ(path, scene.drive.File(scene.drive.Files()[0]) + "\n");
    EXPECT_EQ(DifferencesBelowTopBar(path.substr(0, path.size() - 1), scene.picture), 0);
    EXPECT_EQ(screenshots.Calls(), remembered ? 0 : 1);
  }
}

}  // namespace

namespace {

// Which of `pictures` each shot holds below the top bar; -1 for none.
std::map<std::string, int> PicturesHeld(const TempDriveC& drive,
                                        const std::vector<std::string>& files,
                                        const std::vector<std::string>& pictures) {
  std::string command = "/usr/bin/python3 " KAPLO_WHICH_PICTURE " 40";
  for (const std::string& picture : pictures) command += " '" + picture + "'";
  command += " --";
  for (const std::string& name : files) command += " '" + drive.File(name) + "'";
  std::map<std::string, int> held;
  std::istringstream lines(RunCommand(command));
  std::string shot;
  int index = -1;
  long differences = 0;
  while (lines >> shot >> index >> differences) held[shot.substr(shot.rfind('/') + 1)] = index;
  return held;
}

// On a busy machine, over a screen that changes every few seconds, a long
// series with the hide box checked: every shot is the screen without
// Kaplo's window, one a second, through the cast alone; and Get NOW!
// amid it likewise.
TEST(GnomeScreencastBusy, ASeriesAndGetNowNeverShowTheWindowAndKeepTheirBeat) {
  // A two-core machine that builds something: the desktop and Kaplo on two
  // cores, where two busy loops run during the shots.
  OnTwoCores cores;
  CastScene scene;
  std::vector<std::string> pictures = {scene.picture};
  for (int seed : {12, 13}) {
    pictures.push_back(scene.session.Folder() + "/picture-" + std::to_string(seed) + ".png");
    RunCommand("convert -size 1920x1080 plasma:fractal -seed " + std::to_string(seed) +
               " -depth 8 PNG24:" + pictures.back());
  }
  EndProcess(scene.shown);
  scene.shown = scene.session.ShowFullScreen(pictures, 3);
  Pause(2500);
  scene.session.LeaveOverview();
  scene.session.RememberCastConsent(kSeededToken);
  ShellScreenshotWatch screenshots(scene.session);
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  BusyLoops load(2);
  // Thirty shots, one a second; Get NOW! (Alt+G) amid them.
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 3 0 Return"));
  Pause(15000);
  ASSERT_TRUE(input.Send("keys alt+g"));
  // Shots of the same second share a name, the later one staying: the
  // series is over once no shot has come for three seconds.
  WaitForFiles(scene.drive, 28, 50);
  for (size_t seen = 0; seen != scene.drive.Files().size();) {
    seen = scene.drive.Files().size();
    Pause(3000);
  }
  const auto written = scene.drive.Files();
  EXPECT_GE(written.size(), 28u);
  EXPECT_FALSE(FileExists(reports)) << RunCommand("cat '" + reports + "' 2>/dev/null || true");
  const std::map<std::string, int> held = PicturesHeld(scene.drive, written, pictures);
  ASSERT_EQ(held.size(), written.size());
  for (const auto& [name, picture] : held) EXPECT_GE(picture, 0) << name << " is not the screen";
  const std::vector<double> gaps = SecondsApart(scene.drive, written);
  double sum = 0;
  for (double gap : gaps) sum += gap;
  const double mean = sum / static_cast<double>(gaps.size());
  EXPECT_GT(mean, 0.8);
  EXPECT_LT(mean, 1.25);
  EXPECT_EQ(screenshots.Calls(), 0);
}

}  // namespace

namespace {

// A left click at the middle of the window of this title, below its title bar.
std::string ClickOn(const GnomeSession& session, const std::string& title) {
  const std::vector<int> frame = session.WindowFrame(title);
  return "click " + std::to_string(frame[0] + frame[2] / 2) + " " +
         std::to_string(frame[1] + frame[3] * 2 / 3);
}

bool WithinSeconds(double seconds, const std::function<bool()>& holds) {
  for (int i = 0; i < seconds * 4; ++i) {
    if (holds()) return true;
    Pause(250);
  }
  return holds();
}

// Whether the desktop's Screenshot portal answers another application's
// request (within 20 s) with a picture; the picture is deleted.
::testing::AssertionResult PortalAnswersAnotherApplication(const GnomeSession& session) {
  const std::string answer = session.Run("/usr/bin/python3 " KAPLO_PORTAL_SCREENSHOT " 20");
  if (answer.substr(0, 9) != "0 file://") return ::testing::AssertionFailure() << answer;
  unlink(answer.substr(7, answer.size() - 8).c_str());
  return ::testing::AssertionSuccess();
}

// While the desktop asks for the consent to share the screen, on a busy
// machine, Kaplo's window answers: clicked again and again for ten seconds,
// the shell never marks it as not responding. Esc in it then calls the
// asking off: the dialog goes, nothing is shot or kept, and the window is
// idle again (Enter starts a series, and the desktop asks anew).
TEST(GnomeScreencastBusy, WhileTheDesktopAsksTheWindowAnswersAndEscCallsTheAskingOff) {
  OnTwoCores cores;
  CastScene scene;
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  BusyLoops load(2);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 2 Return"));
  ASSERT_TRUE(WithinSeconds(30, [&] { return scene.session.ShowsWindow("Screen Share"); }));
  const std::string kaplo = ClickOn(scene.session, "Kaplo");
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(input.Send(kaplo));
    Pause(1000);
    EXPECT_FALSE(scene.session.ShowsNotResponding()) << "after " << i + 1 << " s";
  }
  // The shell marks a window 5-7 s after a ping it did not answer.
  Pause(4000);
  EXPECT_FALSE(scene.session.ShowsNotResponding());
  EXPECT_TRUE(scene.session.ShowsWindow("Screen Share"));
  ASSERT_TRUE(input.Send(kaplo));
  Pause(500);
  ASSERT_TRUE(input.Send("keys Escape"));
  EXPECT_TRUE(WithinSeconds(5, [&] { return !scene.session.ShowsWindow("Screen Share"); }));
  // The withdrawal leaves the desktop's portal answering another application.
  EXPECT_TRUE(PortalAnswersAnotherApplication(scene.session));
  Pause(2000);
  EXPECT_TRUE(scene.drive.Files().empty());
  EXPECT_FALSE(FileExists(reports)) << RunCommand("cat '" + reports + "'");
  EXPECT_TRUE(scene.session.KeptToken().empty());
  ASSERT_TRUE(input.Send("keys Return"));
  EXPECT_TRUE(WithinSeconds(30, [&] { return scene.session.ShowsWindow("Screen Share"); }))
      << "the desktop did not ask again:\n"
      << RunCommand("tail -n 30 '" + scene.session.Folder() + "/log'");
}

// The series from the command line where the desktop remembers nothing:
// it asks; SIGTERM meanwhile calls the asking off and withdraws the dialog,
// and the series ends with no shot, says so, with exit code 143.
TEST(GnomeScreencast, ASeriesFromTheCommandLineEndedWhileTheDesktopAsksTakesNoShot) {
  CastScene scene;
  scene.kaplo = scene.session.Spawn(scene.session.Folder() + "/kaplo.log",
                                    {"env", "KAPLO_DRIVE_C=" + scene.drive.Path(), KAPLO_BINARY,
                                     "--shot", "--count", "3", "--every", "1"});
  ASSERT_TRUE(WithinSeconds(30, [&] { return scene.session.ShowsWindow("Screen Share"); }));
  kill(scene.kaplo, SIGTERM);
  EXPECT_EQ(WaitForExit(scene.kaplo, 10), 128 + SIGTERM) << scene.KaploSaid();
  EXPECT_TRUE(WithinSeconds(5, [&] { return !scene.session.ShowsWindow("Screen Share"); }));
  EXPECT_TRUE(scene.drive.Files().empty());
  EXPECT_EQ(scene.KaploSaid(), "kaplo: SIGTERM stopped the series after 0 of 3 shots.\n");
  EXPECT_TRUE(scene.session.KeptToken().empty());
}

// A remembered consent the desktop no longer knows (the user cleared it):
// one shot from the command line does not wait on the dialog the desktop
// opens for it. The dialog is withdrawn, the token forgotten, and the shot,
// of the primary screen without the dialog, comes from the Screenshot
// portal within seconds.
TEST(GnomeScreencast, OneShotWithAConsentTheDesktopForgotNeverWaitsOnTheDialog) {
  CastScene scene;
  scene.session.KeepToken(kSeededToken);
  ShellScreenshotWatch screenshots(scene.session);
  const std::string said = scene.session.Folder() + "/said";
  const auto start = std::chrono::steady_clock::now();
  const std::string path = scene.session.Run("KAPLO_DRIVE_C='" + scene.drive.Path() + "' " +
                                             KAPLO_BINARY " --shot 2>'" + said + "'");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Waiting on the dialog would take the two minutes a person is given to answer it.
  EXPECT_LT(seconds, 60) << seconds;
  ASSERT_EQ(scene.drive.Files().size(), 1u) << RunCommand("cat '" + said + "'");
  EXPECT_EQ(path, scene.drive.File(scene.drive.Files()[0]) + "\n");
  EXPECT_EQ(DifferencesBelowTopBar(path.substr(0, path.size() - 1), scene.picture), 0);
  EXPECT_EQ(screenshots.Calls(), 1);
  EXPECT_TRUE(scene.session.KeptToken().empty());
  EXPECT_EQ(ReadLines(said),
            (std::vector<std::string>{"kaplo: The desktop did not take the remembered consent to "
                                      "share the screen; shots go through the Screenshot portal "
                                      "instead"}));
  Pause(1000);
  EXPECT_FALSE(scene.session.ShowsWindow("Screen Share"));
}

constexpr const char* kNotPrimary =
    "The desktop shares another monitor than the primary screen; shots go through the "
    "Screenshot portal, cut to the primary screen, and the next series asks again which screen "
    "to share";

// Two monitors, and the desktop remembers a consent to share the second:
// no shot shows that monitor. One shot, and a series in the window, come
// from the Screenshot portal cut to the primary screen, exact; the window
// says once why, and the consent is forgotten so that the next series asks.
TEST(GnomeScreencast, AConsentForAnotherMonitorIsNotUsedAndTheShotsAreThePrimaryScreen) {
  GnomeSession session(true, 2);
  TempDriveC drive;
  const std::string picture = session.Folder() + "/picture.png";
  RunCommand("convert -size 1920x1080 plasma:fractal -seed 11 -depth 8 PNG24:" + picture);
  const pid_t shown = session.ShowFullScreen(picture);
  Pause(2500);
  session.LeaveOverview();
  session.RememberCastConsent(kSeededToken, 1);
  const std::string said = session.Folder() + "/said";
  const std::string path = session.Run("KAPLO_DRIVE_C='" + drive.Path() + "' " +
                                       KAPLO_BINARY " --shot 2>'" + said + "'");
  ASSERT_EQ(drive.Files().size(), 1u) << RunCommand("cat '" + said + "'");
  EXPECT_EQ(DifferencesBelowTopBar(path.substr(0, path.size() - 1), picture), 0);
  EXPECT_EQ(ReadLines(said), (std::vector<std::string>{std::string("kaplo: ") + kNotPrimary}));
  EXPECT_TRUE(session.KeptToken().empty());
  RunCommand("rm -f '" + drive.Path() + "'/*");

  session.RememberCastConsent(kSeededToken, 1);
  RemoteInput input(session);
  const std::string reports = session.Folder() + "/reports";
  const pid_t kaplo = StartKaploWindow(session, drive, reports);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 2 Return"));
  const auto files = WaitForFiles(drive, 2, 40);
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_EQ(DifferencesBelowTopBar(drive.File(name), picture), 0) << name;
  }
  EXPECT_EQ(ReadLines(reports), (std::vector<std::string>{std::string(kNotPrimary) + "."}));
  EXPECT_TRUE(session.KeptToken().empty());
  EndProcess(kaplo);
  EndProcess(shown);
}

// PipeWire gone during a series (a crash) is said as what it is, not as
// the desktop's "Stop sharing".
TEST(GnomeScreencast, PipeWireGoneDuringASeriesIsSaidAsSuch) {
  CastScene scene;
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  RunLongSeries(scene, input, reports);
  if (HasFatalFailure()) return;
  scene.session.KillPipeWire();
  EXPECT_TRUE(WithinSeconds(5, [&] { return FileExists(reports); }));
  Pause(2000);
  EXPECT_EQ(ReadLines(reports),
            (std::vector<std::string>{"The screen cast ended because PipeWire stopped."}));
}

}  // namespace

namespace {

// PipeWire gone (a crash), a single shot is exact, through the Screenshot
// portal, without putting the remembered consent at stake: once PipeWire is
// back, the desktop still knows it, and a series casts the screen without
// asking. (The shot is the command line's, the same way as Get NOW!'s: the
// keys for the window come through mutter's remote desktop, which ends with
// PipeWire.)
TEST(GnomeScreencast, WhilePipeWireIsGoneAShotIsExactAndTheConsentStaysForTheNextSeries) {
  CastScene scene;
  scene.session.RememberCastConsent(kSeededToken);
  ShellScreenshotWatch screenshots(scene.session);
  scene.session.KillPipeWire();
  const std::string said = scene.session.Folder() + "/said";
  const std::string path = scene.session.Run("KAPLO_DRIVE_C='" + scene.drive.Path() + "' " +
                                             KAPLO_BINARY " --shot 2>'" + said + "'");
  ASSERT_EQ(scene.drive.Files().size(), 1u) << RunCommand("cat '" + said + "'");
  EXPECT_EQ(DifferencesBelowTopBar(path.substr(0, path.size() - 1), scene.picture), 0);
  EXPECT_EQ(screenshots.Calls(), 1);
  EXPECT_EQ(ReadLines(said),
            (std::vector<std::string>{"kaplo: PipeWire does not run, so the screen cannot be cast; "
                                      "shots go through the Screenshot portal instead"}));
  EXPECT_TRUE(scene.session.KnowsCastConsent(kSeededToken));
  EXPECT_EQ(scene.session.KeptToken(), kSeededToken);
  RunCommand("rm -f '" + scene.drive.Path() + "'/*");

  scene.session.StartPipeWire();
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 2 Return"));
  bool asked = false;
  for (int i = 0; i < 40 && scene.drive.Files().size() < 2; ++i) {
    asked = asked || scene.session.ShowsWindow("Screen Share");
    Pause(250);
  }
  EXPECT_FALSE(asked) << "the desktop asked again";
  const auto series = WaitForFiles(scene.drive, 2, 15);
  ASSERT_EQ(series.size(), 2u) << RunCommand("cat '" + reports + "' 2>/dev/null || true");
  for (const std::string& name : series) {
    EXPECT_EQ(DifferencesBelowTopBar(scene.drive.File(name), scene.picture), 0) << name;
  }
  EXPECT_EQ(screenshots.Calls(), 1);  // the series through the cast alone
  EXPECT_FALSE(FileExists(reports)) << RunCommand("cat '" + reports + "'");
}

// On a busy machine, a series called off at once, before the desktop has
// answered (Enter then Esc, or Enter twice, in one burst), leaves the
// consent the desktop remembers as it was, every time.
TEST(GnomeScreencastBusy, ASeriesCalledOffAtOnceLeavesTheRememberedConsentKnown) {
  OnTwoCores cores;
  CastScene scene;
  scene.session.RememberCastConsent(kSeededToken);
  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 2"));
  BusyLoops load(2);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial + 1));
    ASSERT_TRUE(input.Send(trial % 2 == 0 ? "keys Return Escape" : "keys Return Return"));
    // A series that began before the word to stop ends with its two shots.
    Pause(4000);
    const std::string token = scene.session.KeptToken();
    EXPECT_FALSE(token.empty());
    EXPECT_TRUE(scene.session.KnowsCastConsent(token)) << token;
    EXPECT_FALSE(scene.session.ShowsWindow("Screen Share"));
  }
  EXPECT_FALSE(FileExists(reports)) << RunCommand("cat '" + reports + "'");
}

// A kept consent that the desktop no longer knows (the user cleared it):
// `kaplo --shot` gives it up in a way the desktop's portal survives. Any
// application's Screenshot request right after is answered, and a series
// started at once gets the desktop's dialog.
TEST(GnomeScreencast, AConsentTheDesktopForgotIsGivenUpAndThePortalAnswersTheNextRequests) {
  CastScene scene;
  scene.session.KeepToken(kSeededToken);
  const std::string said = scene.session.Folder() + "/said";
  const std::string path = scene.session.Run("KAPLO_DRIVE_C='" + scene.drive.Path() + "' " +
                                             KAPLO_BINARY " --shot 2>'" + said + "'");
  ASSERT_EQ(scene.drive.Files().size(), 1u) << RunCommand("cat '" + said + "'");
  EXPECT_EQ(DifferencesBelowTopBar(path.substr(0, path.size() - 1), scene.picture), 0);
  EXPECT_TRUE(PortalAnswersAnotherApplication(scene.session));

  RemoteInput input(scene.session);
  const std::string reports = scene.session.Folder() + "/reports";
  scene.kaplo = StartKaploWindow(scene.session, scene.drive, reports);
  ASSERT_TRUE(input.Send("keys BackSpace 1 Tab BackSpace 2 Return"));
  EXPECT_TRUE(WithinSeconds(20, [&] { return scene.session.ShowsWindow("Screen Share"); }))
      << RunCommand("cat '" + reports + "' 2>/dev/null || true");
  EXPECT_FALSE(FileExists(reports)) << RunCommand("cat '" + reports + "'");
}

// The desktop's portal gone during a series (a crash): the series stops
// with a report within seconds, and Kaplo's closed stream leaves the shell
// sharing nothing.
TEST(GnomeScreencast, ThePortalGoneStopsTheSeriesAndTheShellSharesTheScreenNoLonger) {
  CastScene scene;
  RemoteInput input(scene.session);
  const std::string nodes =
      "pw-dump 2>/dev/null | /usr/bin/python3 " KAPLO_SHELL_VIDEO_NODES " || true";
  // The remote desktop that gives the keys casts too.
  const std::string before = scene.session.Run(nodes);
  const std::string reports = scene.session.Folder() + "/reports";
  RunLongSeries(scene, input, reports);
  if (HasFatalFailure()) return;
  ASSERT_NE(scene.session.Run(nodes), before);
  const pid_t portal = scene.session.PortalPid();
  kill(portal, SIGKILL);
  EXPECT_TRUE(WithinSeconds(5, [&] { return FileExists(reports); }));
  const size_t shots = scene.drive.Files().size();
  Pause(3000);
  EXPECT_EQ(scene.session.Run(nodes), before);
  EXPECT_EQ(scene.drive.Files().size(), shots);
  EXPECT_EQ(ReadLines(reports), (std::vector<std::string>{"The desktop's portal went away, so the "
                                                          "screen is no longer shared."}));
}

}  // namespace
