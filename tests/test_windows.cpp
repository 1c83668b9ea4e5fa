// kaplo.exe end to end under Wine: a private Xvfb whose root shows a known
// picture, real key presses, and what Windows says of the window
// (window_probe.exe). Files are read by ImageMagick and compared byte for
// byte with cjpeg's.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "key_rows.h"
#include "support.h"
#include "wine_session.h"

using namespace testing_support;

namespace {

// The exit code of a run that cannot test (ctest's SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

// The controls' ids follow the order the window makes them in.
constexpr int kFileNameFrame = 1000;
constexpr int kSeriesFrame = 1001;
constexpr int kLabelFileName = 1006;
constexpr int kLabelQuality = 1012;
constexpr int kLabelTime = 1008;
constexpr int kLabelCount = 1010;
constexpr int kStatusFrame = 1011;
constexpr int kButtonStart = 1013;
constexpr int kEditTime = 1014;
constexpr int kEditCount = 1015;
constexpr int kButtonStop = 1016;
constexpr int kCheckBoxHide = 1017;
constexpr int kRadioJpeg = 1018;
constexpr int kRadioBmp = 1019;
constexpr int kEditQuality = 1020;
constexpr int kButtonGetNow = 1021;

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The shots in a folder (.bmp and .jpeg), oldest first.
std::vector<std::string> Shots(const std::string& folder) {
  const std::string out =
      RunCommand("ls -1tr '" + folder + "' 2>/dev/null | grep -E '\\.(bmp|jpeg)$' || true");
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    names.push_back(folder + "/" + out.substr(start, end - start));
  return names;
}

std::vector<std::string> WaitForShots(const std::string& folder, size_t count, double seconds) {
  for (int i = 0; i < seconds * 10 && Shots(folder).size() < count; ++i) Pause(0.1);
  Pause(0.5);  // the last one whole
  return Shots(folder);
}

void RemoveShots(const std::string& folder) {
  for (const std::string& path : Shots(folder)) std::remove(path.c_str());
}

int FocusedId(const ProbedWindow& form) {
  for (const ProbedControl& control : form.controls) {
    if (control.focused) return control.id;
  }
  return 0;
}

// The control that has the focus once the keys pressed have been handled:
// asked again for a while until it is `expected` (Wine takes its time on a
// busy machine); the last answer otherwise.
int FocusAfterKeys(const WineKaplo& kaplo, int expected) {
  int focused = 0;
  for (int i = 0; i < 15; ++i) {
    focused = FocusedId(kaplo.Form());
    if (focused == expected) break;
    Pause(0.2);
  }
  return focused;
}

bool Enabled(const ProbedWindow& form, int id) {
  const ProbedControl* control = form.Control(id);
  return control != nullptr && control->enabled;
}

// The form once the Stop button is enabled (a series runs) or disabled, or
// as it is after a while. The probe reads one control after another, so a
// read made while the series started or ended may mix the two states: once
// Stop is seen so, the form is read again whole.
ProbedWindow FormWhenStopIs(const WineKaplo& kaplo, bool enabled) {
  for (int i = 0; i < 15; ++i) {
    if (Enabled(kaplo.Form(), kButtonStop) == enabled) break;
    Pause(0.2);
  }
  return kaplo.Form();
}

// Tabs on until the control has the focus (where the focus stands after a
// click by Alt+letter is the system's own choice).
bool TabTo(const WineKaplo& kaplo, int id) {
  for (int i = 0; i < 14; ++i) {
    if (FocusedId(kaplo.Form()) == id) return true;
    kaplo.Keys({"Tab"});
  }
  return FocusAfterKeys(kaplo, id) == id;
}

// The pixels that differ between a 24-bit shot (read by ImageMagick) and the
// picture, inside and outside a rectangle.
struct Difference {
  size_t inside = 0;
  size_t outside = 0;
};

Difference Compare(const Picture& shot, const std::vector<Rgb8>& picture, int left, int top,
                   int right, int bottom) {
  Difference difference;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgb8& want = picture[static_cast<size_t>(y) * shot.width + x];
      const Rgb got = shot.At(x, y);
      if (got.r == want.r && got.g == want.g && got.b == want.b) continue;
      const bool in = x >= left && x < right && y >= top && y < bottom;
      ++(in ? difference.inside : difference.outside);
    }
  }
  return difference;
}

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/kaplo-wine-drive-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() { RunCommand("rm -rf '" + path_ + "'"); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The reports under the form: the system's message boxes titled "Kaplo",
// each with the text of its message.
std::vector<std::string> ReportTexts(const WineKaplo& kaplo, double seconds) {
  std::vector<std::string> texts;
  for (int i = 0; i < seconds * 5 && texts.empty(); ++i) {
    for (const ProbedWindow& window : kaplo.Probe()) {
      if (window.windowClass != "#32770" || !window.visible) continue;
      std::string text;
      for (const ProbedControl& control : window.controls) {
        if (control.windowClass == "Static" && control.text.size() > text.size())
          text = control.text;
      }
      texts.push_back(text);
    }
    if (texts.empty()) Pause(0.2);
  }
  return texts;
}

struct DepthCase {
  int xDepth;
  int fileBits;
};

// A shot's time of day from its name (..._hhmmss.ext), in seconds.
int SecondOfDay(const std::string& path) {
  const size_t underscore = path.rfind('_');
  const std::string hhmmss = path.substr(underscore + 1, 6);
  return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(2, 2)) * 60 +
         std::stoi(hhmmss.substr(4, 2));
}

