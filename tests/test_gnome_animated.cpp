// Kaplo on the tests' headless GNOME Shell with its animations on, as on a
// desktop with a graphics card (the shell fades and shrinks a window that
// goes): the hidden window is in no shot, nor is a box of Kaplo's, and the
// keyboard stays where the user has it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gnome_session.h"
#include "remote_input.h"
#include "support.h"

using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WithinSeconds(double seconds, const std::function<bool()>& holds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (holds()) return true;
    Pause(100);
  }
  return holds();
}

constexpr const char* kSeededToken = "4f6c2a1e-8b3d-4c5e-9a7f-0123456789ab";
constexpr const char* kTyping = "kaplo-typing";
// How far round Kaplo's window a shot must equal the picture.
constexpr int kMargin = 40;

struct Rectangle {
  int x = 0, y = 0, width = 0, height = 0;
  Rectangle Grown(int by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
  bool Meets(const Rectangle& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
  }
};

// Pixels of `area` (cut to the 1920x1080 primary screen) that differ by
// more than a few levels between a shot and the picture.
long DifferencesWithin(const std::string& shot, const std::string& picture, Rectangle area) {
  area.width += std::min(area.x, 0);
  area.height += std::min(area.y, 0);
  area.x = std::max(area.x, 0);
  area.y = std::max(area.y, 0);
  area.width = std::min(area.width, 1920 - area.x);
  area.height = std::min(area.height, 1080 - area.y);
  std::ostringstream crop;
  crop << " -crop " << area.width << "x" << area.height << "+" << area.x << "+" << area.y
       << " +repage ";
  return ComparedCount(RunCommand("compare -metric AE -fuzz 2% \\( '" + shot + "'" + crop.str() +
                                  "\\) \\( '" + picture + "'" + crop.str() +
                                  "\\) null: 2>&1 || true"));
}

// A session with PipeWire and the shell's animations on, a busy picture full
// screen; Kaplo's window, the real program, on top of it.
struct AnimatedScene {
  explicit AnimatedScene(int monitors = 1) : session(true, monitors) {
    picture = session.Folder() + "/picture.png";
    shown = session.ShowBusyPicture(picture);
    session.SwitchAnimationsOn();
  }
  ~AnimatedScene() {
    EndProcess(kaplo);
    EndProcess(typing);
    EndProcess(shown);
  }

  // Another program's small window, in the bottom right corner.
  void StartTyping() {
    typed = session.Folder() + "/typed";
    typing = session.ShowTypingWindow(kTyping, typed);
    ASSERT_TRUE(WithinSeconds(20, [&] { return session.ShowsWindow(kTyping); }));
    // A window just mapped may still be placed by the shell: moved until it stays.
    ASSERT_TRUE(WithinSeconds(10, [&] {
      session.MoveWindow(kTyping, 1500, 900);
      Pause(200);
      const std::vector<int> frame = session.WindowFrame(kTyping);
      return frame[0] == 1500 && frame[1] == 900;
    }));
  }

  // Kaplo's window, new on the screen and so with the keyboard.
  void StartKaplo() {
    kaplo = session.Spawn(session.Folder() + "/kaplo.log",
                          {"env", "KAPLO_DRIVE_C=" + drive.Path(), KAPLO_BINARY});
    ASSERT_TRUE(WithinSeconds(20, [&] { return session.FocusTitle() == "Kaplo"; }))
        << session.FocusTitle();
    Pause(1000);  // its opening animation over
    const std::vector<int> frame = session.WindowFrame("Kaplo");
    window = {frame[0], frame[1], frame[2], frame[3]};
  }

  // A picture of the screen as it is, Kaplo's window in it (a shot of
  // another Kaplo, from the command line), saved as `name`.
  std::string ScreenNow(const std::string& name) const {
    const std::string folder = session.Folder() + "/" + name;
    RunCommand("mkdir -p '" + folder + "'");
    const std::string path = session.Run("KAPLO_DRIVE_C='" + folder + "' " KAPLO_BINARY " --shot");
    return path.substr(0, path.size() - 1);
  }

  std::string KaploSaid() const {
    return RunCommand("cat '" + session.Folder() + "/kaplo.log' 2>/dev/null || true");
  }

  std::string Typed() const { return RunCommand("cat '" + typed + "' 2>/dev/null || true"); }

  // Each shot's pixels round Kaplo's window that are not the picture's.
  std::vector<std::string> ShotsShowingTheWindow() const {
    std::vector<std::string> showing;
    for (const std::string& name : drive.Files()) {
      const long differences = DifferencesWithin(drive.File(name), picture, window.Grown(kMargin));
      if (differences != 0) showing.push_back(name + ": " + std::to_string(differences));
    }
    return showing;
  }

