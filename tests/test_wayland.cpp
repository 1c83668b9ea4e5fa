// Kaplo on Wayland: the screen-copy backend on a headless sway (at scale 2
// too), every wl_shm format into the right BMP, the way chosen at start, and
// the real program as a Wayland client, driven by real key presses, through
// screen copy and through the desktop's Screenshot portal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/app_id.h"
#include "platform/linux/desktop/display_choice.h"
#include "platform/linux/desktop/display_portal.h"
#include "platform/linux/desktop/display_screencopy.h"
#include "platform/linux/capture/display_virtual.h"
#include "platform/errors.h"
#include "screenshot.h"
#include "support.h"
#include "wayland_session.h"

using namespace platform;
using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void UseShotNames() {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
}

// A picture of exact 8-bit colours, as a PNG: the background of an output.
std::string Picture(const std::string& folder, const std::string& size, int seed) {
  const std::string path = folder + "/picture-" + size + ".png";
  RunCommand("convert -size " + size + " plasma:fractal -seed " + std::to_string(seed) +
             " -depth 8 PNG24:" + path + " && chmod 644 " + path);
  return path;
}

// How many pixels of two pictures differ (ImageMagick's own count).
long DifferentPixels(const std::string& a, const std::string& b) {
  const std::string out =
      RunCommand("compare -metric AE '" + a + "' '" + b + "' null: 2>&1 || true");
  return static_cast<long>(ComparedCount(out));
}

// A folder of the session readable by sway's user, for backgrounds.
struct Backgrounds {
  Backgrounds() {
    char pattern[] = "/tmp/kaplo-bg.XXXXXX";
    folder = mkdtemp(pattern);
    RunCommand("chmod 755 " + folder);
  }
  ~Backgrounds() { RunCommand("rm -rf " + folder); }
  std::string folder;
};

// One BMP shot through `display` into `drive`; gives the file's path, empty
// when not exactly one file was written.
std::string ShootOnce(std::shared_ptr<Display> display, const TempDriveC& drive) {
  SelectDisplay(std::move(display));
  TakeScreenShot(true, "");
  SelectDisplay(nullptr);
  const auto files = drive.Files();
  return files.size() == 1 ? drive.File(files[0]) : "";
}

// The message a copy of a 640x480 screen through `portal` fails with, or
// "no error".
std::string GrabError(PortalDisplay& portal) {
  std::vector<uint8_t> pixels(640 * 480 * 4);
  try {
    portal.Grab(0, 0, 640, 480, pixels.data(), 640 * 4);
  } catch (const EOutOfResources& e) {
    return e.Message();
  }
  return "no error";
}

// "WIDTHxHEIGHT" of a picture file.
std::string SizeOf(const std::string& path) {
  const testing_support::Picture read = ReadWithImageMagick(path);
  return std::to_string(read.width) + "x" + std::to_string(read.height);
}

TEST(ScreencopyBackend, AtScaleTwoTheShotHasThePhysicalPixelsOfTheFirstOutput) {
  UseShotNames();
  Backgrounds backgrounds;
  const std::string picture = Picture(backgrounds.folder, "3840x2160", 7);
  SwaySession session({{"3840x2160", "0 0", picture, "2"}, {"1280x720", "1920 0", "#00ff00"}});
  session.Enter();
  auto display = std::make_shared<ScreencopyDisplay>();
  EXPECT_EQ(display->Width(), 3840);
  EXPECT_EQ(display->Height(), 2160);
  TempDriveC drive;
  const std::string shot = ShootOnce(display, drive);
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(Le16(ReadBytes(shot), 28), 24u);
  EXPECT_EQ(DifferentPixels(shot, picture), 0);
}

