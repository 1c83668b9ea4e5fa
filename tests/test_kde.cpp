// Kaplo on a real headless KWin (KDE Plasma), through the desktop's
// Screenshot portal: the real program, Alt+G typed through KWin's fake input,
// over a full-screen window of known pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "support.h"

using namespace testing_support;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// KWin, headless, in a desktop session of the test's own. Its binary carries
// a file capability this sandbox cannot grant, so a copy of it runs.
class KdeSession : public DesktopSession {
 public:
  // `animated`: KWin's effects on, as on a desktop with a graphics card
  // (KWin loads none on software rendering unless forced).
  explicit KdeSession(bool withPipeWire = false, bool animated = false)
      : DesktopSession("kde", "KDE") {
    Set("XDG_STATE_HOME", Home() + "/.local/state");
    if (animated) Set("KWIN_EFFECTS_FORCE_ANIMATIONS", "1");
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
    kwin_ = Spawn(Folder() + "/kwin.log", {kwin, "--virtual", "--width", "1920", "--height", "1080",
                                           "--no-lockscreen", "--socket", "wayland-0"});
    for (int i = 0; i < 400 && !FileExists(RuntimeFolder() + "/wayland-0"); ++i) Pause(50);
    if (!FileExists(RuntimeFolder() + "/wayland-0")) throw std::runtime_error("KWin did not start");
    Set("WAYLAND_DISPLAY", "wayland-0");
    WaitUntilPortalAnswers();
  }
  ~KdeSession() {
    EndProcess(shown_);
    EndProcess(kwin_);
  }

  // A full-screen window showing a picture, busy unless `smooth`, whose path
  // it gives, with the pointer hidden by a touch (the KDE portal puts it
  // into its pictures).
  std::string ShowPicture(bool smooth = false) {
    const std::string picture = Folder() + "/picture.png";
    RunCommand("convert -size 1920x1080 " +
               std::string(smooth ? "gradient:'#305070-#c0a080'" : "plasma:fractal -seed 12") +
               " -depth 8 PNG24:" + picture);
    shown_ = ShowFullScreen(picture);
    Pause(1500);
    Input("tap 960 540");
    return picture;
  }

  void Input(const std::string& arguments) const {
    Run(KWIN_FAKE_INPUT " " + arguments + " >>'" + Folder() + "/input.log' 2>&1");
  }

  // What a KWin script prints with print(...), each line as said: the script
  // runs in KWin, which writes its lines to its own log.
  std::vector<std::string> Script(const std::string& body) {
    const std::string mark = "kaplo-script-" + std::to_string(++scripts_);
    const std::string path = Folder() + "/" + mark + ".js";
    WriteText(path, "function say(text) { console.log('" + mark + " ' + text); }\n" + body +
                        "\nsay('end');\n");
    const std::string call =
        "gdbus call --session --dest org.kde.KWin --object-path /Scripting "
        "--method org.kde.kwin.Scripting.";
    Run(call + "loadScript '" + path + "' " + mark + " >/dev/null && " + call + "start >/dev/null");
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
      lines.clear();
      std::istringstream log(RunCommand("cat '" + Folder() + "/kwin.log'"));
      bool ended = false;
      for (std::string line; std::getline(log, line);) {
        const size_t at = line.find(mark + " ");
        if (at == std::string::npos) continue;
        const std::string said = line.substr(at + mark.size() + 1);
        if (said == "end")
          ended = true;
        else
          lines.push_back(said);
      }
      if (ended) break;
      Pause(50);
    }
    Run(call + "unloadScript " + mark + " >/dev/null");
    return lines;
  }

  struct Window {
    std::string caption;
    int x = 0, y = 0, width = 0, height = 0;
    bool active = false;
  };
  // KWin's windows, frames and all, and which one has the keyboard.
  std::vector<Window> Windows() {
    std::vector<Window> windows;
    for (const std::string& line :
         Script("workspace.clientList().forEach(function (c) { var g = c.frameGeometry;"
                " say([g.x, g.y, g.width, g.height, workspace.activeClient == c ? 1 : 0,"
                " c.caption].join(' ')); });")) {
      std::istringstream fields(line);
      Window window;
      fields >> window.x >> window.y >> window.width >> window.height >> window.active;
      std::getline(fields >> std::ws, window.caption);
      windows.push_back(window);
    }
    return windows;
  }
  std::string ActiveCaption() {
    for (const Window& window : Windows()) {
      if (window.active) return window.caption;
    }
    return "";
  }
  // The frame of the window captioned `caption`; empty where there is none.
  std::vector<int> Frame(const std::string& caption) {
    for (const Window& window : Windows()) {
      if (window.caption == caption) return {window.x, window.y, window.width, window.height};
    }
    return {};
  }
  void Move(const std::string& caption, int x, int y) {
    Script("workspace.clientList().forEach(function (c) { if (c.caption == '" + caption +
           "') { var g = c.frameGeometry; c.frameGeometry = {x: " + std::to_string(x) +
           ", y: " + std::to_string(y) + ", width: g.width, height: g.height}; } });");
  }

 private:
  pid_t kwin_ = -1;
  pid_t shown_ = -1;
  int scripts_ = 0;
};