// Starts a series from the first edit: the interval, then the count.
void StartSeries(const WineKaplo& kaplo, const std::string& seconds, const std::string& count) {
  kaplo.Keys({"ctrl+a"});
  kaplo.Type(seconds);
  kaplo.Keys({"Tab", "ctrl+a"});
  kaplo.Type(count);
  kaplo.Keys({"Return"});
}

class WindowsShot : public ::testing::TestWithParam<DepthCase> {};

// Drive C is the prefix's real one here; the window hides for the shot.
TEST_P(WindowsShot, AltGWritesTheScreenExactlyAtTheDisplaysDepth) {
  const DepthCase depth = GetParam();
  WineKaplo kaplo(depth.xDepth, "");
  RemoveShots(kaplo.PrefixDriveC());

  const ProbedWindow form = kaplo.Form();
  EXPECT_EQ(form.x, 205);
  EXPECT_EQ(form.y, 119);
  EXPECT_EQ(form.clientWidth, 361);
  EXPECT_EQ(form.clientHeight, 196);
  EXPECT_EQ(FocusAfterKeys(kaplo, kEditTime), kEditTime);

  kaplo.Keys({"alt+g"});
  const std::vector<std::string> shots = WaitForShots(kaplo.PrefixDriveC(), 1, 20);
  ASSERT_EQ(shots.size(), 1u);
  const std::string name = shots[0].substr(shots[0].rfind('/') + 1);
  EXPECT_TRUE(name.size() == 19 && name[8] == '_' && name.substr(15) == ".bmp") << name;

  const std::vector<uint8_t> file = ReadBytes(shots[0]);
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(Le16(file, 28), static_cast<uint32_t>(depth.fileBits));
  EXPECT_EQ(Le32(file, 18), static_cast<uint32_t>(WineKaplo::kWidth));
  EXPECT_EQ(Le32(file, 22), static_cast<uint32_t>(WineKaplo::kHeight));
  const Picture read = ReadWithImageMagick(shots[0]);
  ASSERT_EQ(read.width, WineKaplo::kWidth);
  ASSERT_EQ(read.height, WineKaplo::kHeight);

  size_t differing = 0;
  const std::vector<Rgb8>& picture = kaplo.Picture();
  if (depth.fileBits == 24) {
    differing = Compare(read, picture, 0, 0, 0, 0).outside;
  } else {
    // 5-5-5 rows, bottom row first: the picture's five highest bits of each
    // colour (the X server's 5-6-5 loses nothing of them).
    const size_t stride = (static_cast<size_t>(WineKaplo::kWidth) * 2 + 3) / 4 * 4;
    const size_t offset = Le32(file, 10);
    for (int y = 0; y < WineKaplo::kHeight; ++y) {
      for (int x = 0; x < WineKaplo::kWidth; ++x) {
        const Rgb8& c = picture[static_cast<size_t>(y) * WineKaplo::kWidth + x];
        const uint32_t want = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
        const size_t at = offset + (WineKaplo::kHeight - 1 - y) * stride + 2 * x;
        differing += Le16(file, at) != want;
      }
    }
  }
  EXPECT_EQ(differing, 0u) << "the window or anything else in the shot";
  EXPECT_TRUE(kaplo.Form().visible) << "the window comes back";
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowsShot,
                         ::testing::Values(DepthCase{24, 24}, DepthCase{16, 16}),
                         [](const auto& info) {
                           return std::to_string(info.param.xDepth) + "bit";
                         });

// At 150% the window keeps its layout at the monitor's DPI, and the shot is
// still the screen's physical pixels.
TEST(WindowsShot, At144DpiTheWindowScalesAndTheShotIsThePhysicalScreen) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path(), 144);
  const ProbedWindow form = kaplo.Form();
  EXPECT_EQ(form.x, 205);
  EXPECT_EQ(form.y, 119);
  EXPECT_EQ(form.clientWidth, 542);  // 361 and 196 at 150%
  EXPECT_EQ(form.clientHeight, 294);
  kaplo.Keys({"alt+g"});
  const std::vector<std::string> shots = WaitForShots(drive.Path(), 1, 20);
  ASSERT_EQ(shots.size(), 1u);
  const Picture read = ReadWithImageMagick(shots[0]);
  ASSERT_EQ(read.width, WineKaplo::kWidth);
  ASSERT_EQ(read.height, WineKaplo::kHeight);
  EXPECT_EQ(Compare(read, kaplo.Picture(), 0, 0, 0, 0).outside, 0u);
}