// An output turned or mirrored: the shot is the screen as the user sees it,
// as grim's picture of the output is.
TEST(ScreencopyBackend, TheShotIsTheOutputAsItsTransformShowsIt) {
  UseShotNames();
  Backgrounds backgrounds;
  for (const std::string transform :
       {"normal", "90", "180", "270", "flipped", "flipped-90", "flipped-180", "flipped-270"}) {
    SCOPED_TRACE(transform);
    const bool turned = transform.find("90") != std::string::npos ||
                        transform.find("270") != std::string::npos;
    const std::string seen = turned ? "480x640" : "640x480";
    const std::string picture = Picture(backgrounds.folder, seen, 11);
    SwayOutput primary{"640x480", "0 0", picture, "1", transform};
    SwaySession session({primary, {"320x200", "2000 0", "#00ff00"}});
    session.Enter();
    const std::string grim = session.Folder() + "/grim.png";
    session.Run("grim -o HEADLESS-1 " + grim);
    TempDriveC drive;
    const std::string shot = ShootOnce(std::make_shared<ScreencopyDisplay>(), drive);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(SizeOf(shot), seen);
    EXPECT_EQ(DifferentPixels(shot, grim), 0);
    EXPECT_EQ(DifferentPixels(shot, picture), 0);
  }
}

// The primary's mode flips back and forth while shots are taken: each file
// is one whole frame of one mode, never one mode's size around the other's
// frame, and every row of it was a row of the compositor's frame. The screen
// holds no pure black: sway clears to grey, and the background is blue; black
// is what sway's copy leaves outside a frame of another size (grim's pictures
// show it too, 11 of 300 in the same flipping).
TEST(ScreencopyBackend, ShotsWhileTheModeFlipsAreEachOneWholeScreen) {
  UseShotNames();
  Backgrounds backgrounds;
  SwaySession session({{"1280x720", "0 0", "#3366cc"}, {"320x200", "2000 0", "#00ff00"}});
  session.Enter();
  auto display = std::make_shared<ScreencopyDisplay>();
  SelectDisplay(display);
  std::atomic<bool> flipping{true};
  std::string flipperFault;  // an exception must not leave the thread
  std::thread flipper([&] {
    try {
      for (int i = 0; flipping; ++i) {
        session.Run(std::string("swaymsg output HEADLESS-1 mode ") +
                    (i % 2 == 0 ? "1024x768" : "1280x720") + " >/dev/null");
        Pause(11 + 13 * (i % 3));
      }
    } catch (const std::exception& e) {
      flipperFault = e.what();
    }
  });
  TempDriveC drive;
  const int shots = 120;
  int failed = 0;
  for (int shot = 0; shot < shots; ++shot) {
    try {
      TakeScreenShot(true, "");
    } catch (const EOutOfResources&) {
      ++failed;  // said, not written
    }
    Pause(3 + shot % 9);
  }
  flipping = false;
  flipper.join();
  SelectDisplay(nullptr);
  EXPECT_EQ(flipperFault, "");
  const auto files = drive.Files();
  EXPECT_GE(files.size(), shots * 3u / 4);
  EXPECT_EQ(files.size() + failed, static_cast<size_t>(shots));
  std::set<std::string> sizes;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const testing_support::Picture read = ReadWithImageMagick(drive.File(name));
    const std::string size = std::to_string(read.width) + "x" + std::to_string(read.height);
    sizes.insert(size);
    EXPECT_TRUE(size == "1280x720" || size == "1024x768");
    // Right after a change of mode sway shows a frame or two whose background
    // has not yet been drawn anew: its grey there. White, what a shot's
    // bitmap holds before the copy, would be a frame clipped into another size.
    const Rgb colour{0x33, 0x66, 0xcc}, grey{0x3f, 0x3f, 0x3f};
    long background = 0, others = 0, rowsOutsideTheFrame = 0;
    for (int y = 0; y < read.height; ++y) {
      bool black = false;
      for (int x = 0; x < read.width; ++x) {
        const Rgb& pixel = read.pixels[static_cast<size_t>(y) * read.width + x];
        background += pixel == colour;
        black = black || pixel == Rgb{0, 0, 0};
        others += !(pixel == colour || pixel == grey);
      }
      rowsOutsideTheFrame += black;
    }
    EXPECT_EQ(rowsOutsideTheFrame, 0);
    EXPECT_EQ(others, 0);
    EXPECT_GE(background, 1024 * 720);
  }
  EXPECT_EQ(sizes.size(), 2u);  // both modes were shot
}

