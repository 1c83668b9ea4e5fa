/*
 * Runs a Windows program under Wine on an X server of its own and lets tests look at it and type
 * into it. The constructor prepares the Wine prefix, paints the screen and fills the environment
 * and log that each later start of Wine uses, then starts the program and waits for its form.
 * Tests read the state by running a probe program in the same prefix and parsing its lines, and
 * send input through xdotool. The prefix, with its server and registry, is shared, so ending the
 * server also ends whatever else runs in that prefix.
 */
#include "wine_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// For the shell, which takes everything between single quotes as it stands. The text itself must
// not contain a single quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The prefix's wineserver ends, and with it every Wine process of the prefix.
void EndWineServer() {
  // The "|| true" makes the command succeed when there is no server to end.
  RunCommand("WINEPREFIX=" + Quoted(KAPLO_TEST_WINE_PREFIX) + " wineserver -k 2>/dev/null || true");
}

// Puts the picture on the X root as its background: it stays when windows
// come and go.
void PaintRoot(const std::string& display, const std::vector<Rgb8>& picture) {
  // An array and not a literal, because mkstemp writes the name it chose over the X's.
  char name[] = "/tmp/kaplo-root-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  {
    // The inner block closes the stream, and so writes out its last bytes, before the painting
    // program opens the file.
    std::ofstream out(name, std::ios::binary);
    out << "P6\n" << WineKaplo::kWidth << " " << WineKaplo::kHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.data()),
              static_cast<std::streamsize>(picture.size() * 3));
  }
  RunCommand("DISPLAY=" + display + " " + KAPLO_TEST_PAINT_ROOT + " " + name);
  unlink(name);
}

}  // namespace

// The same size always gives the same picture, so a test can make its own copy and compare a shot
// with it.
std::vector<Rgb8> KnownScreenPicture(int width, int height) {
  // Smooth areas and noise, as a real screen has both.
  std::vector<Rgb8> picture;
  picture.reserve(static_cast<size_t>(width) * height);
  // The generator below is an xorshift, which must not start from 0: it would then yield nothing
  // but zeros.
  uint32_t state = 2463534242u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const uint8_t noise = static_cast<uint8_t>(state & 0x1F);
      // Noise is 0 to 31. Red and green rise slowly across and down, and blue switches between
      // dark and bright in squares of 64 pixels: at x=64, y=0 the bit is set and blue is 200 or
      // more, at x=64, y=64 it is clear again.
      picture.push_back(Rgb8{static_cast<uint8_t>(x / 4 + noise), static_cast<uint8_t>(y / 3),
                             static_cast<uint8_t>(((x ^ y) & 0x40) ? 200 + noise : noise)});
    }
  }
  return picture;
}