bool Overlap(const ProbedControl& a, const ProbedControl& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Inside the frame, `inset` pixels off each of its edges.
bool Inside(const ProbedControl& inner, const ProbedControl& frame, int inset = 0) {
  return inner.left >= frame.left + inset && inner.right <= frame.right - inset &&
         inner.top >= frame.top && inner.bottom <= frame.bottom;
}

std::string Where(const ProbedControl& c) {
  return std::to_string(c.id) + " \"" + c.text + "\" " + std::to_string(c.left) + "," +
         std::to_string(c.top) + "-" + std::to_string(c.right) + "," + std::to_string(c.bottom);
}

// The width of a frame's etched lines, at every DPI.
constexpr int kFrameLine = 2;
// The framed controls that are not labels.
constexpr int kNotLabels[] = {kRadioJpeg, kRadioBmp, kEditQuality, kEditTime, kEditCount};

// Every visible control apart from the frames overlaps no other, and those
// in a frame stay inside it.
void ExpectLaidOutCleanly(const ProbedWindow& form) {
  const std::vector<int> frames = {kFileNameFrame, kSeriesFrame, kStatusFrame};
  const std::vector<std::pair<int, std::vector<int>>> framed = {
      {kFileNameFrame, {kLabelFileName, kRadioJpeg, kRadioBmp, kEditQuality, kLabelQuality}},
      {kSeriesFrame, {1002, 1003, 1004, 1005, kEditTime, kEditCount}},
      {kStatusFrame, {1007, kLabelTime, 1009, kLabelCount}},
  };
  std::vector<const ProbedControl*> shown;
  for (const ProbedControl& control : form.controls) {
    const bool frame = std::find(frames.begin(), frames.end(), control.id) != frames.end();
    if (control.visible && !frame) shown.push_back(&control);
  }
  ASSERT_GE(shown.size(), 14u);
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(Overlap(*shown[i], *shown[j]))
          << Where(*shown[i]) << " and " << Where(*shown[j]);
    }
  }
  for (const auto& [frameId, members] : framed) {
    const ProbedControl* frame = form.Control(frameId);
    ASSERT_NE(frame, nullptr);
    if (!frame->visible) continue;
    for (int id : members) {
      const ProbedControl* member = form.Control(id);
      ASSERT_NE(member, nullptr);
      // A label's text keeps off the frame's etched lines, 2 pixels at every
      // DPI, wherever it fits between them.
      const bool label = std::find(std::begin(kNotLabels), std::end(kNotLabels), id) ==
                         std::end(kNotLabels);
      const bool fitsBetweenLines =
          member->right - member->left <= frame->right - frame->left - 2 * kFrameLine;
      const int inset = label && fitsBetweenLines ? kFrameLine : 0;
      EXPECT_TRUE(Inside(*member, *frame, inset))
          << Where(*member) << " leaves " << Where(*frame) << (inset > 0 ? " less its lines" : "");
    }
  }
}

class WindowsLayout : public ::testing::TestWithParam<int> {};

// At each DPI the system's message font is measured anew: idle, and with a
// series' status line showing, no control overlaps another or leaves its frame.
TEST_P(WindowsLayout, NoControlOverlapsAnotherOrLeavesItsFrame) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path(), GetParam());
  {
    SCOPED_TRACE("idle, bmp");
    ExpectLaidOutCleanly(kaplo.Form());
  }
  // jpeg: the longer file name; then a series with a two-digit countdown.
  ASSERT_TRUE(TabTo(kaplo, kRadioBmp));
  kaplo.Keys({"Up"});
  ASSERT_TRUE(TabTo(kaplo, kEditTime));
  StartSeries(kaplo, "55", "99");
  const ProbedWindow running = FormWhenStopIs(kaplo, true);
  ASSERT_TRUE(running.Control(kLabelTime)->visible);
  {
    SCOPED_TRACE("a series, jpeg");
    ExpectLaidOutCleanly(running);
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsLayout, ::testing::Values(96, 120, 144, 192),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

// Wine reads an 8-bit X screen through a palette of its own (some of the X
// server's colours come out as others), so the file is held to what GDI
// itself reads of the screen rather than to the X server's colours.
TEST(WindowsShot, AtDepth8ThePaletteBmpIsTheScreenAsGdiSeesIt) {
  TempFolder drive;
  WineKaplo kaplo(8, drive.Path());
  kaplo.Keys({"alt+g"});
  const std::vector<std::string> shots = WaitForShots(drive.Path(), 1, 20);
  ASSERT_EQ(shots.size(), 1u);
  const std::vector<uint8_t> file = ReadBytes(shots[0]);
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(Le16(file, 28), 8u);
  EXPECT_EQ(Le32(file, 46), 256u) << "a colour table of 256";
  EXPECT_EQ(file.size(), 54u + 1024 + WineKaplo::kWidth * WineKaplo::kHeight);
  const Picture shot = ReadWithImageMagick(shots[0]);
  const Picture gdi = kaplo.ScreenAsGdiSeesIt();
  ASSERT_EQ(gdi.width, WineKaplo::kWidth);
  ASSERT_EQ(shot.pixels.size(), gdi.pixels.size());
  // GDI's view is read with the window back on the screen: outside the
  // window the two agree; under it the shot holds only the pattern's colours.
  const ProbedWindow form = kaplo.Form();
  EXPECT_TRUE(form.visible);
  const int right = form.clientX + form.clientWidth + (form.clientX - form.x);
  const int bottom = form.clientY + form.clientHeight + (form.clientX - form.x);
  size_t differing = 0;
  std::vector<Rgb> outsideColours;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (x >= form.x && x < right && y >= form.y && y < bottom) continue;
      differing += !(shot.At(x, y) == gdi.At(x, y));
      if (std::find(outsideColours.begin(), outsideColours.end(), gdi.At(x, y)) ==
          outsideColours.end())
        outsideColours.push_back(gdi.At(x, y));
    }
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_LE(outsideColours.size(), 2u);
  size_t foreign = 0;
  for (const Rgb& colour : shot.pixels) {
    foreign +=
        std::find(outsideColours.begin(), outsideColours.end(), colour) == outsideColours.end();
  }
  EXPECT_EQ(foreign, 0u) << "the window is not in the shot";
}