// A compositor that stops answering gives its own reason, and once it goes on
// the next shot is taken as usual.
TEST(ScreencopyBackend, AStoppedCompositorIsSaidAndTheNextShotWorks) {
  UseShotNames();
  Backgrounds backgrounds;
  SwaySession session({{"640x480", "0 0", "#3366cc"}});
  session.Enter();
  SelectDisplay(std::make_shared<ScreencopyDisplay>());
  TempDriveC drive;
  TakeScreenShot(true, "");
  kill(session.CompositorPid(), SIGSTOP);
  try {
    TakeScreenShot(true, "");
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "The compositor did not answer within 5 seconds");
  }
  kill(session.CompositorPid(), SIGCONT);
  EXPECT_EQ(drive.Files().size(), 1u);
  TakeScreenShot(true, "");
  SelectDisplay(nullptr);
  ASSERT_EQ(drive.Files().size(), 2u);
  const testing_support::Picture read = ReadWithImageMagick(drive.File(drive.Files()[1]));
  EXPECT_EQ(read.width, 640);
  EXPECT_EQ(read.At(320, 240), (Rgb{0x33, 0x66, 0xcc}));
}

// The pixels of every wl_shm format as its definition stores them, built
// here by hand, become the colours they stand for in the BMP.
TEST(ScreencopyFormats, EveryShmFormatBecomesTheRightBmp) {
  UseShotNames();
  struct Row {
    uint32_t shm;
    const char* name;
    uint32_t (*store)(Rgb);
    int fileBits;
  };
  const Row rows[] = {
      {WL_SHM_FORMAT_XRGB8888, "XRGB8888",
       [](Rgb c) { return uint32_t(c.r << 16 | c.g << 8 | c.b); }, 24},
      {WL_SHM_FORMAT_ARGB8888, "ARGB8888",
       [](Rgb c) { return uint32_t(0xFFu << 24 | c.r << 16 | c.g << 8 | c.b); }, 24},
      {WL_SHM_FORMAT_XBGR8888, "XBGR8888",
       [](Rgb c) { return uint32_t(c.b << 16 | c.g << 8 | c.r); }, 24},
      {WL_SHM_FORMAT_ABGR8888, "ABGR8888",
       [](Rgb c) { return uint32_t(0xFFu << 24 | c.b << 16 | c.g << 8 | c.r); }, 24},
      {WL_SHM_FORMAT_XRGB2101010, "XRGB2101010",
       [](Rgb c) {
         auto ten = [](uint8_t v) { return uint32_t(v) << 2 | v >> 6; };
         return ten(c.r) << 20 | ten(c.g) << 10 | ten(c.b);
       },
       24},
      {WL_SHM_FORMAT_RGB565, "RGB565",
       [](Rgb c) { return uint32_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3); }, 16},
  };
  // Colours every format holds exactly, also in the 5-5-5 file of a 16-bit screen.
  const Rgb colours[] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},  {0, 255, 0},
                         {0, 0, 255}, {132, 66, 8},    {255, 132, 0}};
  const int w = 7, h = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PixelFormat format;
    ASSERT_TRUE(PixelFormatOfShm(row.shm, &format));
    auto screen = std::make_shared<VirtualDisplay>(w, h, format);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) screen->SetPixel(x, y, row.store(colours[(x + y) % 7]));
    SelectDisplay(screen);
    TempDriveC drive;
    TakeScreenShot(true, "");
    SelectDisplay(nullptr);
    ASSERT_EQ(drive.Files().size(), 1u);
    const std::string shot = drive.File(drive.Files()[0]);
    EXPECT_EQ(Le16(ReadBytes(shot), 28), static_cast<uint32_t>(row.fileBits));
    const testing_support::Picture seen = ReadWithImageMagick(shot);
    ASSERT_EQ(seen.width, w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Rgb want = colours[(x + y) % 7], got = seen.At(x, y);
        if (row.fileBits == 16) {  // five bits a channel; the reader widens them its own way
          want = Rgb{uint8_t(want.r >> 3), uint8_t(want.g >> 3), uint8_t(want.b >> 3)};
          got = Rgb{uint8_t(got.r >> 3), uint8_t(got.g >> 3), uint8_t(got.b >> 3)};
        }
        EXPECT_EQ(got, want) << x << "," << y;
      }
    }
  }
  PixelFormat unused;
  EXPECT_FALSE(PixelFormatOfShm(WL_SHM_FORMAT_YUYV, &unused));
}

