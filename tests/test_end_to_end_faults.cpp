// The real program on real X servers when things go wrong round it: the
// server goes away, there is no display, the screen has only 8-bit visuals,
// or the user types into another application while a series runs.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "kaplo_process.h"
#include "support.h"

// clang-format off
#include <X11/Xlib.h>
// clang-format on

using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One line on stderr, and it names the X connection.
void ExpectOneLineAboutTheDisplay(const KaploProcess& kaplo) {
  const std::vector<std::string> lines = kaplo.ErrorLines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].find("X11 connection broke") != std::string::npos ||
              lines[0].find("went away") != std::string::npos)
      << lines[0];
}

TEST(DisplayGoesAway, WhileIdleTheProgramEndsWithCodeOne) {
  Xvfb server(640, 400, 24);
  TempDriveC drive;
  KaploProcess kaplo(server.Name(), drive.Path());
  server.Kill();
  EXPECT_EQ(kaplo.Wait(10), 1);
  ExpectOneLineAboutTheDisplay(kaplo);
}

TEST(DisplayGoesAway, DuringASeriesTheProgramEndsWithCodeOneAndKeepsItsShots) {
  Xvfb server(640, 400, 24);
  TempDriveC drive;
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  StartSeries(kaplo, "1", "50");
  WaitForFiles(drive, 2, 10);
  server.Kill();
  EXPECT_EQ(kaplo.Wait(10), 1);
  ExpectOneLineAboutTheDisplay(kaplo);
  // Every shot written before is whole.
  const std::vector<std::string> files = drive.Files();
  ASSERT_GE(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_EQ(ReadBytes(drive.File(name)).size(), 54u + 640 * 400 * 3) << name;
  }
}

// What is missing on the first line; under it, how to reach a display
// (each line of that is held by the command line's test, which holds the
// window to say the same as kaplo --shot).
TEST(NoDisplay, TheProgramSaysWhatIsMissingAndEndsWithCodeOne) {
  struct Case {
    const char* environment;
    const char* line;
    const char* advice;  // a word of the line under it
  };
  const Case cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY",
       "kaplo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n", "DISPLAY=:0"},
      {"-u WAYLAND_DISPLAY DISPLAY=:4711", "kaplo: no display: cannot open DISPLAY \":4711\"\n",
       "XAUTHORITY"},
      {"DISPLAY=:4711 WAYLAND_DISPLAY=/nowhere/wayland-9",
       "kaplo: no display: cannot connect to WAYLAND_DISPLAY \"/nowhere/wayland-9\" "
       "(/nowhere/wayland-9); cannot open DISPLAY \":4711\"\n",
       "compositor runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const auto [code, errors] = RunKaploToItsEnd(c.environment, 10);
    EXPECT_EQ(code, 1);
    const std::string first = errors.substr(0, errors.find('\n') + 1);
    EXPECT_EQ(first, c.line);
    EXPECT_NE(errors.find(c.advice, first.size()), std::string::npos) << errors;
  }
}

TEST(EightBitScreen, OnlyColourMappedVisualsEndTheProgramBeforeAnyWindow) {
  Xvfb server(640, 400, 8);
  const auto [code, errors] = RunKaploToItsEnd("-u WAYLAND_DISPLAY DISPLAY=" + server.Name(), 10);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(errors, "kaplo: the X screen \"" + server.Name() +
                        "\" offers no true-colour visual of 15 bits or more for Kaplo's window "
                        "(its own is 8-bit PseudoColor)\n"
                        "Run the X server at a depth of 24 bits (DefaultDepth 24 in its "
                        "configuration, or -screen 0 WIDTHxHEIGHTx24 for Xvfb), or set DISPLAY to "
                        "one that runs so.\n");
}