TEST(WindowsShot, WithTheHideBoxUncheckedTheWindowIsInTheShot) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  kaplo.Keys({"Tab", "Tab", "Tab"});
  ASSERT_EQ(FocusAfterKeys(kaplo, kCheckBoxHide), kCheckBoxHide);
  kaplo.Keys({"space", "alt+g"});
  const std::vector<std::string> shots = WaitForShots(drive.Path(), 1, 20);
  ASSERT_EQ(shots.size(), 1u);
  const ProbedWindow form = kaplo.Form();
  const Difference difference =
      Compare(ReadWithImageMagick(shots[0]), kaplo.Picture(), form.x, form.y,
              form.clientX + form.clientWidth + (form.clientX - form.x),
              form.clientY + form.clientHeight + (form.clientX - form.x));
  EXPECT_EQ(difference.outside, 0u);
  EXPECT_GT(difference.inside, 361u * 196u / 2) << "the window is in the picture";
}

TEST(WindowsShot, JpegAtQuality90And50IsCjpegsEncodingOfTheScreen) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  // To the format's radio buttons, then the other one of them.
  kaplo.Keys({"Tab", "Tab", "Tab", "Tab"});
  ASSERT_EQ(FocusAfterKeys(kaplo, kRadioBmp), kRadioBmp);
  kaplo.Keys({"Up"});
  ASSERT_EQ(FocusAfterKeys(kaplo, kRadioJpeg), kRadioJpeg);
  EXPECT_TRUE(Enabled(kaplo.Form(), kEditQuality));
  kaplo.Keys({"alt+g"});
  ASSERT_EQ(WaitForShots(drive.Path(), 1, 20).size(), 1u);
  ASSERT_TRUE(TabTo(kaplo, kEditQuality));
  kaplo.Type("50");  // the dialog keys select the whole text on the way in
  ASSERT_EQ(kaplo.Form().Control(kEditQuality)->text, "50");
  kaplo.Keys({"alt+g"});
  const std::vector<std::string> shots = WaitForShots(drive.Path(), 2, 20);
  ASSERT_EQ(shots.size(), 2u);

  char ppm[] = "/tmp/kaplo-picture-XXXXXX";
  close(mkstemp(ppm));
  {
    FILE* out = std::fopen(ppm, "wb");
    std::fprintf(out, "P6\n%d %d\n255\n", WineKaplo::kWidth, WineKaplo::kHeight);
    std::fwrite(kaplo.Picture().data(), 3, kaplo.Picture().size(), out);
    std::fclose(out);
  }
  const int qualities[] = {90, 50};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(shots[i].substr(shots[i].size() - 5), ".jpeg");
    const std::string want = RunCommand("cjpeg -quality " + std::to_string(qualities[i]) + " '" +
                                        ppm + "' | base64 -w0");
    const std::string got = RunCommand("base64 -w0 '" + shots[i] + "'");
    EXPECT_TRUE(got == want) << "quality " << qualities[i] << ": not cjpeg's bytes";
  }
  std::remove(ppm);
}

// Whether every state seen is one of `expected`, in the same order: the
// probe may miss a state between two looks, never see them out of order.
bool SeenInOrder(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
  auto next = expected.begin();
  for (const std::string& state : seen) {
    next = std::find(next, expected.end(), state);
    if (next == expected.end()) return false;
    ++next;
  }
  return true;
}