TEST(CaptureChoice, TheWayFollowsTheSessionAndTheSetting) {
  Backgrounds backgrounds;
  SwaySession session({{"640x480", "0 0", "#336699"}});
  struct Case {
    std::string setting;
    std::string output;
  };
  const Case cases[] = {
      {"", "screencopy\n"},
      {"KAPLO_CAPTURE=portal ", "portal\n"},
      {"KAPLO_CAPTURE=x11 ",
       "kaplo: KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY is not set\n"},
      {"KAPLO_CAPTURE=screencopy ", "screencopy\n"},
      {"KAPLO_CAPTURE=screencast ", "screencast\n"},
      {"KAPLO_CAPTURE=grim ",
       "kaplo: KAPLO_CAPTURE is \"grim\"; it can be x11, screencopy, portal or screencast\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(session.Run(c.setting + KAPLO_CAPTURE_WAY " 2>&1 || true"), c.output);
  }
  Xvfb server(320, 200, 24);
  EXPECT_EQ(RunCommand("env -u WAYLAND_DISPLAY DISPLAY=" + server.Name() + " " KAPLO_CAPTURE_WAY),
            "x11\n");
  // An X server that is XWayland holds only X programs' windows: never chosen by itself.
  const std::string xwayland = session.Run(
      "f=$(mktemp); Xwayland -displayfd 3 -nolisten tcp 3>\"$f\" >/dev/null 2>&1 & pid=$!; "
      "i=0; while [ ! -s \"$f\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
      "number=$(cat \"$f\"); rm -f \"$f\"; "
      "env -u WAYLAND_DISPLAY DISPLAY=:$number " KAPLO_CAPTURE_WAY
      "; "
      "env -u WAYLAND_DISPLAY DISPLAY=:$number KAPLO_CAPTURE=x11 " KAPLO_CAPTURE_WAY
      "; "
      "kill $pid");
  EXPECT_EQ(xwayland, "screencast-or-portal\nx11\n");
  // X11 asked for by name with no X server: the program stops at start.
  EXPECT_EQ(session.Run("env -u DISPLAY KAPLO_CAPTURE=x11 " KAPLO_BINARY " 2>&1; echo $?"),
            "kaplo: KAPLO_CAPTURE=x11 asks for an X server, but DISPLAY is not set\n1\n");
}

// How far two pictures of one size are apart: the root mean square of their
// differences, as a fraction of the full range (ImageMagick's own measure).
double Distance(const std::string& a, const std::string& b) {
  const std::string out =
      RunCommand("compare -metric RMSE '" + a + "' '" + b + "' null: 2>&1 || true");
  const size_t open = out.find('(');
  return open == std::string::npos ? 1.0 : std::stod(out.substr(open + 1));
}

// The wlroots portal's picture covers every output at the largest scale: the
// shot is the primary output's part of it, at the output's physical size,
// whatever the layout.
TEST(PortalBackend, TheShotIsThePrimaryOutputInEveryLayout) {
  UseShotNames();
  Backgrounds backgrounds;
  struct Layout {
    const char* name;
    std::vector<SwayOutput> outputs;
    std::string grimScale;  // the primary's own scale: grim then gives its physical pixels
    bool rescaled;          // the portal renders the primary at another scale
  };
  const std::string picture = Picture(backgrounds.folder, "1280x720", 5);
  const Layout layouts[] = {
      {"beside an output at scale 2",
       {{"1280x720", "0 0", picture}, {"1280x720", "1280 0", "#00ff00", "2"}}, "1", true},
      {"at 1.5 beside 1",
       {{"1920x1080", "0 0", picture, "1.5", "normal", "fill"}, {"1280x720", "1280 0", "#00ff00"}}, "1.5", true},
      {"at 1.5 beside 2",
       {{"1920x1080", "0 0", picture, "1.5", "normal", "fill"}, {"1280x720", "1280 0", "#00ff00", "2"}}, "1.5", true},
      {"at 1.25 beside 1",
       {{"1920x1080", "0 0", picture, "1.25", "normal", "fill"}, {"1280x720", "1536 0", "#00ff00"}}, "1.25", true},
      {"at 1.25 beside 2",
       {{"1920x1080", "0 0", picture, "1.25", "normal", "fill"}, {"1280x720", "1536 0", "#00ff00", "2"}}, "1.25",
       true},
      {"right of the other",
       {{"1280x720", "800 0", picture}, {"800x600", "0 0", "#00ff00"}}, "1", false},
      {"below the other",
       {{"1280x720", "0 600", picture}, {"800x600", "0 0", "#00ff00"}}, "1", false},
      // The layout's left and top edge are the primary's, both negative.
      {"left of and above the other",
       {{"1280x720", "-1280 -300", picture}, {"800x600", "0 0", "#00ff00"}}, "1", false},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    SwaySession session(layout.outputs);
    session.StartPortals();
    session.Enter();
    const std::string grim = session.Folder() + "/primary.png";
    session.Run("grim -s " + layout.grimScale + " -o HEADLESS-1 " + grim);
    TempDriveC drive;
    // The portal's first answer starts its backend: on a busy machine that
    // alone may take many seconds.
    const std::string shot =
        ShootOnce(std::make_shared<PortalDisplay>(std::chrono::seconds(90)), drive);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(SizeOf(shot), layout.outputs[0].mode);
    if (layout.rescaled) {  // measured 0.7 to 1.0 % of the full range
      EXPECT_LT(Distance(shot, grim), 0.03);
    } else {
      EXPECT_EQ(DifferentPixels(shot, grim), 0);
    }
  }
}

// The portal leaving the bus while Kaplo waits for its answer ends the wait
// at once, with its own message rather than the time-out's.
TEST(PortalBackend, APortalThatGoesAwayEndsTheWait) {
  Backgrounds backgrounds;
  SwaySession session({{"640x480", "0 0", "#336699"}});
  session.StartStandInPortal(-1);
  session.Enter();
  PortalDisplay portal(std::chrono::seconds(60));
  std::thread killer([&] {
    Pause(500);
    kill(session.StandInPortalPid(), SIGKILL);
  });
  EXPECT_EQ(GrabError(portal), "The desktop's Screenshot portal went away before it answered");
  killer.join();
}

// Two Kaplos taking shots through the wlroots portal at once, which writes
// every caller's picture to one file: each takes its turn, and every shot of
// both is written and right.
TEST(PortalBackend, TwoKaplosAtOnceEachGetTheirOwnShots) {
  UseShotNames();
  Backgrounds backgrounds;
  const std::string picture = Picture(backgrounds.folder, "800x600", 9);
  SwaySession session({{"800x600", "0 0", picture}});
  session.StartPortals();
  session.Enter();
  TempDriveC drives[2];
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    if (children[i] == 0) {
      setenv("KAPLO_DRIVE_C", drives[i].Path().c_str(), 1);
      SelectDisplay(std::make_shared<PortalDisplay>(std::chrono::seconds(30)));
      int failures = 0;
      for (int shot = 0; shot < 6; ++shot) {
        try {
          TakeScreenShot(true, "");
        } catch (const Exception& e) {
          std::fprintf(stderr, "%s\n", e.Message().c_str());
          ++failures;
        }
      }
      _exit(failures);
    }
  }
  for (pid_t child : children) EXPECT_EQ(WaitForExit(child, 60), 0);
  for (const TempDriveC& drive : drives) {
    ASSERT_EQ(drive.Files().size(), 6u);
    for (const std::string& name : drive.Files()) {
      EXPECT_EQ(DifferentPixels(drive.File(name), picture), 0) << name;
    }
  }
}