  GnomeSession session;
  TempDriveC drive;
  std::string picture, typed;
  Rectangle window;
  pid_t shown = -1, typing = -1, kaplo = -1;
};

// Waits until a series has written `count` files and then no more for three seconds.
std::vector<std::string> SeriesFiles(const TempDriveC& drive, size_t count) {
  WaitForFiles(drive, count, 40);
  for (size_t seen = 0; seen != drive.Files().size();) {
    seen = drive.Files().size();
    Pause(3000);
  }
  return drive.Files();
}

// A series of ten, one a second, from the screen cast, while the user types
// into another program: every shot is the picture round Kaplo's window, the
// other program keeps the keyboard throughout, and every letter reaches it.
TEST(GnomeAnimated, ASeriesFromTheCastShowsNoWindowAndLeavesTheKeyboardWithTheUser) {
  AnimatedScene scene;
  scene.session.RememberCastConsent(kSeededToken);
  scene.StartTyping();
  if (HasFatalFailure()) return;
  scene.StartKaplo();
  if (HasFatalFailure()) return;
  const std::vector<int> typingFrame = scene.session.WindowFrame(kTyping);
  const Rectangle typing{typingFrame[0], typingFrame[1], typingFrame[2], typingFrame[3]};
  ASSERT_FALSE(typing.Meets(scene.window.Grown(kMargin)))
      << "typing " << typing.x << "," << typing.y << " " << typing.width << "x" << typing.height
      << "; Kaplo " << scene.window.x << "," << scene.window.y << " " << scene.window.width << "x"
      << scene.window.height;
  RemoteInput input(scene.session);
  // The interval, then the count, then Enter; a spare BackSpace where the
  // window's first key may come before its keyboard does.
  ASSERT_TRUE(input.Send("keys BackSpace BackSpace 1 Tab BackSpace 1 0 Return"));
  ASSERT_TRUE(input.Send("click " + std::to_string(typing.x + typing.width / 2) + " " +
                         std::to_string(typing.y + typing.height * 2 / 3)));
  ASSERT_TRUE(WithinSeconds(2, [&] { return scene.session.FocusTitle() == kTyping; }));
  // A letter every 350 ms, past the series' end.
  const std::string letters = "thequickbrownfoxjumpsoverthelazydog";
  std::vector<std::string> focusElsewhere;
  for (const char letter : letters) {
    ASSERT_TRUE(input.Send(std::string("keys ") + letter));
    Pause(350);
    const std::string focused = scene.session.FocusTitle();
    if (focused != kTyping) focusElsewhere.push_back(focused);
  }
  const std::vector<std::string> files = SeriesFiles(scene.drive, 9);
  // A report of Kaplo's shows as a window over its own ("Kaplo (over Kaplo)").
  EXPECT_GE(files.size(), 9u) << scene.KaploSaid()
                              << " windows: " << ::testing::PrintToString(scene.session.Stacking());
  EXPECT_EQ(scene.ShotsShowingTheWindow(), std::vector<std::string>{});
  EXPECT_EQ(focusElsewhere, std::vector<std::string>{});
  EXPECT_EQ(scene.Typed(), letters);
  EXPECT_TRUE(scene.session.ShowsWindow("Kaplo"));
}

// Get NOW! (Alt+G) six times, through the Screenshot portal: no shot holds
// the window, and the keyboard stays in Kaplo's window.
TEST(GnomeAnimated, GetNowThroughTheScreenshotPortalShowsNoWindowAndKeepsTheKeyboard) {
  AnimatedScene scene;
  scene.StartKaplo();
  if (HasFatalFailure()) return;
  RemoteInput input(scene.session);
  const std::string before = scene.ScreenNow("before");
  for (int shot = 0; shot < 6; ++shot) {
    SCOPED_TRACE("shot " + std::to_string(shot + 1));
    ASSERT_TRUE(input.Send("keys alt+g"));
    ASSERT_EQ(WaitForFiles(scene.drive, 1, 20).size(), 1u)
        << RunCommand("cat '" + scene.session.Folder() + "/kaplo.log'");
    Pause(300);
    EXPECT_EQ(scene.ShotsShowingTheWindow(), std::vector<std::string>{});
    EXPECT_EQ(scene.session.FocusTitle(), "Kaplo");
    RunCommand("rm -f '" + scene.drive.Path() + "'/*");
    Pause(1000);  // the next shot in a second of its own
  }
  // The window came back as it was, decorations and all (its caret may blink).
  EXPECT_LE(DifferencesWithin(scene.ScreenNow("after"), before, scene.window), 40);
}

// Two monitors, and the desktop remembers a consent to share the second: the
// series goes through the Screenshot portal, and Kaplo's notice of it stays
// open meanwhile. No shot holds the notice or the main window, and the main
// window never comes over its own notice.
TEST(GnomeAnimated, WithAConsentForAnotherMonitorTheSeriesShotsHoldNoBoxOfKaplos) {
  AnimatedScene scene(2);
  scene.session.RememberCastConsent(kSeededToken, 1);
  scene.StartKaplo();
  if (HasFatalFailure()) return;
  RemoteInput input(scene.session);
  ASSERT_TRUE(input.Send("keys BackSpace BackSpace 1 Tab BackSpace 3 Return"));
  std::vector<std::vector<std::string>> stackings;
  for (int i = 0; i < 8; ++i) {
    Pause(700);
    stackings.push_back(scene.session.Stacking());
  }
  const std::vector<std::string> files = SeriesFiles(scene.drive, 3);
  EXPECT_GE(files.size(), 2u);
  // The notice is up: two windows of Kaplo's.
  const std::vector<std::string> last = scene.session.Stacking();
  EXPECT_NE(std::find(last.begin(), last.end(), "Kaplo (over Kaplo)"), last.end());
  stackings.push_back(last);
  for (const std::vector<std::string>& stacking : stackings) {
    const auto notice = std::find(stacking.begin(), stacking.end(), "Kaplo (over Kaplo)");
    const auto main = std::find(stacking.begin(), stacking.end(), "Kaplo");
    if (notice != stacking.end()) {
      EXPECT_LT(main - stacking.begin(), notice - stacking.begin())
          << "the main window over its notice";
    }
  }
  for (const std::string& name : files) {
    EXPECT_EQ(DifferencesWithin(scene.drive.File(name), scene.picture, {0, 40, 1920, 1040}), 0)
        << name;
  }
}

}  // namespace