// While a series runs the status line counts down to each shot and counts
// the shots; at the end the window is as it was at the start. Then two shots one second
// apart (a countdown of 1 has no step to show).
TEST(WindowsSeries, TwoShotsTwoSecondsApartWithTheCountdownShown) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  kaplo.Keys({"ctrl+a"});
  kaplo.Type("2");
  kaplo.Keys({"Tab"});
  kaplo.Type("2");
  ASSERT_EQ(kaplo.Form().Control(kEditTime)->text, "2");
  ASSERT_EQ(kaplo.Form().Control(kEditCount)->text, "2");
  kaplo.Keys({"Return"});

  // Watched until the series has ended. While the window is hidden for a
  // shot its controls read as hidden too: that is not the series' end.
  std::vector<std::string> seen;  // "countdown/shot" while the status line shows
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    const ProbedWindow form = kaplo.Form();
    const ProbedControl* time = form.Control(kLabelTime);
    const ProbedControl* count = form.Control(kLabelCount);
    if (!form.visible || time == nullptr || count == nullptr) continue;
    if (time->visible) {
      const std::string state = time->text + "/" + count->text;
      if (seen.empty() || seen.back() != state) seen.push_back(state);
    } else if (!seen.empty() && Enabled(form, kButtonStart)) {
      break;
    }
  }
  const std::vector<std::string> shots = WaitForShots(drive.Path(), 3, 2);
  EXPECT_EQ(shots.size(), 2u);
  const std::vector<std::string> expected = {"2/1", "1/1", "2/2", "1/2"};
  EXPECT_TRUE(SeenInOrder(seen, expected))
      << "status line seen: " << ::testing::PrintToString(seen);
  EXPECT_GE(seen.size(), 3u) << ::testing::PrintToString(seen);
  const ProbedWindow form = FormWhenStopIs(kaplo, false);
  EXPECT_TRUE(Enabled(form, kButtonStart));
  EXPECT_FALSE(Enabled(form, kButtonStop));
  EXPECT_FALSE(form.Control(kStatusFrame)->visible);

  // One second apart: each tick is a shot.
  ASSERT_TRUE(TabTo(kaplo, kEditTime));
  kaplo.Keys({"ctrl+a"});
  kaplo.Type("1");
  kaplo.Keys({"Return"});
  EXPECT_EQ(WaitForShots(drive.Path(), 4, 8).size(), 4u);
  EXPECT_FALSE(Enabled(FormWhenStopIs(kaplo, false), kButtonStop));
  Pause(1.5);
  EXPECT_EQ(Shots(drive.Path()).size(), 4u) << "no third shot of the second series";
}

TEST(WindowsSeries, EscStopsARunningSeries) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  StartSeries(kaplo, "2", "5");
  ASSERT_EQ(WaitForShots(drive.Path(), 1, 10).size(), 1u);
  ProbedWindow form = kaplo.Form();
  ASSERT_TRUE(Enabled(form, kButtonStop)) << "the series runs";
  kaplo.Keys({"Escape"});
  form = FormWhenStopIs(kaplo, false);
  EXPECT_FALSE(Enabled(form, kButtonStop));
  EXPECT_TRUE(Enabled(form, kButtonStart));
  EXPECT_FALSE(form.Control(kLabelTime)->visible);
  Pause(3);
  EXPECT_EQ(Shots(drive.Path()).size(), 1u) << "no shot after Esc";
}

// "Get NOW!" fails (the folder is missing) while a series runs; the folder
// is back while the report is open: the series' shots come on time behind it.
TEST(WindowsSeries, TheSeriesKeepsItsBeatBehindAnOpenReport) {
  TempFolder parent;
  const std::string folder = parent.Path() + "/shots";
  WineKaplo kaplo(24, folder);
  StartSeries(kaplo, "5", "2");
  kaplo.Keys({"alt+g"});
  ASSERT_EQ(ReportTexts(kaplo, 4).size(), 1u);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::vector<std::string> shots = WaitForShots(folder, 2, 14);
  ASSERT_EQ(shots.size(), 2u);
  const int apart = SecondOfDay(shots[1]) - SecondOfDay(shots[0]);
  EXPECT_GE(apart, 4) << shots[0] << " " << shots[1];
  EXPECT_LE(apart, 6) << shots[0] << " " << shots[1];
  EXPECT_EQ(ReportTexts(kaplo, 1).size(), 1u) << "the report is still open";
}

// A folder that fails every shot: one box, and after OK one more that
// counts the failures behind it, never a pile.
TEST(WindowsSeries, FailuresBehindAnOpenReportGiveOneSummaryOnceItIsClosed) {
  TempFolder parent;
  WineKaplo kaplo(24, parent.Path() + "/missing");
  StartSeries(kaplo, "2", "3");
  kaplo.Keys({"alt+g"});
  ASSERT_EQ(ReportTexts(kaplo, 4).size(), 1u);
  Pause(3.5);  // the series' first shot fails behind the box
  const std::vector<std::string> open = ReportTexts(kaplo, 1);
  ASSERT_EQ(open.size(), 1u) << "one box";
  EXPECT_EQ(open[0].find("more failure"), std::string::npos) << open[0];
  kaplo.Keys({"Return"});
  const std::vector<std::string> summary = ReportTexts(kaplo, 4);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].rfind("Cannot create file c:\\", 0), 0u) << summary[0];
  EXPECT_NE(summary[0].find("1 more failure came; this is the last of them."), std::string::npos)
      << summary[0];
  kaplo.Keys({"Return"});
  Pause(0.5);
  EXPECT_TRUE(ReportTexts(kaplo, 1).empty());
  EXPECT_FALSE(Enabled(FormWhenStopIs(kaplo, false), kButtonStop)) << "the series ended";
}