TEST(KdePortal, AltGWritesTheScreenExactlyAndThePortalsFileIsGone) {
  KdeSession session;
  TempDriveC drive;
  const std::string picture = session.ShowPicture();
  const pid_t kaplo =
      session.Spawn(session.Folder() + "/kaplo.log",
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
  EXPECT_EQ(ComparedCount(differences), 0) << differences;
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
    EXPECT_EQ(ComparedCount(differences), 0) << name << ": " << differences;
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

namespace {

constexpr const char* kTyping = "kaplo-typing";

bool WithinSeconds(double seconds, const std::function<bool()>& holds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (holds()) return true;
    Pause(100);
  }
  return holds();
}

// Two loops that keep both cores busy while they live.
struct BusyCores {
  explicit BusyCores(bool busy) {
    for (int i = 0; busy && i < 2; ++i) {
      loops.push_back(Spawn({"sh", "-c", "while :; do :; done"}, {}, "/dev/null"));
    }
  }
  ~BusyCores() {
    for (const pid_t loop : loops) EndProcess(loop);
  }
  std::vector<pid_t> loops;
};

// KWin with its effects on (it fades and shrinks a window that closes),
// PipeWire running, a busy picture full screen, another program's small
// window in the bottom right corner, and Kaplo, the real program.
struct AnimatedKde {
  AnimatedKde() : session(true, true) {
    // Smooth: KDE's portal passes its picture from KWin through a pipe as a
    // PNG, and a busy one, slow to write, fails now and then on a busy
    // machine ("libpng error: Write Error" in KWin's log).
    picture = session.ShowPicture(true);
    typed = session.Folder() + "/typed";
    typing = session.ShowTypingWindow(kTyping, typed);
  }
  ~AnimatedKde() {
    EndProcess(kaplo);
    EndProcess(typing);
  }

  // Places the other window, starts Kaplo (new, so with the keyboard) and
  // notes where KWin put its window.
  void Start() {
    ASSERT_TRUE(WithinSeconds(20, [&] { return !session.Frame(kTyping).empty(); }));
    ASSERT_TRUE(WithinSeconds(10, [&] {
      session.Move(kTyping, 1500, 960);
      return session.Frame(kTyping).at(0) == 1500;
    }));
    typingFrame = session.Frame(kTyping);
    maskedPicture = WithoutCorner(picture, "picture");
    kaplo = session.Spawn(session.Folder() + "/kaplo.log",
                          {"env", "KAPLO_DRIVE_C=" + drive.Path(), KAPLO_BINARY});
    ASSERT_TRUE(WithinSeconds(20, [&] { return session.ActiveCaption() == "Kaplo"; }));
    Pause(1000);  // its opening animation over
    kaploFrame = session.Frame("Kaplo");
    ASSERT_EQ(kaploFrame.size(), 4u);
  }

  // The picture, or a shot, with the other window's corner painted over:
  // its line changes as the user types, and KWin draws its shadow round it.
  std::string WithoutCorner(const std::string& image, const std::string& name) const {
    constexpr int kShadow = 64;
    std::ostringstream command;
    const std::string path = session.Folder() + "/" + name + ".miff";
    command << "convert '" << image << "' -fill black -draw 'rectangle " << typingFrame[0] - kShadow
            << "," << typingFrame[1] - kShadow << " 1919,1079' '" << path << "'";
    RunCommand(command.str());
    return path;
  }
  // Pixels of a shot that are not the picture's, the other window's corner aside.
  long Differences(const std::string& shot) const {
    return std::stol(RunCommand("compare -metric AE -fuzz 2% '" + WithoutCorner(shot, "shot") +
                                "' '" + maskedPicture + "' null: 2>&1 || true"));
  }
  std::vector<std::string> ShotsShowingAWindowOfKaplos() const {
    std::vector<std::string> showing;
    for (const std::string& name : drive.Files()) {
      const long differences = Differences(drive.File(name));
      if (differences != 0) showing.push_back(name + ": " + std::to_string(differences));
    }
    return showing;
  }
  std::string KaploSaid() const {
    return RunCommand("cat '" + session.Folder() + "/kaplo.log' 2>/dev/null || true");
  }

  KdeSession session;
  TempDriveC drive;
  std::string picture, maskedPicture, typed;
  std::vector<int> typingFrame, kaploFrame;
  pid_t typing = -1, kaplo = -1;
};

class KdeAnimated : public ::testing::TestWithParam<bool> {};

// Get NOW! (Alt+G) six times: no shot holds any of Kaplo's window, which
// keeps the keyboard and its place.
TEST_P(KdeAnimated, GetNowShowsNoWindowAndKeepsTheKeyboardAndThePlace) {
  AnimatedKde scene;
  scene.Start();
  if (HasFatalFailure()) return;
  const BusyCores busy(GetParam());
  for (int shot = 0; shot < 6; ++shot) {
    SCOPED_TRACE("shot " + std::to_string(shot + 1));
    scene.session.Input("keys alt g");
    ASSERT_EQ(WaitForFiles(scene.drive, 1, 30).size(), 1u) << scene.KaploSaid();
    EXPECT_EQ(scene.ShotsShowingAWindowOfKaplos(), std::vector<std::string>{});
    Pause(300);
    EXPECT_EQ(scene.session.ActiveCaption(), "Kaplo");
    EXPECT_EQ(scene.session.Frame("Kaplo"), scene.kaploFrame);
    RunCommand("rm -f '" + scene.drive.Path() + "'/*");
  }
}

// A series of ten, one a second, while the user types into another program:
// ten shots and no more, none with a window of Kaplo's (its notice that the
// shots go through the Screenshot portal included), the keyboard with the
// other program throughout, and Kaplo's window where it stood.
TEST_P(KdeAnimated, ASeriesOfTenShowsNoWindowAndLeavesTheKeyboardWithTheUser) {
  AnimatedKde scene;
  scene.Start();
  if (HasFatalFailure()) return;
  const BusyCores busy(GetParam());
  for (const char* key : {"backspace", "1", "tab", "backspace", "1", "0", "return"}) {
    scene.session.Input(std::string("keys ") + key);
  }
  // The desktop's dialog: the monitor's card, then Share.
  for (int i = 0; i < 10 && !WithinSeconds(1, [&] { return scene.session.Windows().size() > 3; });
       ++i) {
  }
  scene.session.Input("tap 1300 690");
  Pause(300);
  scene.session.Input("tap 1338 964");
  // The cast sends nothing here: Kaplo says so in a box of its own and goes on
  // through the Screenshot portal. Then the user goes to the other program.
  ASSERT_TRUE(WithinSeconds(60, [&] { return !scene.drive.Files().empty(); })) << scene.KaploSaid();
  const int x = scene.typingFrame[0] + scene.typingFrame[2] / 2;
  const int y = scene.typingFrame[1] + scene.typingFrame[3] * 2 / 3;
  scene.session.Input("tap " + std::to_string(x) + " " + std::to_string(y));
  ASSERT_TRUE(WithinSeconds(5, [&] { return scene.session.ActiveCaption() == kTyping; }));
  // A letter every 300 ms, past the series' end; "g" among them, which in
  // Kaplo would take a shot.
  const std::string letters = "kwinglidesgentlyovergreyhills";
  std::vector<std::string> focusElsewhere;
  for (const char letter : letters) {
    scene.session.Input(std::string("keys ") + letter);
    Pause(300);
    const std::string active = scene.session.ActiveCaption();
    if (active != kTyping) focusElsewhere.push_back(active);
  }
  WaitForFiles(scene.drive, 10, 90);
  for (size_t seen = 0; seen != scene.drive.Files().size();) {
    seen = scene.drive.Files().size();
    Pause(4000);
  }
  EXPECT_EQ(scene.drive.Files().size(), 10u) << scene.KaploSaid();
  EXPECT_EQ(scene.ShotsShowingAWindowOfKaplos(), std::vector<std::string>{});
  EXPECT_EQ(focusElsewhere, std::vector<std::string>{});
  EXPECT_EQ(RunCommand("cat '" + scene.typed + "'"), letters);
  EXPECT_EQ(scene.session.Frame("Kaplo"), scene.kaploFrame);
}

INSTANTIATE_TEST_SUITE_P(Load, KdeAnimated, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Busy" : "Idle"; });

}  // namespace