// A portal with the host application registry hears Kaplo's id before the
// first request; the shot is as usual.
TEST(PortalBackend, KaploRegistersItsIdBeforeItsFirstRequest) {
  UseShotNames();
  Backgrounds backgrounds;
  const std::string picture = Picture(backgrounds.folder, "640x480", 2);
  SwaySession session({{"640x480", "0 0", "#336699"}});
  const std::string log = session.Folder() + "/registry.log";
  session.StartStandInPortal(0, picture, log);
  session.Enter();
  SetAppId("org.kaplo.Kaplo");
  SelectDisplay(std::make_shared<PortalDisplay>(std::chrono::seconds(20)));
  TempDriveC drive;
  TakeScreenShot(true, "");
  TakeScreenShot(true, "");
  SelectDisplay(nullptr);
  SetAppId("");
  EXPECT_EQ(ReadLines(log),
            (std::vector<std::string>{"Register org.kaplo.Kaplo", "Screenshot", "Screenshot"}));
  ASSERT_EQ(drive.Files().size(), 2u);
  EXPECT_EQ(DifferentPixels(drive.File(drive.Files()[0]), picture), 0);
}

// What the portal answers instead of a picture, said as the desktop meant it.
TEST(PortalBackend, EveryAnswerWithoutAPictureIsSaid) {
  const std::pair<int, std::string> answers[] = {
      {1, "The desktop refused the screen copy or could not make it"},
      {2, "The desktop could not copy the screen"},
      {0, "The desktop could not copy the screen"}};  // done, but no picture named
  for (const auto& [code, message] : answers) {
    SCOPED_TRACE(code);
    Backgrounds backgrounds;
    SwaySession session({{"640x480", "0 0", "#336699"}});
    session.StartStandInPortal(code);
    session.Enter();
    PortalDisplay portal(std::chrono::seconds(20));
    EXPECT_EQ(GrabError(portal), message);
  }
}

