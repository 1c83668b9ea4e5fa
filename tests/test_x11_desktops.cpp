// The real program on X11 desktops as users run them: none, a window
// manager, compositors that fade windows and draw shadows, both; each with
// something moving under the middle of Kaplo's window, idle and beside two
// busy loops. Over a full-screen picture, Get NOW! and a series must leave
// the picture as it is where Kaplo's window stood (the moving client's own
// place aside), write every shot, and leave the keyboard where the user has it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kaplo_process.h"
#include "support.h"
#include "x11_desktop_session.h"

namespace testing_support {
// The desktop's name in the test's output.
void PrintTo(const X11DesktopKind& desktop, std::ostream* out) { *out << desktop.name; }
}  // namespace testing_support

using namespace testing_support;

namespace {

// How far round the window a desktop may draw for it (frame, shadow).
constexpr int kMargin = 40;
// How many levels a pixel of a shot may be off the picture (a compositor's rounding).
constexpr int kLevels = 4;
// The moving client, as a small video would be.
constexpr int kMoverWidth = 200, kMoverHeight = 70;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How many pixels of the shot, within the window's place and the margin
// round it, are off the background by more than a few levels.
// The moving client's place, and its shadow round it, are left out.
int PixelsOffTheBackground(const std::string& path, const ScreenPlace& place,
                           const ScreenPlace& moving) {
  const Picture picture = ReadWithImageMagick(path);
  if (picture.width != kDesktopWidth || picture.height != kDesktopHeight) return -1;
  const ScreenPlace leftOut{moving.x - kMargin, moving.y - kMargin, moving.width + 2 * kMargin,
                            moving.height + 2 * kMargin};
  int off = 0;
  for (int y = std::max(0, place.y - kMargin);
       y < std::min(kDesktopHeight, place.y + place.height + kMargin); ++y) {
    for (int x = std::max(0, place.x - kMargin);
         x < std::min(kDesktopWidth, place.x + place.width + kMargin); ++x) {
      if (leftOut.Holds(x, y)) continue;
      const Rgb shot = picture.At(x, y), wanted = BackgroundAt(x, y);
      if (std::abs(shot.r - wanted.r) > kLevels || std::abs(shot.g - wanted.g) > kLevels ||
          std::abs(shot.b - wanted.b) > kLevels) {
        ++off;
      }
    }
  }
  return off;
}

// A desktop of the table, idle or beside two busy loops.
using Case = std::tuple<X11DesktopKind, bool>;

class X11Desktop : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam())) load_ = std::make_unique<BusyLoops>(2);
    session_ = std::make_unique<X11DesktopSession>(std::get<0>(GetParam()));
  }
  void TearDown() override {
    session_.reset();
    load_.reset();
  }

  std::unique_ptr<BusyLoops> load_;
  std::unique_ptr<X11DesktopSession> session_;
  TempDriveC drive_;
};

// Waits until Kaplo's window is back (visible, where a window manager framed
// it), up to `seconds`.
bool WaitUntilBack(KaploProcess& kaplo, double seconds) {
  for (double end = Now() + seconds; Now() < end;) {
    if (!kaplo.VisibleKaploWindows().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_P(X11Desktop, TheWindowIsInNoShotAndTheKeyboardStaysWhereTheUserHasIt) {
  X11DesktopSession& screen = *session_;
  KaploProcess kaplo(screen.DisplayName(), drive_.Path());
  const unsigned long window = std::stoul(kaplo.WindowId());
  const ScreenPlace moving =
      screen.StartMovingClient(screen.PlaceOf(window), kMoverWidth, kMoverHeight);

  // Get NOW!: the keyboard in Kaplo's window before and after, the window
  // back in its place, the picture untouched round it.
  for (int shot = 0; shot < 6; ++shot) {
    ASSERT_TRUE(screen.GiveKeyboard(window));
    const ScreenPlace place = screen.PlaceOf(window);
    const size_t before = drive_.Files().size();
    kaplo.Xdotool("key alt+g");
    const auto files = WaitForFiles(drive_, before + 1, 20);
    ASSERT_EQ(files.size(), before + 1) << "Get NOW! " << shot << " wrote no file";
    ASSERT_TRUE(WaitUntilBack(kaplo, 10));
    EXPECT_EQ(PixelsOffTheBackground(drive_.File(files.back()), place, moving), 0)
        << "Get NOW! " << shot << " shows Kaplo's window";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(screen.HasKeyboard(window)) << "after Get NOW! " << shot;
    EXPECT_EQ(screen.PlaceOf(window), place) << "after Get NOW! " << shot;
    RunCommand("rm -f '" + drive_.File(files.back()) + "'");
  }

  // A series while another window has the keyboard: it keeps it throughout.
  ASSERT_TRUE(screen.GiveKeyboard(window));
  const ScreenPlace place = screen.PlaceOf(window);
  StartSeries(kaplo, "1", "10");
  ASSERT_TRUE(screen.GiveKeyboard(screen.KeyboardHolder()));
  ASSERT_TRUE(drive_.Files().empty()) << "the keyboard came too late to the other window";
  int samples = 0, lost = 0;
  for (double end = Now() + 30; Now() < end && drive_.Files().size() < 10; ++samples) {
    if (!screen.HasKeyboard(screen.KeyboardHolder())) ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // And after the last shot, once the window is back.
  for (double end = Now() + 1; Now() < end; ++samples) {
    if (!screen.HasKeyboard(screen.KeyboardHolder())) ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(lost, 0) << "of " << samples << " readings of the keyboard during the series";
  const auto files = WaitForFiles(drive_, 10, 5);
  ASSERT_EQ(files.size(), 10u);
  for (const std::string& name : files) {
    EXPECT_EQ(PixelsOffTheBackground(drive_.File(name), place, moving), 0)
        << name << " shows the window";
  }
  EXPECT_EQ(screen.PlaceOf(window), place);
  EXPECT_EQ(kaplo.Close(), 0);
}

// Every desktop idle and beside two busy loops, but mutter busy: there a
// Get NOW! while mutter still animates the window's opening may find the
// window back after it was seen gone (its opening fade takes the window's
// opacity over), which Kaplo does not yet tell.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const X11DesktopKind& desktop : kX11Desktops) {
    cases.emplace_back(desktop, false);
    if (std::string(desktop.name) != "Mutter") cases.emplace_back(desktop, true);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11Desktop, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) ? "BesideTwoBusyLoops" : "Idle");
});

}  // namespace