// The control of each name the key table uses.
int IdOf(const std::string& name) {
  const std::pair<const char*, int> ids[] = {
      {"EditTime", kEditTime},     {"EditCount", kEditCount},         {"ButtonStart", kButtonStart},
      {"ButtonStop", kButtonStop}, {"CheckBoxHide", kCheckBoxHide},   {"RadioButton1", kRadioJpeg},
      {"RadioButton2", kRadioBmp}, {"EditJpegQuality", kEditQuality}, {"Button1", kButtonGetNow},
  };
  for (const auto& [controlName, id] : ids) {
    if (name == controlName) return id;
  }
  ADD_FAILURE() << "no control is named " << name;
  return 0;
}

// Every row of the key table, pressed on kaplo.exe as the user presses it.
class WindowsKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(WindowsKeys, KeyDoesWhatTheWindowPromises) {
  const KeyRow& row = GetParam();
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  ASSERT_TRUE(TabTo(kaplo, kCheckBoxHide));
  kaplo.Keys({"space"});
  if (row.jpeg) {
    ASSERT_TRUE(TabTo(kaplo, kRadioBmp));
    kaplo.Keys({"Up"});
  }
  if (row.running) {
    // A period no row lasts, so that the series itself takes no shot.
    ASSERT_TRUE(TabTo(kaplo, kEditTime));
    kaplo.Keys({"ctrl+a"});
    kaplo.Type("600");
    kaplo.Keys({"Return"});
    ASSERT_TRUE(Enabled(FormWhenStopIs(kaplo, true), kButtonStop));
  }
  ASSERT_TRUE(TabTo(kaplo, IdOf(row.focusBefore)));
  const std::string timeBefore = kaplo.Form().Control(kEditTime)->text;

  kaplo.Keys({row.key});