// ...and the request given up on is withdrawn, so that nothing of it stays
// on the desktop.
TEST(PortalBackend, NoAnswerFailsTheCopyWhenTheTimeIsUpAndWithdrawsTheRequest) {
  Backgrounds backgrounds;
  SwaySession session({{"640x480", "0 0", "#336699"}});
  const std::string calls = session.Folder() + "/calls";
  session.StartStandInPortal(-1, "", calls);
  session.Enter();
  PortalDisplay portal(std::chrono::milliseconds(300));
  EXPECT_EQ(GrabError(portal),
            "The desktop did not answer the request for a screen copy within 300 milliseconds");
  for (int i = 0; i < 40 && ReadLines(calls).size() < 2; ++i) Pause(50);
  EXPECT_EQ(ReadLines(calls), (std::vector<std::string>{"Screenshot", "Close"}));
}

// The real program, two outputs: the known picture on the first (primary),
// a plain colour on the second.
class WaylandEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    picture = Picture(backgrounds.folder, "1280x720", 3);
    session = std::make_unique<SwaySession>(std::vector<SwayOutput>{
        {"1280x720", "0 0", picture}, {"800x600", "1280 0", "#00ff00"}});
    if (GetParam() == "portal") session->StartPortals();
  }
  void TearDown() override { session.reset(); }

  // Alt+G; gives the new file's path once it is whole.
  std::string Shoot(size_t filesBefore) {
    // Keys typed while the window is still hidden after the last shot go
    // nowhere. A busy machine may take many seconds for a shot, and for the
    // window to come back: the limits are for a shot that never comes.
    for (int i = 0; i < 300 && !session->KaploFocused(); ++i) Pause(100);
    session->Type("-M alt -k g -m alt");
    const auto files = WaitForFiles(drive, filesBefore + 1, 60);
    if (files.size() != filesBefore + 1) return "";
    return drive.File(files.back());
  }

  Backgrounds backgrounds;
  std::string picture;
  std::unique_ptr<SwaySession> session;
  TempDriveC drive;
};