// An 8-bit true-colour screen whose server also offers a 32-bit visual: the
// window is drawn on that one, and the shot stays at the screen's 8 bits.
TEST(EightBitScreen, WithADeeperVisualTheWindowDrawsAndTheShotIsEightBit) {
  Xvfb server(640, 400, 8, true, {"-cc", "4"});
  TempDriveC drive;
  // The root in one colour the 3-3-2 screen holds exactly.
  ::Display* dpy = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(dpy, nullptr);
  const unsigned long teal = DefaultVisual(dpy, 0)->green_mask | DefaultVisual(dpy, 0)->blue_mask;
  XSetWindowBackground(dpy, DefaultRootWindow(dpy), teal);
  XClearWindow(dpy, DefaultRootWindow(dpy));
  XSync(dpy, False);
  XCloseDisplay(dpy);

  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  // Clear the hide box (Tab to it, Space), then shoot: the window must be in the picture.
  kaplo.Xdotool("key Tab Tab Tab space");
  kaplo.Xdotool("key alt+g");
  const auto files = WaitForFiles(drive, 1, 10);
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> bmp = ReadBytes(drive.File(files[0]));
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(Le16(bmp, 28), 8u);  // the screen's own depth
  const Picture picture = ReadWithImageMagick(drive.File(files[0]));
  ASSERT_EQ(picture.width, 640);
  EXPECT_EQ(picture.At(5, 5), (Rgb{0, 255, 255}));
  // The window's face is drawn: light pixels fill most of its rectangle.
  int light = 0;
  for (int y = 119; y < 119 + 196; ++y) {
    for (int x = 205; x < 205 + 361; ++x) {
      const Rgb p = picture.At(x, y);
      if (p.r > 180 && p.g > 180 && p.b > 180) ++light;
    }
  }
  EXPECT_GT(light, 361 * 196 / 2);
  EXPECT_TRUE(kaplo.ErrorLines().empty()) << ::testing::PrintToString(kaplo.ErrorLines());
  EXPECT_EQ(kaplo.Close(), 0);
}

// A plain window of another client, which takes the keyboard.
class OtherApplication {
 public:
  explicit OtherApplication(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 150, 100, 0, 0, 0);
    XMapWindow(dpy_, window_);
    XSync(dpy_, False);
  }
  ~OtherApplication() { XCloseDisplay(dpy_); }
  void TakeFocus() {
    XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  bool HasFocus() {
    Window focused;
    int revert;
    XGetInputFocus(dpy_, &focused, &revert);
    return focused == window_;
  }

 private:
  ::Display* dpy_;
  Window window_;
};

TEST(Focus, ASeriesLeavesTheKeyboardWithTheApplicationTheUserTypesInto) {
  Xvfb server(640, 400, 24);
  TempDriveC drive;
  OtherApplication other(server.Name());
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  StartSeries(kaplo, "1", "2");  // the hide box is checked
  other.TakeFocus();
  // Typed elsewhere while the series runs: none of it may reach Kaplo.
  for (int i = 0; i < 6; ++i) {
    kaplo.Xdotool("key g Return");
    EXPECT_TRUE(other.HasFocus()) << "after " << i * 400 << " ms";
    Pause(400);
  }
  const auto files = WaitForFiles(drive, 2, 10);
  EXPECT_EQ(files.size(), 2u);  // the series' own two, no extra from "g", not stopped by Return
  EXPECT_TRUE(other.HasFocus());
  EXPECT_EQ(kaplo.VisibleKaploWindows().size(), 1u);
  EXPECT_EQ(kaplo.Close(), 0);
}

// Bluish pixels (the focus frame and an active selection) in a rectangle of
// the X screen as it is now.
int FocusColouredPixels(const std::string& display, int left, int top, int width, int height) {
  char pattern[] = "/tmp/kaplo-screen.XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  const std::string file = std::string(pattern) + ".png";
  RunCommand("DISPLAY=" + display + " import -window root " + file);
  const Picture screen = ReadWithImageMagick(file);
  unlink(file.c_str());
  unlink(pattern);
  int count = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const Rgb p = screen.At(x, y);
      count += p.b > p.r + 60;
    }
  }
  return count;
}

// Without a window manager, a window hidden for Alt+G's shot and shown again
// has the keyboard, and is drawn so: the field keeps its focus frame.
TEST(Focus, AfterAltGTheFieldIsDrawnWithItsFocusAgain) {
  Xvfb server(640, 400, 24);
  TempDriveC drive;
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  kaplo.Xdotool("key Tab");  // into the count field, its text selected
  Pause(300);
  // The count field, as designed, on the window as placed without a window manager.
  const auto countField = [&] {
    return FocusColouredPixels(server.Name(), 205 + 48, 119 + 20, 46, 21);
  };
  const int before = countField();
  ASSERT_GT(before, 20) << "the focused field is drawn with its focus";
  kaplo.Xdotool("key alt+g");
  ASSERT_EQ(WaitForFiles(drive, 1, 10).size(), 1u);
  for (int i = 0; i < 100 && kaplo.VisibleKaploWindows().empty(); ++i) Pause(100);
  Pause(500);
  EXPECT_GT(countField(), before / 2);
  EXPECT_EQ(kaplo.Close(), 0);
}