// Wine shows the Linux root as drive Z, so /tmp/a becomes Z:\tmp\a. The path must be absolute.
std::string WinePath(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The first control with this id, or null if there is none. The pointer leads into this window's
// own list, so the ProbedWindow must be kept for as long as it is used.
const ProbedControl* ProbedWindow::Control(int id) const {
  for (const ProbedControl& control : controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

WineKaplo::WineKaplo(int depth, const std::string& driveC, int dpi, const std::string& exe,
                     const std::map<std::string, std::string>& environment)
    : server_(kWidth, kHeight, depth),
      picture_(KnownScreenPicture(kWidth, kHeight)),
      exe_(exe.empty() ? KAPLO_TEST_WINDOWS_EXE : exe),
      dpi_(dpi) {
  // Comes before anything that starts Wine in the prefix.
  RunCommand("bash " + Quoted(KAPLO_TEST_WINE_PREFIX_SCRIPT) + " " +
             Quoted(KAPLO_TEST_WINE_PREFIX));
  // The painted picture is used above 8 bits only; at lower depths the root gets a plain
  // two-colour grid, and picture_ is not what the screen shows.
  if (depth > 8) {
    PaintRoot(server_.Name(), picture_);
  } else {
    RunCommand("DISPLAY=" + server_.Name() + " xsetroot -mod 16 16 -fg '#ff8000' -bg '#2040c0'");
  }
  environment_ = {{"DISPLAY", server_.Name()},
                  {"WINEPREFIX", KAPLO_TEST_WINE_PREFIX},
                  {"WINEDEBUG", "-all"},
                  {"KAPLO_DRIVE_C", driveC.empty() ? "" : WinePath(driveC)}};
  // insert leaves existing keys alone, so the caller can add variables but not replace the four
  // above.
  environment_.insert(environment.begin(), environment.end());
  char log[] = "/tmp/kaplo-wine-XXXXXX";
  close(mkstemp(log));
  log_ = log;
  // Needs environment_ and log_, and must come before the start, as Wine reads the setting when
  // its processes begin.
  if (dpi_ != 96) SetDpi(dpi_);
  // About one start of Wine in ten hangs: a second try then.
  for (int attempt = 0; attempt < 2 && !Start(); ++attempt) EndWine();
}

WineKaplo::~WineKaplo() {
  EndWine();
  // The setting stays in the prefix's registry after this session, so the usual 96 is put back for
  // the next one. The log goes last because SetDpi still writes to it.
  if (dpi_ != 96) SetDpi(96);
  unlink(log_.c_str());
}

// Returns false if no form with controls appears within 150 tries, which is 30 seconds of pauses
// plus the time the probes take. The constructor then ends Wine, so after a second failure Running
// is false.
bool WineKaplo::Start() {
  EndWineServer();
  // Wine's own long-lived processes start first, their output to the log.
  WaitForExit(Spawn({"timeout", "60", "wine", "cmd", "/c", "exit"}, environment_, log_), 70);
  pid_ = Spawn({"wine", exe_}, environment_, log_);
  for (int i = 0; i < 150; ++i) {
    const ProbedWindow form = Form();
    // A visible form without controls is still being built, so the wait goes on.
    if (form.visible && !form.controls.empty()) {
      // The keyboard to the form, as a click on it would.
      RunCommand("DISPLAY=" + server_.Name() +
                 " xdotool search --onlyvisible --name '^Kaplo$' windowfocus --sync 2>/dev/null"
                 " || true");
      Pause(0.3);
      return true;
    }
    Pause(0.2);
  }
  return false;
}

// Read by each Wine process as it starts; the server is ended so that the
// next start is a fresh one.
void WineKaplo::SetDpi(int dpi) {
  WaitForExit(Spawn({"timeout", "60", "wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                     "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                    environment_, log_),
              70);
  EndWineServer();
}

void WineKaplo::EndWine() {
  EndProcess(pid_);
  // Makes Running false until the next start.
  pid_ = -1;
  EndWineServer();
}

std::string WineKaplo::PrefixDriveC() const {
  return std::string(KAPLO_TEST_WINE_PREFIX) + "/drive_c";
}

std::string WineKaplo::Accessible() const {
  char file[] = "/tmp/kaplo-probe-XXXXXX";
  close(mkstemp(file));
  RunCommand("DISPLAY=" + server_.Name() + " WINEPREFIX=" + Quoted(KAPLO_TEST_WINE_PREFIX) +
             " WINEDEBUG=-all timeout 20 wine " + Quoted(KAPLO_TEST_WINDOW_PROBE) +
             " --accessible Kaplo >" + file + " 2>/dev/null </dev/null || true");
  std::ifstream in(file);
  std::string out((std::istreambuf_iterator<char>(in)), {});
  unlink(file);
  // The probe ends its lines in the Windows way, with a carriage return that tests should not have
  // to expect.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

// One entry for each window titled Kaplo, with its controls in the order printed. A probe that
// fails or runs over 20 seconds gives only what it had written, possibly nothing.
std::vector<ProbedWindow> WineKaplo::Probe() const {
  // The probe's output goes through a file: nothing of Wine's keeps our pipe.
  char file[] = "/tmp/kaplo-probe-XXXXXX";
  close(mkstemp(file));
  RunCommand("DISPLAY=" + server_.Name() + " WINEPREFIX=" + Quoted(KAPLO_TEST_WINE_PREFIX) +
             " WINEDEBUG=-all timeout 20 wine " + Quoted(KAPLO_TEST_WINDOW_PROBE) + " Kaplo >" +
             file + " 2>/dev/null </dev/null || true");
  std::ifstream in(file);
  const std::string out((std::istreambuf_iterator<char>(in)), {});
  unlink(file);
  std::vector<ProbedWindow> windows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    char cls[256] = {};
    int visible = 0, enabled = 0, focused = 0, checked = 0;
    ProbedWindow window;
    // Both the 255 here and the buffer of 256 must change together. A line counts as a window only
    // if all 8 fields were read.
    if (std::sscanf(line.c_str(), "window %255s visible=%d x=%d y=%d client=%dx%d at=%d,%d", cls,
                    &visible, &window.x, &window.y, &window.clientWidth, &window.clientHeight,
                    &window.clientX, &window.clientY) == 8) {
      window.windowClass = cls;
      window.visible = visible != 0;
      windows.push_back(window);
      continue;
    }
    ProbedControl control;
    int consumed = 0;
    // A control belongs to the window line last seen before it. %n is not counted among the 10
    // fields, and consumed stays 0 unless "text=" was reached; it then marks where the text
    // begins, so spaces in the text are kept.
    if (!windows.empty() &&
        std::sscanf(line.c_str(),
                    "  control %255s id=%d visible=%d enabled=%d focused=%d checked=%d "
                    "rect=%d,%d,%d,%d text=%n",
                    cls, &control.id, &visible, &enabled, &focused, &checked, &control.left,
                    &control.top, &control.right, &control.bottom, &consumed) == 10 &&
        consumed > 0) {
      control.windowClass = cls;
      control.visible = visible != 0;
      control.enabled = enabled != 0;
      control.focused = focused != 0;
      control.checked = checked != 0;
      control.text = line.substr(static_cast<size_t>(consumed));
      windows.back().controls.push_back(control);
    }
  }
  return windows;
}

testing_support::Picture WineKaplo::ScreenAsGdiSeesIt() const {
  char file[] = "/tmp/kaplo-gdi-screen-XXXXXX";
  close(mkstemp(file));
  RunCommand("DISPLAY=" + server_.Name() + " WINEPREFIX=" + Quoted(KAPLO_TEST_WINE_PREFIX) +
             " WINEDEBUG=-all timeout 20 wine " + Quoted(KAPLO_TEST_WINDOW_PROBE) + " --screen " +
             Quoted(WinePath(file)) + " >/dev/null 2>&1 </dev/null");
  const std::string ppm = std::string(file) + ".ppm";
  // mkstemp's name has no ending, so the file gets .ppm before ImageMagick reads it.
  rename(file, ppm.c_str());
  const testing_support::Picture picture = ReadWithImageMagick(ppm);
  unlink(ppm.c_str());
  return picture;
}

// Other windows with the same title are passed over. Without a form the result has no controls,
// which Start takes as not ready.
ProbedWindow WineKaplo::Form() const {
  for (const ProbedWindow& window : Probe()) {
    if (window.windowClass == "KaploForm") return window;
  }
  return ProbedWindow{};
}

// Keys go to the window that has the focus, in the order given, as xdotool names them. The pause
// gives the program time to react before the next probe.
void WineKaplo::Keys(const std::vector<std::string>& keys) const {
  std::string command = "DISPLAY=" + server_.Name() + " xdotool key --delay 120";
  for (const std::string& key : keys) command += " " + key;
  RunCommand(command);
  Pause(0.3);
}

void WineKaplo::Type(const std::string& text) const {
  RunCommand("DISPLAY=" + server_.Name() + " xdotool type --delay 80 " + Quoted(text));
  Pause(0.3);
}

// Signal 0 only asks whether the process exists. The pid is tested first because kill takes 0 and
// -1 to mean many processes.
bool WineKaplo::Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

}  // namespace testing_support