TEST_P(WaylandEndToEnd, AltGWritesThePrimaryOutputWithoutTheWindow) {
  WaylandKaplo kaplo(*session, drive.Path(), GetParam());
  const std::string shot = Shoot(0);
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(DifferentPixels(shot, picture), 0);
  EXPECT_EQ(session->KaploWindows(), 1);  // back after the shot
  // The desktop knows the window by Kaplo's application id.
  EXPECT_NE(session->Run("swaymsg -t get_tree").find("\"app_id\": \"org.kaplo.Kaplo\""),
            std::string::npos);
  EXPECT_TRUE(kaplo.ErrorLines().empty()) << ::testing::PrintToString(kaplo.ErrorLines());
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST_P(WaylandEndToEnd, TheHiddenWindowIsNeverInThePictureAndTheShownOneIs) {
  WaylandKaplo kaplo(*session, drive.Path(), GetParam());
  int withWindow = 0;
  for (size_t i = 0; i < 20; ++i) {
    const std::string shot = Shoot(i);
    // Two windows of Kaplo's: the shot failed, and its report is up.
    ASSERT_FALSE(shot.empty()) << "shot " << i << ": "
                               << ::testing::PrintToString(kaplo.ErrorLines()) << ", "
                               << session->KaploWindows() << " windows of Kaplo's";
    if (DifferentPixels(shot, picture) != 0) ++withWindow;
  }
  EXPECT_EQ(withWindow, 0);
  // From the interval field: Tab to the count, to Start, to the hide box; Space clears it.
  session->Type("-k Tab -k Tab -k Tab -k space");
  const std::string shown = Shoot(20);
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(DifferentPixels(shown, picture), 361 * 196 / 2);
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST_P(WaylandEndToEnd, AnUnwritableFolderGivesOneReportAndTheWindowBack) {
  WaylandKaplo kaplo(*session, drive.Path() + "/missing", GetParam());
  session->Type("-M alt -k g -m alt");
  for (int i = 0; i < 50 && session->KaploWindows() < 2; ++i) Pause(100);
  EXPECT_EQ(session->KaploWindows(), 2);  // the window and the report
  session->Type("-k Return");             // OK
  for (int i = 0; i < 50 && session->KaploWindows() != 1; ++i) Pause(100);
  EXPECT_EQ(session->KaploWindows(), 1);
  EXPECT_TRUE(kaplo.Running());
  EXPECT_TRUE(drive.Files().empty());
  EXPECT_EQ(kaplo.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, WaylandEndToEnd, ::testing::Values("screencopy", "portal"),
                         [](const auto& info) { return info.param; });

// Every output goes while a series runs (a nested sway, whose output is a
// window of the host's): the report is said on stderr at once, since it can
// be shown nowhere, and shown once an output is back.
TEST(ScreencopyEndToEnd, WithNoOutputLeftTheReportWaitsForOneAndIsSaidMeanwhile) {
  Backgrounds backgrounds;
  SwaySession host({{"1280x800", "0 0", "#222222"}});
  SwaySession session({{"800x600", "0 0", "#336699"}}, &host);
  TempDriveC drive;
  WaylandKaplo kaplo(session, drive.Path(), "screencopy");
  // A series of five, one a second: the interval, then the count, then Enter.
  session.Type("-k BackSpace 1 -k Tab -k BackSpace 5 -k Return");
  EXPECT_EQ(WaitForFiles(drive, 1, 5).size(), 1u);
  host.Run("swaymsg '[app_id=\"wlroots\"] kill' >/dev/null");
  const std::string said = "Kaplo: The compositor has no output to copy.";
  auto hasSaid = [&] {
    for (const std::string& line : kaplo.ErrorLines()) {
      if (line == said) return true;
    }
    return false;
  };
  for (int i = 0; i < 50 && !hasSaid(); ++i) Pause(100);
  EXPECT_TRUE(hasSaid()) << ::testing::PrintToString(kaplo.ErrorLines());
  EXPECT_LT(session.KaploWindows(), 2);  // no report to be seen
  session.Run("swaymsg create_output >/dev/null");
  for (int i = 0; i < 50 && session.KaploWindows() < 2; ++i) Pause(100);
  EXPECT_EQ(session.KaploWindows(), 2);  // and the report with it
  EXPECT_TRUE(kaplo.Running());
  session.Type("-k Return");  // OK
  EXPECT_EQ(kaplo.Close(), 0);
}

TEST(PortalEndToEnd, ARefusalGivesOneReportAndTheWindowBackAndNoFile) {
  Backgrounds backgrounds;
  SwaySession session({{"1024x768", "0 0", "#336699"}});
  session.StartStandInPortal(1);
  TempDriveC drive;
  WaylandKaplo kaplo(session, drive.Path(), "portal");
  session.Type("-M alt -k g -m alt");
  for (int i = 0; i < 50 && session.KaploWindows() < 2; ++i) Pause(100);
  EXPECT_EQ(session.KaploWindows(), 2);
  session.Type("-k Return");
  for (int i = 0; i < 50 && session.KaploWindows() != 1; ++i) Pause(100);
  EXPECT_EQ(session.KaploWindows(), 1);
  EXPECT_TRUE(drive.Files().empty());
  EXPECT_EQ(kaplo.Close(), 0);
}

}  // namespace