  if (row.focusAfter != nullptr) {
    EXPECT_EQ(FocusAfterKeys(kaplo, IdOf(row.focusAfter)), IdOf(row.focusAfter));
  }
  const bool runningAfter =
      row.effect == KeyEffect::Started || (row.running && row.effect != KeyEffect::Stopped);
  const ProbedWindow form = FormWhenStopIs(kaplo, runningAfter);
  EXPECT_EQ(Enabled(form, kButtonStop), runningAfter);
  EXPECT_EQ(Enabled(form, kButtonStart), !runningAfter);
  const bool jpegAfter = row.jpeg || row.effect == KeyEffect::JpegChosen;
  EXPECT_EQ(form.Control(kRadioJpeg)->checked, jpegAfter);
  EXPECT_EQ(form.Control(kLabelFileName)->text,
            jpegAfter ? "C:\\yyyymmdd_hhmmss.jpeg" : "C:\\yyyymmdd_hhmmss.bmp");
  EXPECT_EQ(form.Control(kCheckBoxHide)->checked, row.effect == KeyEffect::HideToggled);
  // Tabbing into an edit selects its text, as in every Windows dialog: a
  // letter typed then replaces it.
  EXPECT_EQ(form.Control(kEditTime)->text, row.effect == KeyEffect::Typed ? "g" : timeBefore);
  const size_t shots = row.effect == KeyEffect::Shot ? 1 : 0;
  EXPECT_EQ(WaitForShots(drive.Path(), shots, 20).size(), shots);
  EXPECT_TRUE(ReportTexts(kaplo, 0.2).empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsKeys, ::testing::ValuesIn(kKeyRows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// A download folder holding kaplo.exe and, beside it, DLLs under the names
// of system DLLs it or the system's controls use, which Wine is told to
// prefer to its own: none of them is ever loaded, and the window works.
TEST(WindowsSafety, DllsBesideKaploExeAreNeverLoaded) {
  TempFolder downloads;
  TempFolder drive;
  const std::vector<std::string> planted = {"dwmapi", "uxtheme", "msimg32", "comctl32"};
  RunCommand("cp '" + std::string(KAPLO_TEST_WINDOWS_EXE) + "' '" + downloads.Path() + "/'");
  std::string overrides;
  for (const std::string& name : planted) {
    RunCommand("cp '" + std::string(KAPLO_TEST_PLANTED_DLL) + "' '" + downloads.Path() + "/" +
               name + ".dll'");
    overrides += (overrides.empty() ? "" : ",") + name;
  }
  WineKaplo kaplo(24, drive.Path(), 96, downloads.Path() + "/kaplo.exe",
                  {{"WINEDLLOVERRIDES", overrides + "=n,b"}});
  ASSERT_TRUE(kaplo.Form().visible) << "kaplo.exe starts";
  kaplo.Keys({"alt+g"});
  EXPECT_EQ(WaitForShots(drive.Path(), 1, 20).size(), 1u) << "the window works";
  for (const std::string& name : planted) {
    EXPECT_FALSE(FileExists(downloads.Path() + "/" + name + ".dll.ran"))
        << "the planted " << name << ".dll ran its code";
  }
}

// Alt+G clicks "Get NOW!" and leaves the focus in the field it was in:
// typing goes on into that field, and Enter there starts the series.
TEST(WindowsKeyboard, AltGLeavesTheFocusInTheFieldForTypingAndEnter) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  struct Field {
    int id;
    std::vector<std::string> keysThere;  // from the focus in the first edit
  };
  const Field fields[] = {
      {kEditTime, {}},
      {kEditCount, {"Tab"}},
      // Up on the checked bmp chooses jpeg, which enables the quality.
      {kEditQuality, {"Tab", "Tab", "Tab", "Tab", "Up", "Tab"}},
  };
  size_t shots = 0;
  for (const Field& field : fields) {
    SCOPED_TRACE("field " + std::to_string(field.id));
    if (!field.keysThere.empty()) kaplo.Keys(field.keysThere);
    ASSERT_EQ(FocusAfterKeys(kaplo, field.id), field.id);
    kaplo.Keys({"ctrl+a"});
    kaplo.Type("1");
    kaplo.Keys({"alt+g"});
    EXPECT_EQ(WaitForShots(drive.Path(), ++shots, 20).size(), shots) << "Alt+G took a shot";
    EXPECT_EQ(FocusAfterKeys(kaplo, field.id), field.id) << "the focus stayed";
    kaplo.Type("7");
    EXPECT_EQ(kaplo.Form().Control(field.id)->text, "17");
    kaplo.Keys({"Return"});
    EXPECT_TRUE(Enabled(FormWhenStopIs(kaplo, true), kButtonStop)) << "Enter started the series";
    kaplo.Keys({"Escape"});  // stops it; the focus to the first edit
    ASSERT_FALSE(Enabled(FormWhenStopIs(kaplo, false), kButtonStop));
    ASSERT_EQ(FocusAfterKeys(kaplo, kEditTime), kEditTime);
    kaplo.Keys({"ctrl+a"});
    kaplo.Type("5");
  }
}

TEST(WindowsFaults, AMissingDriveCFolderGivesOneReportAndKaploRunsOn) {
  TempFolder parent;
  const std::string missing = parent.Path() + "/missing";
  WineKaplo kaplo(24, missing);
  kaplo.Keys({"alt+g"});
  const std::vector<std::string> reports = ReportTexts(kaplo, 10);
  ASSERT_EQ(reports.size(), 1u) << "one report";
  const std::string& text = reports[0];
  EXPECT_EQ(text.rfind("Cannot create file c:\\", 0), 0u) << text;
  EXPECT_NE(text.find(".bmp.\\n\\n" + WinePath(missing) + "\\"), std::string::npos) << text;
  EXPECT_GT(text.size(), text.find(".bmp: ") + 10) << "the system's reason: " << text;
  EXPECT_TRUE(kaplo.Form().visible) << "the window is back under the report";

  kaplo.Keys({"Return"});
  for (const ProbedWindow& window : kaplo.Probe()) EXPECT_NE(window.windowClass, "#32770");
  ASSERT_EQ(mkdir(missing.c_str(), 0755), 0);
  kaplo.Keys({"alt+g"});
  EXPECT_EQ(WaitForShots(missing, 1, 20).size(), 1u) << "Kaplo runs on";
  EXPECT_TRUE(kaplo.Running());
}

// The root of the real drive C refusing files, as Windows 10 and 11 refuse
// a standard user (here: the folder made immutable, which even root cannot
// write into): the report's detail also says how to choose another folder.
TEST(WindowsFaults, ARefusedDriveCRootSaysHowToChooseAnotherFolder) {
  WineKaplo kaplo(24, "");
  const std::string root = kaplo.PrefixDriveC();
  if (std::system(("chattr +i '" + root + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system cannot make a folder refuse root";
  }
  struct Writable {
    std::string path;
    ~Writable() { RunCommand("chattr -i '" + path + "'"); }
  } writable{root};
  kaplo.Keys({"alt+g"});
  const std::vector<std::string> reports = ReportTexts(kaplo, 10);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Cannot create file c:\\", 0), 0u) << reports[0];
  EXPECT_NE(reports[0].find("\\n\\nC:\\"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("set the environment variable KAPLO_DRIVE_C"), std::string::npos)
      << reports[0];
  kaplo.Keys({"Return"});
  EXPECT_TRUE(kaplo.Running());
}

// What happened to each name in a folder while it was watched: "created",
// "written", "moved in" (renamed into the folder), in order.
std::vector<std::pair<std::string, std::string>> WatchFolder(int watch, double seconds) {
  std::vector<std::pair<std::string, std::string>> events;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  alignas(inotify_event) char buffer[64 * 1024];
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t length = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (event->mask & IN_CREATE) events.emplace_back(name, "created");
      if (event->mask & IN_MODIFY) events.emplace_back(name, "written");
      if (event->mask & IN_MOVED_TO) events.emplace_back(name, "moved in");
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return events;
}

// The shot is written under a hidden name and moved to its own name only
// once whole: no program watching the folder ever sees a part of it under
// the shot's name.
TEST(WindowsFaults, AShotsNameAppearsOnlyOnceItsFileIsWhole) {
  TempFolder drive;
  WineKaplo kaplo(24, drive.Path());
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, drive.Path().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
  kaplo.Keys({"alt+g"});
  const auto events = WatchFolder(watch, 8);
  close(watch);
  const std::vector<std::string> shots = Shots(drive.Path());
  ASSERT_EQ(shots.size(), 1u);
  const std::string name = shots[0].substr(shots[0].rfind('/') + 1);
  std::vector<std::string> ofTheShot;
  std::string hidden;
  for (const auto& [file, what] : events) {
    if (file == name) ofTheShot.push_back(what);
    if (file != name && what == "created") hidden = file;
  }
  EXPECT_EQ(ofTheShot, std::vector<std::string>{"moved in"}) << ::testing::PrintToString(events);
  EXPECT_EQ(hidden.rfind("~kaplo-", 0), 0u) << "written first under " << hidden;
  EXPECT_EQ(ReadWithImageMagick(shots[0]).width, WineKaplo::kWidth) << "whole";
  EXPECT_FALSE(FileExists(drive.Path() + "/" + hidden)) << "the hidden name is gone";
}

// A disk that fills during the write: the report says so with the path, the
// shot's own file is removed, the earlier file stays as it was.
TEST(WindowsFaults, AFullDiskLeavesNoPartialFileAndKeepsTheEarlierOne) {
  TempFolder drive;
  // 256 KiB holds the earlier file but not a 1024 x 768 shot (2.3 MB).
  if (mount("tmpfs", drive.Path().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{drive.Path()};
  const std::string earlier = drive.Path() + "/20020307_090503.bmp";
  WriteText(earlier, std::string(20000, 'e'));
  {
    WineKaplo kaplo(24, drive.Path());
    kaplo.Keys({"alt+g"});
    const std::vector<std::string> reports = ReportTexts(kaplo, 10);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Stream write error.\\n\\n" + WinePath(drive.Path()) + "\\", 0), 0u)
        << reports[0];
    EXPECT_NE(reports[0].find(".bmp: "), std::string::npos) << reports[0];
    EXPECT_TRUE(kaplo.Form().visible);
    EXPECT_EQ(Shots(drive.Path()), std::vector<std::string>{earlier}) << "no partial file";
    EXPECT_EQ(ReadBytes(earlier), std::vector<uint8_t>(20000, 'e'));
    kaplo.Keys({"Return"});
    EXPECT_TRUE(kaplo.Running());
  }
}

}  // namespace

// Every case needs the Windows build (tests/windows/build_for_tests.sh, which
// ctest runs first) and Wine: where either is missing, what is missing, and
// the exit code ctest counts as a skip.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    for (const char* file : {KAPLO_TEST_WINDOWS_EXE, KAPLO_TEST_WINDOW_PROBE}) {
      if (access(file, R_OK) != 0) {
        std::printf("Skipped: %s is not built (Windows.Built says why)\n", file);
        return kSkipped;
      }
    }
    if (std::system("command -v wine >/dev/null") != 0) {
      std::printf("Skipped: Wine is not installed (scripts/build-windows.sh installs it)\n");
      return kSkipped;
    }
  }
  return RUN_ALL_TESTS();
}

// What a screen reader is told of the window through the system's own
// accessibility (MSAA), as of a dialog's: the window by its title, each
// field by the label that stands before it among the windows, the others by
// their captions.
TEST(WindowsAccessible, EachFieldIsNamedByItsLabelAsInADialog) {
  WineKaplo kaplo(24, "");
  std::vector<std::string> lines;
  std::istringstream told(kaplo.Accessible());
  for (std::string line; std::getline(told, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "client \"Kaplo\"");
  const auto at = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  for (const std::string label : {"Get", "one evry", "(quality)"}) {
    SCOPED_TRACE(label);
    const auto field = at("  text \"" + label + "\"");
    ASSERT_LT(field, static_cast<long>(lines.size())) << kaplo.Accessible();
    EXPECT_EQ(lines[field - 1], "  client \"" + label + "\"") << "the label just before it";
  }
  for (const std::string caption : {"Start", "Stop", "Get NOW!", "bmp", "jpeg",
                                    "Hide this window during taking the screen-shot"}) {
    EXPECT_LT(at("  client \"" + caption + "\""), static_cast<long>(lines.size())) << caption;
  }
}