// Whether Kaplo takes the keyboard back after a series' shot, on an idle
// machine and on one so busy (ten busy loops on two cores) that Kaplo's
// event loop learns late of what the X server did.
class FocusUnderLoad : public ::testing::TestWithParam<int> {
 protected:
  // A series of `count` shots, `interval` seconds apart, started with the
  // keyboard in Kaplo and the machine as busy as the row says.
  void StartSeriesUnderLoad(const std::string& interval, const std::string& count) {
    kaplo_.Focus();
    load_ = std::make_unique<BusyLoops>(GetParam());
    StartSeries(kaplo_, interval, count);  // the hide box is checked
  }
  // Waits for the shot's file and for the window to be back after it.
  void WaitForShotAndWindow(size_t shot) {
    ASSERT_EQ(WaitForFiles(drive_, shot, 30).size(), shot);
    for (int i = 0; i < 100 && kaplo_.VisibleKaploWindows().empty(); ++i) Pause(100);
    Pause(300);
  }

  Xvfb server_{640, 400, 24};
  TempDriveC drive_;
  OtherApplication other_{server_.Name()};
  KaploProcess kaplo_{server_.Name(), drive_.Path()};
  std::unique_ptr<BusyLoops> load_;
};

// The user clicks into another application a moment before a shot: after it
// the keyboard is still there.
TEST_P(FocusUnderLoad, AClientFocusedJustBeforeAShotKeepsTheKeyboard) {
  StartSeriesUnderLoad("2", "3");
  // The first shot's file appears some 100-400 ms after its tick; the next
  // tick comes 2 s after that one: the click is a few hundred ms before it.
  for (int i = 0; i < 600 && drive_.Files().empty(); ++i) Pause(50);
  ASSERT_EQ(drive_.Files().size(), 1u);
  Pause(1300);
  other_.TakeFocus();
  for (size_t shot = 2; shot <= 3; ++shot) {
    WaitForShotAndWindow(shot);
    EXPECT_TRUE(other_.HasFocus()) << "after shot " << shot;
  }
  EXPECT_EQ(kaplo_.VisibleKaploWindows().size(), 1u);
  EXPECT_EQ(kaplo_.Close(30), 0);
}

// And the other way round: a window that keeps the keyboard through a series
// has it after every shot, however late Qt learns that it got it back.
TEST_P(FocusUnderLoad, TheWindowThatHadTheKeyboardHasItAfterEveryShot) {
  StartSeriesUnderLoad("1", "3");
  const std::string ours = kaplo_.WindowId() + "\n";
  for (size_t shot = 1; shot <= 3; ++shot) {
    WaitForShotAndWindow(shot);
    // Qt asks for the keyboard once it has seen the window mapped, which
    // on a busy machine may be some time after the server mapped it.
    std::string focus = kaplo_.Xdotool("getwindowfocus");
    for (int i = 0; i < 100 && focus != ours; ++i) {
      Pause(100);
      focus = kaplo_.Xdotool("getwindowfocus");
    }
    EXPECT_EQ(focus, ours) << "after shot " << shot;
  }
  EXPECT_EQ(kaplo_.Close(30), 0);
}

INSTANTIATE_TEST_SUITE_P(IdleAndBusy, FocusUnderLoad, ::testing::Values(0, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Idle")
                                                  : std::to_string(info.param) + "BusyLoops";
                         });

TEST(Focus, AfterAShotTheWindowHasTheKeyboardAgainIfItHadItBefore) {
  Xvfb server(640, 400, 24);
  TempDriveC drive;
  KaploProcess kaplo(server.Name(), drive.Path());
  kaplo.Focus();
  kaplo.Xdotool("key alt+g");  // the hide box is checked: hidden, shot, shown
  ASSERT_EQ(WaitForFiles(drive, 1, 10).size(), 1u);
  EXPECT_EQ(kaplo.Xdotool("getwindowfocus"), kaplo.WindowId() + "\n");
  // So further presses reach it; two within a second give two files.
  kaplo.Xdotool("key alt+g");
  Pause(250);
  kaplo.Xdotool("key alt+g");
  const auto files = WaitForFiles(drive, 3, 10);
  ASSERT_EQ(files.size(), 3u);
  for (const std::string& name : files) {
    EXPECT_EQ(ReadBytes(drive.File(name)).size(), 54u + 640 * 400 * 3) << name;
  }
  EXPECT_EQ(kaplo.Close(), 0);
}

}  // namespace
