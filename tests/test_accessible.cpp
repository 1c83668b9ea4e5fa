// Kaplo's window as a screen reader reads it over AT-SPI, read by a client
// of the accessibility bus of its own (tests/atspi_tree.py, through libatspi):
// the roles, names and relations of every control, the groups holding their
// controls, and the status line of a series told as one text as it changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kaplo_process.h"
#include "support.h"

using namespace testing_support;

namespace {

// A private session bus with the accessibility bus on it, as a desktop with
// a screen reader running has them; ended with the object, each by its PID.
class AccessibilityBuses {
 public:
  AccessibilityBuses() {
    char pattern[] = "/tmp/kaplo-atspi.XXXXXX";
    folder_ = mkdtemp(pattern);
    const std::string address = "unix:path=" + folder_ + "/bus";
    // What the buses start carries the tag, to be ended with them.
    const std::map<std::string, std::string> session = {{"DBUS_SESSION_BUS_ADDRESS", address},
                                                        {"KAPLO_TEST_SESSION", folder_}};
    bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address}, session,
                 folder_ + "/bus.log");
    launcher_ = Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, session,
                      folder_ + "/launcher.log");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // A screen reader says it is there, and applications then tell it of
    // themselves.
    for (int i = 0; i < 100 && !enabled_; ++i) {
      enabled_ = RunCommand(
                     "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                     "--method org.freedesktop.DBus.Properties.Set org.a11y.Status "
                     "IsEnabled '<true>' >/dev/null 2>&1 && echo set || true") == "set\n";
      if (!enabled_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~AccessibilityBuses() {
    EndProcess(launcher_);
    for (const pid_t service : TaggedProcesses("KAPLO_TEST_SESSION=" + folder_)) {
      EndProcess(service);
    }
    EndProcess(bus_);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    RunCommand("rm -rf '" + folder_ + "'");
  }
  bool Enabled() const { return enabled_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  pid_t bus_ = -1;
  pid_t launcher_ = -1;
  bool enabled_ = false;
};

// The tree of the application "Kaplo" as the reader prints it.
std::string Tree(const std::string& display) {
  return RunCommand("DISPLAY=" + display +
                    " /usr/bin/python3 -W ignore " KAPLO_ATSPI_TREE " Kaplo 20 2>&1");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Idle, as the window first shows: a frame; each field named by the label
// before it and labelled by it; the two frames groups holding their
// controls; the status line hidden, one text.
TEST(Accessible, TheWindowTellsEachControlsRoleNameAndLabel) {
  Xvfb server(640, 480, 24);
  AccessibilityBuses buses;
  ASSERT_TRUE(buses.Enabled()) << RunCommand("cat '" + buses.Folder() + "/launcher.log'");
  TempDriveC drive;
  KaploProcess kaplo(server.Name(), drive.Path());
  const std::string expected =
      "frame \"Kaplo\"\n"
      "  panel \"File\"\n"
      "    label \"C:\\yyyymmdd_hhmmss.bmp\"\n"
      "    radio button \"bmp\" checked\n"
      "    radio button \"jpeg\"\n"
      "    text \"(quality)\" text=\"90\" labelled-by=\"(quality)\" editable\n"
      "    label \"(quality)\" label-for=\"(quality)\"\n"
      "  panel \"Series\"\n"
      "    label \"Get\" label-for=\"Get\"\n"
      "    text \"Get\" text=\"1\" labelled-by=\"Get\" editable\n"
      "    label \"screen-shoots,\"\n"
      "    label \"one evry\" label-for=\"one evry\"\n"
      "    text \"one evry\" text=\"5\" labelled-by=\"one evry\" editable\n"
      "    label \"seconds.\"\n"
      "  status bar \"55 th screen-shoot at: 55 seconds.\" hidden\n"
      "  push button \"Start\"\n"
      "  push button \"Stop\"\n"
      "  check box \"Hide this window during taking the screen-shot\" checked\n"
      "  push button \"Get NOW!\"\n";
  EXPECT_EQ(Tree(server.Name()), expected);
}

// A running series: the status line is one text in its order on the
// screen, and each change of the countdown is told to the reader.
TEST(Accessible, TheStatusLineIsReadWholeAndToldAsItChanges) {
  Xvfb server(640, 480, 24);
  AccessibilityBuses buses;
  ASSERT_TRUE(buses.Enabled()) << RunCommand("cat '" + buses.Folder() + "/launcher.log'");
  TempDriveC drive;
  KaploProcess kaplo(server.Name(), drive.Path());
  const std::string told = buses.Folder() + "/told.log";
  const pid_t reader =
      Spawn({"/usr/bin/python3", "-W", "ignore", KAPLO_ATSPI_TREE, "Kaplo", "20", "--events"},
            {{"DISPLAY", server.Name()}}, told);
  // The reader has read the tree (and listens) once it printed the last control.
  for (int i = 0; i < 200 && RunCommand("cat '" + told + "'").find("Get NOW!") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kaplo.Focus();
  kaplo.Xdotool("key Return");  // Start: a series of one shot, one every 5 seconds
  // Until the countdown has been told at 3 (its second tick), or the reader ends.
  for (int i = 0;
       i < 150 && RunCommand("cat '" + told + "'").find("at: 3 seconds.") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kaplo.Xdotool("key Escape");  // Stop, before the shot
  EndProcess(reader);
  std::vector<std::string> lines;
  for (const std::string& line : Lines(RunCommand("cat '" + told + "'"))) {
    if (line.rfind("announced status bar ", 0) == 0) lines.push_back(line.substr(21));
  }
  ASSERT_FALSE(lines.empty()) << RunCommand("cat '" + told + "'");
  // Told whole, at each second of the countdown.
  const auto four = std::find(lines.begin(), lines.end(), "1 th screen-shoot at: 4 seconds.");
  ASSERT_NE(four, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(four, lines.end(), "1 th screen-shoot at: 3 seconds."), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(drive.Files().empty());
}

}  // namespace
