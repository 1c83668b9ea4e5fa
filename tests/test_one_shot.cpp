// kaplo --shot: one shot from the command line, with no window, on X and on
// Wayland (screen copy and the portal); its output, exit codes and files;
// --help, --version and a wrong option. kaplo --shot --count N --every T:
// the timed series from the command line, on X.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "wayland_session.h"

using namespace testing_support;

namespace {

struct Outcome {
  std::string out;
  std::string err;
  int code = -1;
};

// Runs kaplo with the arguments and the environment assignments given.
Outcome Kaplo(const std::string& assignments, const std::string& arguments) {
  char pattern[] = "/tmp/kaplo-err.XXXXXX";
  const int fd = mkstemp(pattern);
  close(fd);
  Outcome run;
  const std::string out = RunCommand("env " + assignments + " " KAPLO_BINARY " " + arguments +
                                     " 2>" + pattern + "; echo \"exit $?\"");
  const size_t exit = out.rfind("exit ");
  run.out = out.substr(0, exit);
  run.code = std::stoi(out.substr(exit + 5));
  for (const std::string& line : ReadLines(pattern)) run.err += line + "\n";
  unlink(pattern);
  return run;
}

// The X root as ImageMagick's import reads it: the reference picture.
std::string RootPicture(const std::string& display, const std::string& folder) {
  const std::string path = folder + "/root.png";
  RunCommand("DISPLAY=" + display + " import -window root " + path);
  return path;
}

// Pixels of two pictures that differ in the top `bits` bits of a channel.
long Differences(const Picture& a, const Picture& b, int bits) {
  if (a.width != b.width || a.height != b.height) return -1;
  const int shift = 8 - bits;
  long different = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Rgb p = a.pixels[i], q = b.pixels[i];
    different += (p.r >> shift) != (q.r >> shift) || (p.g >> shift) != (q.g >> shift) ||
                 (p.b >> shift) != (q.b >> shift);
  }
  return different;
}

std::string DriveC(const TempDriveC& drive) { return "KAPLO_DRIVE_C=" + drive.Path(); }

// What the command line and the window say where no display is named.
const std::string kNoDisplaySaid =
    "kaplo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"
    "Start Kaplo from within a desktop session (its terminal or its menu), or name the display "
    "to use: DISPLAY=:0 for an X server, WAYLAND_DISPLAY=wayland-0 for a Wayland compositor.\n";

// The shot's data is on the disk before it takes its name, so that a power
// cut leaves a whole shot or none: fdatasync comes before the call that names
// it, the link of the unnamed file, or on a folder without unnamed files
// (FUSE) the rename of its hidden name. Seen in the system calls themselves.
TEST(OneShot, TheShotIsPutDownBeforeItIsNamed) {
  Xvfb server(320, 200, 24);
  for (const bool onFuse : {false, true}) {
    SCOPED_TRACE(onFuse ? "a FUSE folder" : "a local folder");
    TempDriveC drive;
    std::unique_ptr<FolderWithoutUnnamedFiles> fuse;
    if (onFuse) {
      fuse = std::make_unique<FolderWithoutUnnamedFiles>(drive.File("source"), drive.File("fuse"));
      ASSERT_TRUE(fuse->Mounted());
    }
    const std::string folder = onFuse ? fuse->Path() : drive.Path();
    const std::string trace = drive.Path() + ".strace";
    const Outcome run =
        Kaplo("DISPLAY=" + server.Name() + " KAPLO_DRIVE_C=" + folder +
                  " strace -f -qq -s 4096 -o " + trace + " -e trace=fdatasync,fsync,linkat,link,renameat2,rename",
              "--shot");
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> calls = ReadLines(trace);
    unlink(trace.c_str());
    const std::string shot = run.out.substr(0, run.out.find('\n'));
    ASSERT_FALSE(shot.empty());
    // The call that gives the shot its name, and the put-down before it.
    int named = -1, putDown = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string& call = calls[i];
      const bool naming = (call.find("linkat(") != std::string::npos ||
                           call.find("link(") != std::string::npos ||
                           call.find("rename") != std::string::npos) &&
                          call.find("\"" + shot + "\"") != std::string::npos &&
                          call.find("= 0") != std::string::npos;
      if (naming && named < 0) named = static_cast<int>(i);
      if (call.find("fdatasync(") != std::string::npos && named < 0) putDown = static_cast<int>(i);
    }
    ASSERT_GE(named, 0) << ::testing::PrintToString(calls);
    EXPECT_GE(putDown, 0) << "no fdatasync before the shot was named: "
                          << ::testing::PrintToString(calls);
    // Named from the unnamed file, or from its hidden name where there is none.
    EXPECT_NE(calls[named].find(onFuse ? "/.kaplo-" : "/proc/self/fd/"), std::string::npos)
        << calls[named];
  }
}

TEST(OneShot, OnXTheFileIsTheScreenAtItsDepthAndItsPathIsPrinted) {
  struct Depth {
    int depth;
    int fileBits;
    int exactBits;  // a 16-bit screen is written as 5-5-5
  };
  for (const Depth& row : {Depth{24, 24, 8}, Depth{16, 16, 5}}) {
    SCOPED_TRACE(row.depth);
    Xvfb server(320, 200, row.depth);
    TempDriveC drive;
    const Outcome run = Kaplo("DISPLAY=" + server.Name() + " " + DriveC(drive), "--shot");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(drive.Files().size(), 1u);
    const std::string shot = drive.File(drive.Files()[0]);
    EXPECT_EQ(run.out, shot + "\n");
    EXPECT_EQ(Le16(ReadBytes(shot), 28), static_cast<uint32_t>(row.fileBits));
    const Picture root = ReadWithImageMagick(RootPicture(server.Name(), drive.Path()));
    unlink((drive.Path() + "/root.png").c_str());
    EXPECT_EQ(Differences(ReadWithImageMagick(shot), root, row.exactBits), 0);
  }
}

TEST(OneShot, AJpegIsWhatCjpegMakesOfTheSamePixels) {
  Xvfb server(320, 200, 24);
  TempDriveC drive;
  const std::string display = "DISPLAY=" + server.Name() + " " + DriveC(drive);
  const Outcome bmp = Kaplo(display, "--shot");
  const Outcome jpeg = Kaplo(display, "--shot --jpeg 90");
  ASSERT_EQ(jpeg.code, 0) << jpeg.err;
  const std::string path = jpeg.out.substr(0, jpeg.out.size() - 1);
  EXPECT_EQ(path.substr(path.size() - 5), ".jpeg");
  const std::string ppm = drive.Path() + "/screen.ppm";
  RunCommand("convert '" + bmp.out.substr(0, bmp.out.size() - 1) + "' " + ppm);
  const std::string cjpeg = RunCommand("cjpeg -quality 90 " + ppm + " | od -An -tx1");
  EXPECT_EQ(RunCommand("od -An -tx1 '" + path + "'"), cjpeg);
}

TEST(OneShot, ATakenNameGetsANumberAndNothingIsReplaced) {
  Xvfb server(320, 200, 24);
  TempDriveC drive;
  // Files named after this second and the next few, as an earlier shot would leave.
  std::vector<std::string> taken;
  for (int ahead = 0; ahead < 5; ++ahead) {
    const std::time_t when = std::time(nullptr) + ahead;
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d_%H%M%S.bmp", std::localtime(&when));
    WriteText(drive.File(name), "earlier");
    taken.push_back(name);
  }
  const Outcome run = Kaplo("DISPLAY=" + server.Name() + " " + DriveC(drive), "--shot");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.substr(run.out.size() - 7), "_2.bmp\n");
  for (const std::string& name : taken) EXPECT_EQ(ReadLines(drive.File(name)).at(0), "earlier");
  EXPECT_EQ(drive.Files().size(), taken.size() + 1);
}

TEST(OneShot, AFolderThatCannotBeWrittenGivesTheMessageAndExitOneAndNoFile) {
  Xvfb server(320, 200, 24);
  TempDriveC drive;
  const Outcome run = Kaplo("DISPLAY=" + server.Name() + " KAPLO_DRIVE_C=" + drive.Path() + "/missing",
                        "--shot --jpeg 75");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  ASSERT_NE(run.err.find('\n'), std::string::npos);
  const std::string first = run.err.substr(0, run.err.find('\n'));
  EXPECT_EQ(first.substr(0, 28), "kaplo: Cannot create file c:");
  EXPECT_EQ(first.substr(first.size() - 6), ".jpeg.");
  EXPECT_NE(run.err.find(drive.Path() + "/missing/"), std::string::npos);  // the detail line
  EXPECT_TRUE(drive.Files().empty());
}

// A small file system mounted for the test, gone with it.
class SmallFolder {
 public:
  // Of `size` ("64k"), read-only where `flags` says MS_RDONLY; Mounted()
  // is false where this machine lets no test mount one.
  SmallFolder(const std::string& path, const std::string& size, unsigned long flags = 0)
      : path_(path) {
    mkdir(path.c_str(), 0777);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", flags, ("size=" + size).c_str()) == 0;
  }
  ~SmallFolder() {
    if (mounted_) umount(path_.c_str());
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Each failure a user can meet with a shot says, under its own fixed
// words and the system's reason, what to do about it: which folder is meant
// and how to choose another, that the disk is full, how to reach a display.
TEST(OneShot, EveryFailureSaysWhatToDo) {
  Xvfb server(320, 200, 24);
  TempDriveC drive;
  const std::string full = drive.File("full"), readOnly = drive.File("read-only");
  // A shot of 320x200 is 188 KiB: more than the full disk holds.
  const SmallFolder fullDisk(full, "64k");
  const SmallFolder refusing(readOnly, "64k", MS_RDONLY);
  if (!fullDisk.Mounted() || !refusing.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  const std::string x = "DISPLAY=" + server.Name() + " ";
  struct Row {
    std::string assignments;
    std::string message;  // the first line, up to the shot's name
    std::string reason;   // how the second line ends
    std::string advice;   // the third line
  };
  const std::string missing = drive.Path() + "/missing";
  const Row rows[] = {
      {x + "KAPLO_DRIVE_C=" + missing, "kaplo: Cannot create file c:\\",
       ": No such file or directory",
       "Kaplo writes into the folder for shots, " + missing +
           " (as KAPLO_DRIVE_C names it), which does not exist: create it, or set the environment "
           "variable KAPLO_DRIVE_C to another folder (for example ~/Pictures) and start Kaplo "
           "again."},
      {"-u KAPLO_DRIVE_C " + x + "HOME=" + missing, "kaplo: Cannot create file c:\\",
       ": No such file or directory",
       "Kaplo writes into the folder for shots, " + missing +
           " (the home folder, as KAPLO_DRIVE_C is not set), which does not exist: create it, or "
           "set the environment variable KAPLO_DRIVE_C to another folder (for example "
           "~/Pictures) and start Kaplo again."},
      {x + "KAPLO_DRIVE_C=" + readOnly, "kaplo: Cannot create file c:\\", ": Read-only file system",
       "Kaplo writes into the folder for shots, " + readOnly +
           " (as KAPLO_DRIVE_C names it), which does not let it write there: to keep the shots in "
           "another folder, set the environment variable KAPLO_DRIVE_C to it (for example "
           "~/Pictures) and start Kaplo again."},
      {x + "KAPLO_DRIVE_C=" + full, "kaplo: Stream write error.", ": No space left on device",
       "The disk that holds the folder for shots, " + full +
           " (as KAPLO_DRIVE_C names it), is full: free some space on it, or set the environment "
           "variable KAPLO_DRIVE_C to a folder on another disk and start Kaplo again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.assignments);
    const Outcome run = Kaplo(row.assignments, "--shot");
    EXPECT_EQ(run.code, 1);
    const std::vector<std::string> said = LinesOf(run.err);
    ASSERT_EQ(said.size(), 3u) << run.err;
    EXPECT_EQ(said[0].substr(0, row.message.size()), row.message);
    EXPECT_EQ(said[1].substr(said[1].size() - std::min(said[1].size(), row.reason.size())),
              row.reason);
    EXPECT_EQ(said[2], row.advice);
  }
  EXPECT_TRUE(NamesIn(full).empty());
}

// No display to reach: the command line and the window say the same, what
// is missing and under it how to reach the desktop's display.
TEST(CommandLine, NoDisplayIsSaidAsTheWindowSaysIt) {
  struct Row {
    std::string assignments;
    std::vector<std::string> said;
  };
  const std::string runtime = "/run/user/" + std::to_string(getuid());
  const Row rows[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY", LinesOf(kNoDisplaySaid)},
      {"-u WAYLAND_DISPLAY DISPLAY=:4711",
       {"kaplo: no display: cannot open DISPLAY \":4711\"",
        "Check that the X server runs and lets this user in (its XAUTHORITY file, or xhost), and "
        "that DISPLAY names it, as echo $DISPLAY in a terminal of the desktop shows."}},
      {"-u DISPLAY WAYLAND_DISPLAY=wayland-stale XDG_RUNTIME_DIR=/tmp",
       {"kaplo: no display: cannot connect to WAYLAND_DISPLAY \"wayland-stale\" "
        "(/tmp/wayland-stale); DISPLAY is not set",
        "Check that the Wayland compositor runs and that WAYLAND_DISPLAY names its socket, as "
        "echo $WAYLAND_DISPLAY in a terminal of the desktop shows."}},
      {"-u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0",
       {"kaplo: no display: WAYLAND_DISPLAY \"wayland-0\" names a socket in XDG_RUNTIME_DIR, "
        "which is not set; DISPLAY is not set",
        "Set XDG_RUNTIME_DIR to the session's runtime folder (" + runtime +
            "), as logging in to the desktop does, or start Kaplo from within the desktop "
            "session."}},
      {"DISPLAY=:4711 WAYLAND_DISPLAY=/nowhere/wayland-9",
       {"kaplo: no display: cannot connect to WAYLAND_DISPLAY \"/nowhere/wayland-9\" "
        "(/nowhere/wayland-9); cannot open DISPLAY \":4711\"",
        "Check that the Wayland compositor runs and that WAYLAND_DISPLAY names its socket, as "
        "echo $WAYLAND_DISPLAY in a terminal of the desktop shows.",
        "Check that the X server runs and lets this user in (its XAUTHORITY file, or xhost), and "
        "that DISPLAY names it, as echo $DISPLAY in a terminal of the desktop shows."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.assignments);
    const Outcome shot = Kaplo(row.assignments, "--shot");
    EXPECT_EQ(shot.code, 1);
    EXPECT_EQ(LinesOf(shot.err), row.said);
    // The window, ended should it open after all.
    const Outcome window =
        Kaplo("-u QT_QPA_PLATFORM " + row.assignments + " timeout -s KILL 20", "");
    EXPECT_EQ(window.code, 1);
    EXPECT_EQ(LinesOf(window.err), row.said);
  }
}

// Whether a process is gone or only its exit status is left.
bool Ended(pid_t pid) {
  const std::vector<std::string> stat = ReadLines("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const size_t state = stat[0].rfind(')');
  return state == std::string::npos || stat[0].compare(state, 3, ") Z") == 0;
}

// The size of a file in `folder` that `pid` has open for writing: its
// unnamed file, or its hidden name where the folder has no unnamed files;
// -1 while it has none open there.
long SizeBeingWritten(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : NamesIn(fds)) {
    char target[4096];
    const ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, length).rfind(folder + "/", 0) != 0) continue;
    struct stat info {};
    if (stat((fds + "/" + fd).c_str(), &info) == 0) return info.st_size;
  }
  return -1;
}

// The names in a folder that are not hidden: the shots.
size_t ShotsIn(const std::string& folder) {
  size_t shots = 0;
  for (const std::string& name : NamesIn(folder)) shots += name[0] != '.';
  return shots;
}

// An 8K shot (a BMP of about 100 MB) stopped by each signal a user, a
// logout or a power cut sends, at the moments that matter, as the process
// shows them rather than after a time: as it starts, while its file is
// being written (part of it on the disk), and once the file is whole. The
// folder holds only whole shots, and, apart from SIGKILL in a folder without
// unnamed files, nothing else.
TEST(OneShot, AShotStoppedWhileItWritesLeavesOnlyWholeShots) {
  Xvfb server(7680, 4320, 24);
  TempDriveC drive;
  FolderWithoutUnnamedFiles fuse(drive.File("source"), drive.File("fuse"));
  ASSERT_TRUE(fuse.Mounted());
  const std::string plain = drive.Path() + "/plain";
  mkdir(plain.c_str(), 0777);
  const long whole = 54 + 7680L * 3 * 4320;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
  enum Moment { kAtStart, kWhileWriting, kOnceWhole };
  const char* const momentNames[] = {"as it starts", "while it writes", "once the file is whole"};
  for (const std::string& folder : {plain, fuse.Path()}) {
    int stoppedWhileWriting = 0;
    for (const int signal : signals) {
      for (const Moment moment : {kAtStart, kWhileWriting, kOnceWhole}) {
        SCOPED_TRACE(folder + ", signal " + std::to_string(signal) + " " + momentNames[moment]);
        const size_t before = ShotsIn(folder);
        const pid_t kaplo = Spawn({KAPLO_BINARY, "--shot"},
                                  {{"DISPLAY", server.Name()}, {"KAPLO_DRIVE_C", folder}},
                                  drive.Path() + "/kaplo.log");
        bool writing = false;
        if (moment == kWhileWriting) {
          for (int i = 0; i < 60000 && !writing && !Ended(kaplo); ++i) {
            const long size = SizeBeingWritten(kaplo, folder);
            writing = size > 0 && size < whole;
            if (!writing) usleep(1000);
          }
        } else if (moment == kOnceWhole) {
          for (int i = 0; i < 600 && ShotsIn(folder) == before; ++i) {
            usleep(100 * 1000);
          }
        }
        kill(kaplo, signal);
        const int code = WaitForExit(kaplo, 60);
        stoppedWhileWriting += writing && code == 128 + signal;
        // A signal after the shot took its name takes nothing away.
        if (moment == kOnceWhole) {
          EXPECT_GT(ShotsIn(folder), before);
        }
        for (const std::string& name : NamesIn(folder)) {
          struct stat info {};
          stat((folder + "/" + name).c_str(), &info);
          if (name[0] == '.' && signal == SIGKILL) {
            unlink((folder + "/" + name).c_str());  // the hidden temporary a kill leaves
            continue;
          }
          EXPECT_EQ(info.st_size, whole) << name;
        }
      }
    }
    // The moments chosen do stop shots in the middle of their writing.
    EXPECT_GT(stoppedWhileWriting, 0) << folder;
  }
}

// What kaplo leaves of its shots' shared memory once it ended, as it ends:
// nothing, also where it was killed while its segment was in use. A segment
// left behind stays until the machine restarts.
TEST(OneShot, NoSharedMemorySegmentOutlivesKaplo) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    bool killedInTheShot;
  };
  const Row rows[] = {
      {"one shot", {"--shot"}, false},
      {"a series", {"--shot", "--count", "3", "--every", "1"}, false},
      {"killed while it holds a segment", {"--shot", "--count", "3", "--every", "1"}, true},
  };
  Xvfb server(1283, 1000, 24);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDriveC drive;
    std::vector<std::string> command = {KAPLO_BINARY};
    command.insert(command.end(), row.arguments.begin(), row.arguments.end());
    const pid_t kaplo =
        Spawn(command, {{"DISPLAY", server.Name()}, {"KAPLO_DRIVE_C", drive.Path()}},
              drive.Path() + "/kaplo.log");
    if (row.killedInTheShot) {
      bool seen = false;
      for (int i = 0; i < 6000 && !seen; ++i) {
        seen = !SharedSegmentsOf(kaplo).empty();
        if (!seen) usleep(5 * 1000);
      }
      EXPECT_TRUE(seen) << "kaplo made no segment";
      kill(kaplo, SIGKILL);
    }
    EXPECT_EQ(WaitForExit(kaplo, 60), row.killedInTheShot ? 128 + SIGKILL : 0);
    const std::vector<int> left = SharedSegmentsOf(kaplo);
    EXPECT_EQ(left.size(), 0u);
    for (const int id : left) shmctl(id, IPC_RMID, nullptr);  // not left on the machine
  }
}

TEST(OneShot, HelpVersionAWrongOptionAndNoDisplay) {
  struct Case {
    std::string arguments;
    int code;
    std::string outStart;
    std::string err;
  };
  const Case cases[] = {
      {"--help", 0, "Usage: kaplo [--shot [--jpeg QUALITY] [--count N --every T]]\n", ""},
      {"--version", 0, "kaplo " KAPLO_VERSION "\n", ""},
      {"--shoot", 2, "", "kaplo: unknown option \"--shoot\" (kaplo --help lists the options)\n"},
      {"--jpeg 90", 2, "", "kaplo: --jpeg goes with --shot\n"},
      {"--shot --jpeg", 2, "", "kaplo: --jpeg needs a quality (1 to 100)\n"},
      {"--shot", 1, "", kNoDisplaySaid},
      // Qualities: a whole number from 1 to 100 and nothing else, in either spelling.
      {"--shot --jpeg 0", 2, "", "kaplo: --jpeg takes a whole number from 1 to 100, not \"0\"\n"},
      {"--shot --jpeg 101", 2, "",
       "kaplo: --jpeg takes a whole number from 1 to 100, not \"101\"\n"},
      {"--shot --jpeg -1", 2, "", "kaplo: --jpeg takes a whole number from 1 to 100, not \"-1\"\n"},
      {"--shot --jpeg abc", 2, "",
       "kaplo: --jpeg takes a whole number from 1 to 100, not \"abc\"\n"},
      {"--shot --jpeg 9O", 2, "", "kaplo: --jpeg takes a whole number from 1 to 100, not \"9O\"\n"},
      {"--shot --jpeg=0", 2, "", "kaplo: --jpeg takes a whole number from 1 to 100, not \"0\"\n"},
      {"--shot --jpeg=90", 1, "", kNoDisplaySaid},
      {"--shot --jpeg 100 --", 1, "", kNoDisplaySaid},
      {"-- --shot", 2, "",
       "kaplo: unexpected argument \"--shot\" (kaplo --help lists the options)\n"},
      // One dash: the window system's options, and nothing else.
      {"-v", 2, "", "kaplo: unknown option \"-v\" (kaplo --help lists the options)\n"},
      {"-V", 2, "", "kaplo: unknown option \"-V\" (kaplo --help lists the options)\n"},
      {"-shot", 2, "", "kaplo: unknown option \"-shot\" (kaplo --help lists the options)\n"},
      {"shot", 2, "", "kaplo: unknown argument \"shot\" (kaplo --help lists the options)\n"},
      {"-platform", 2, "", "kaplo: -platform needs a value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // No display at all: none of these may open a window.
    const Outcome run = Kaplo("-u DISPLAY -u WAYLAND_DISPLAY", c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
    EXPECT_EQ(run.err, c.err);
  }
  const std::string help = Kaplo("", "--help").out;
  for (const char* word : {"--shot", "--jpeg", "--count N --every T", "--help, -h", "KAPLO_CAPTURE",
                           "KAPLO_DRIVE_C", "home", "exit code 130 for Ctrl+C, 143 for SIGTERM"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

// Where the path goes: nowhere when stdout is closed (never into another
// descriptor), and a path that cannot be printed is a failure said on
// stderr, the shot kept. Also for --help and --version.
TEST(OneShot, APathThatCannotBePrintedIsSaidAndTheShotStays) {
  Xvfb server(320, 200, 24);
  TempDriveC drive;
  const std::string run = "env DISPLAY=" + server.Name() + " KAPLO_DRIVE_C=" + drive.Path() +
                          " " KAPLO_BINARY " ";
  // Closed stdout: the X connection must not take descriptor 1, and the path
  // goes nowhere (strace names each written descriptor's file).
  TempFolder own;
  const std::string trace = own.File("closed-stdout.trace");
  EXPECT_EQ(RunCommand("strace -f -y -s 4096 -e trace=write -o '" + trace + "' " + run +
                       "--shot >&- 2>/dev/null; echo \"exit $?\""),
            "exit 0\n");
  ASSERT_EQ(drive.Files().size(), 1u);
  const std::string pathWrites =
      RunCommand("grep -F '\"" + drive.File(drive.Files()[0]) + "\\n\"' '" + trace + "' || true");
  EXPECT_NE(pathWrites.find("write(1</dev/null>"), std::string::npos) << pathWrites;
  EXPECT_EQ(pathWrites.find("socket"), std::string::npos) << pathWrites;
  unlink(trace.c_str());
  struct Case {
    const char* arguments;
    const char* out;  // a shell redirection of stdout
    std::string said;
  };
  const Case cases[] = {
      {"--shot", ">/dev/full", "kaplo: cannot write to standard output: No space left on device"},
      {"--help", ">/dev/full", "kaplo: cannot write to standard output: No space left on device"},
      {"--version", ">/dev/full",
       "kaplo: cannot write to standard output: No space left on device"},
      // A pipe whose reader has gone by the time the path comes.
      {"--shot", "> \"$pipe\"", "kaplo: cannot write to standard output: Broken pipe"},
  };
  const std::string pipe = own.File("closed-pipe");
  RunCommand("rm -f '" + pipe + "'; mkfifo '" + pipe + "'");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " " + c.out);
    const size_t before = drive.Files().size();
    const bool toPipe = std::string(c.out).find("pipe") != std::string::npos;
    // The reader opens the pipe, which lets Kaplo's opening of it return, and goes.
    const std::string said = RunCommand("pipe='" + pipe + "'; " +
                                        (toPipe ? "(exec 3<\"$pipe\") & " : "") + run +
                                        c.arguments + " 2>&1 " + c.out + "; echo \"exit $?\"");
    EXPECT_EQ(said, c.said + "\nexit 1\n");
    EXPECT_EQ(drive.Files().size(), before + (std::string(c.arguments) == "--shot" ? 1 : 0));
  }
  unlink(pipe.c_str());
}

// A Wayland socket that cannot be reached is named; -display names the
// screen that is shot as well as the one the window is on.
TEST(CommandLine, TheDisplayNamedIsTheOneReachedAndShot) {
  const Outcome stale = Kaplo("-u DISPLAY WAYLAND_DISPLAY=wayland-stale XDG_RUNTIME_DIR=/tmp",
                              "--shot");
  EXPECT_EQ(stale.code, 1);
  EXPECT_EQ(stale.err.substr(0, stale.err.find('\n') + 1),
            "kaplo: no display: cannot connect to WAYLAND_DISPLAY \"wayland-stale\" "
            "(/tmp/wayland-stale); DISPLAY is not set\n");

  Xvfb named(640, 480, 24), other(320, 200, 24);
  TempDriveC drive;
  TempFolder own;
  const pid_t kaplo =
      Spawn({KAPLO_BINARY, "-display", named.Name()},
            {{"DISPLAY", other.Name()}, {"KAPLO_DRIVE_C", drive.Path()}, {"WAYLAND_DISPLAY", ""}},
            own.File("kaplo.log"));
  const std::string xdotool = "DISPLAY=" + named.Name() + " xdotool ";
  std::string window =
      RunCommand(xdotool + "search --sync --classname '^org.kaplo.Kaplo$' | head -1");
  window.erase(window.find_last_not_of('\n') + 1);
  RunCommand(xdotool + "windowfocus --sync " + window + " key --clearmodifiers alt+g");
  const auto files = WaitForFiles(drive, 1, 10);
  ASSERT_EQ(files.size(), 1u);
  const Picture shot = ReadWithImageMagick(drive.File(files[0]));
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 480);
  EndProcess(kaplo);
}

// The window system's own options reach it: Qt's offscreen platform opens the
// window even where there is no display at all.
TEST(CommandLine, TheWindowSystemsOwnOptionsReachIt) {
  TempDriveC drive;
  TempFolder own;
  const std::string log = own.File("kaplo.log");
  const std::map<std::string, std::string> noDisplay = {{"KAPLO_DRIVE_C", drive.Path()},
                                                        {"WAYLAND_DISPLAY", ""}};
  // Without a display the window cannot open: the program ends at once...
  const pid_t without = Spawn({KAPLO_BINARY}, noDisplay, log);
  EXPECT_EQ(WaitForExit(without, 30), 1);
  // ...and with the window system told to draw off the screen, it runs.
  const pid_t kaplo = Spawn({KAPLO_BINARY, "-platform", "offscreen"}, noDisplay, log);
  EXPECT_EQ(WaitForExit(kaplo, 1.5), -1);  // running, with its window
  EndProcess(kaplo);
}

// On a wlroots compositor: through screen copy, and through the portal.
TEST(OneShot, OnWaylandTheFileIsThePrimaryOutputEachWay) {
  const TempFolder backgrounds;  // readable by sway's user
  const std::string picture = backgrounds.File("picture.png");
  RunCommand("convert -size 640x480 plasma:fractal -seed 4 -depth 8 PNG24:" + picture +
             " && chmod 644 " + picture);
  SwaySession session({{"640x480", "0 0", picture}, {"320x200", "640 0", "#00ff00"}});
  session.StartPortals();
  for (const std::string way : {"screencopy", "portal"}) {
    SCOPED_TRACE(way);
    TempDriveC drive;
    const std::string out = session.Run("KAPLO_CAPTURE=" + way + " " + DriveC(drive) +
                                        " " KAPLO_BINARY " --shot 2>&1");
    ASSERT_EQ(drive.Files().size(), 1u) << out;
    const std::string shot = drive.File(drive.Files()[0]);
    EXPECT_EQ(out, shot + "\n");
    EXPECT_EQ(Differences(ReadWithImageMagick(shot), ReadWithImageMagick(picture), 8), 0);
  }
}

// The timed series from the command line.

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Each shot of the series is the screen, written as the single shot writes
// it; one every T seconds; each path printed, in order, as it is written.
TEST(CommandLineSeries, OnXEachShotIsTheScreenOnTheBeatAndItsPathIsPrinted) {
  struct Row {
    std::string arguments;
    size_t shots;
    double every;
    std::string extension;
  };
  const Row rows[] = {
      {"--shot --count 4 --every 1", 4, 1, ".bmp"},
      {"--shot --jpeg=90 --count=3 --every=1", 3, 1, ".jpeg"},
      {"--shot --every 2 --count 2", 2, 2, ".bmp"},
  };
  Xvfb server(320, 200, 24);
  TempDriveC reference;
  const std::string root = RootPicture(server.Name(), reference.Path());
  const std::string ppm = reference.Path() + "/root.ppm";
  RunCommand("convert '" + root + "' " + ppm);
  const std::string cjpeg = RunCommand("cjpeg -quality 90 " + ppm + " | od -An -tx1");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    TempDriveC drive;
    const Outcome run = Kaplo("DISPLAY=" + server.Name() + " " + DriveC(drive), row.arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> files = drive.Files();
    ASSERT_EQ(files.size(), row.shots);
    std::string printed;
    for (const std::string& name : files) {
      printed += drive.File(name) + "\n";
      EXPECT_EQ(name.substr(name.size() - row.extension.size()), row.extension);
      if (row.extension == ".bmp") {
        EXPECT_EQ(Differences(ReadWithImageMagick(drive.File(name)), ReadWithImageMagick(root), 8),
                  0)
            << name;
      } else {
        EXPECT_EQ(RunCommand("od -An -tx1 '" + drive.File(name) + "'"), cjpeg) << name;
      }
    }
    EXPECT_EQ(run.out, printed);
    const double mean = Mean(SecondsApart(drive, files));
    EXPECT_GT(mean, 0.8 * row.every);
    EXPECT_LT(mean, 1.25 * row.every);
  }
}

// When a file was begun and when last written (CLOCK_REALTIME, seconds);
// false where the file system keeps no birth time.
bool FileTimes(const std::string& path, double* born, double* written) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
  if ((info.stx_mask & STATX_BTIME) == 0) return false;
  *born = info.stx_btime.tv_sec + info.stx_btime.tv_nsec / 1e9;
  *written = info.stx_mtime.tv_sec + info.stx_mtime.tv_nsec / 1e9;
  return true;
}

// The beat is counted from the series' start, not from the end of each shot:
// on an 8K screen each BMP shot (100 MB, put on the disk) takes a good part
// of the interval, which a beat taken from the end of the last shot would
// add to every later one. So each shot's file is begun on its beat, each
// bounded on its own, not the mean interval.
TEST(CommandLineSeries, EachShotBeginsOnTheBeatCountedFromTheSeriesStart) {
  Xvfb server(7680, 4320, 24);
  TempDriveC drive;
  const int every = 2;
  const Outcome run =
      Kaplo("DISPLAY=" + server.Name() + " " + DriveC(drive), "--shot --count 5 --every 2");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> files = drive.Files();
  ASSERT_EQ(files.size(), 5u);
  std::vector<double> born(files.size()), written(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    if (!FileTimes(drive.File(files[k]), &born[k], &written[k])) {
      GTEST_SKIP() << "this file system keeps no birth time";
    }
  }
  // The first shot makes the shared segment before its file is begun: the
  // later ones, copied alike, are held to the second's beat.
  double took = 0;  // what the shots from the second on took to write
  for (size_t k = 2; k < files.size(); ++k) {
    SCOPED_TRACE("shot " + std::to_string(k + 1));
    took += written[k - 1] - born[k - 1];
    const double beat = every * static_cast<double>(k - 1);
    EXPECT_NEAR(born[k] - born[1], beat, 0.2)
        << "the shots before it took " << took << " s to write";
  }
}

// Whether `pid` has taken SIGTERM in hand (blocks or catches it), as the
// series does before it reaches the screen: from then on a signal is the
// series' to handle.
bool TakesSigtermInHand(pid_t pid) {
  for (const std::string& line : ReadLines("/proc/" + std::to_string(pid) + "/status")) {
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) {
      if ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) return true;
    }
  }
  return false;
}

// Ctrl+C or SIGTERM, in the middle of an 8K shot (a BMP of about 100 MB) or
// in the wait for the next: the shot in progress is written whole and its
// path printed, the series ends there, says after how many of its shots,
// with the exit code a shell gives for the signal (130, 143), and nothing
// else is left in the folder.
TEST(CommandLineSeries, CtrlCOrSigtermEndsItAfterTheShotInProgress) {
  Xvfb server(7680, 4320, 24);
  const long whole = 54 + 7680L * 3 * 4320;
  struct Row {
    int signal;
    int afterMs;      // after the series took the signal in hand
    bool afterAShot;  // counted from the first shot's file instead
  };
  const Row rows[] = {
      {SIGTERM, 0, false},  {SIGINT, 150, false}, {SIGTERM, 300, false},
      {SIGTERM, 300, true}, {SIGINT, 300, true},
  };
  int midShot = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("signal " + std::to_string(row.signal) + " " + std::to_string(row.afterMs) +
                 " ms after " + (row.afterAShot ? "the first shot" : "the series began"));
    TempDriveC drive;
    TempFolder own;
    const std::string out = own.File("kaplo.out");
    const pid_t kaplo = Spawn({KAPLO_BINARY, "--shot", "--count", "50", "--every", "60"},
                              {{"DISPLAY", server.Name()}, {"KAPLO_DRIVE_C", drive.Path()}}, out);
    for (int i = 0; i < 10000 && !TakesSigtermInHand(kaplo); ++i) usleep(1000);
    ASSERT_TRUE(TakesSigtermInHand(kaplo));
    if (row.afterAShot) {
      ASSERT_EQ(WaitForFiles(drive, 1, 30).size(), 1u);
    }
    usleep(row.afterMs * 1000);
    midShot += !row.afterAShot && drive.Files().empty();
    kill(kaplo, row.signal);
    // A second shot, due a minute after the first, would be one too many, however
    // long a busy machine takes over the first.
    EXPECT_EQ(WaitForExit(kaplo, 30), 128 + row.signal);
    EndProcess(kaplo);
    ASSERT_EQ(NamesIn(drive.Path()).size(), 1u) << "one shot, no hidden file";
    const std::string shot = drive.File(drive.Files()[0]);
    struct stat info {};
    stat(shot.c_str(), &info);
    EXPECT_EQ(info.st_size, whole);
    const std::string name = row.signal == SIGINT ? "SIGINT (Ctrl+C)" : "SIGTERM";
    EXPECT_EQ(ReadLines(out),
              (std::vector<std::string>{
                  shot, "kaplo: " + name + " stopped the series after 1 of 50 shots."}));
  }
  // The moments chosen do come in the middle of a shot.
  EXPECT_GT(midShot, 0);
}

// A series that cannot write its shots: from the first (a missing folder),
// or once the disk is full. The reason on stderr, then that the series
// stopped and after how many shots; exit code 1; the paths of the shots
// written on stdout, and nothing else in the folder.
TEST(CommandLineSeries, AFailedShotEndsItWithTheReasonAndHowManyShotsWereTaken) {
  Xvfb server(320, 200, 24);
  TempDriveC drive;
  const std::string small = drive.File("small");
  mkdir(small.c_str(), 0777);
  // 600 KiB: three shots of 188 KiB each, not a fourth.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=600k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{small};
  struct Row {
    std::string folder;
    size_t written;
    std::string message;  // the first line on stderr, up to the shot's name
    std::string stopped;
  };
  const Row rows[] = {
      {drive.Path() + "/missing", 0, "kaplo: Cannot create file c:\\",
       "The series has stopped before its first shot."},
      {small, 3, "kaplo: Stream write error.", "The series has stopped after 3 shots."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    const Outcome run = Kaplo("DISPLAY=" + server.Name() + " KAPLO_DRIVE_C=" + row.folder,
                              "--shot --count 10 --every 1");
    EXPECT_EQ(run.code, 1);
    const std::vector<std::string> written = NamesIn(row.folder);
    ASSERT_EQ(written.size(), row.written) << "no partial file, no hidden one";
    std::string printed;
    for (const std::string& name : written) printed += row.folder + "/" + name + "\n";
    EXPECT_EQ(run.out, printed);
    std::vector<std::string> said;
    for (size_t at = 0; at < run.err.size();) {
      const size_t end = run.err.find('\n', at);
      said.push_back(run.err.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(said.size(), 4u) << run.err;
    EXPECT_EQ(said[0].substr(0, row.message.size()), row.message);
    EXPECT_EQ(said[1].rfind(row.folder + "/", 0), 0u) << "the path and the reason";
    if (row.written > 0) {
      EXPECT_EQ(said[1].substr(said[1].size() - 25), ": No space left on device");
    }
    EXPECT_NE(said[2].find(row.folder + " (as KAPLO_DRIVE_C names it)"), std::string::npos)
        << "what to do: " << said[2];
    EXPECT_EQ(said[3], row.stopped);
  }
  // A path that cannot be printed ends the series too; its shot stays.
  TempDriveC kept;
  EXPECT_EQ(
      RunCommand("env DISPLAY=" + server.Name() + " " + DriveC(kept) +
                 " " KAPLO_BINARY " --shot --count 10 --every 1 2>&1 >/dev/full; echo \"exit $?\""),
      "kaplo: cannot write to standard output: No space left on device\n"
      "The series has stopped after 1 shot.\nexit 1\n");
  EXPECT_EQ(kept.Files().size(), 1u);
}

// N and T are whole numbers from 1, like the quality; each goes with the
// other and with --shot. Anything else is refused with exit code 2, before
// any screen is reached.
TEST(CommandLineSeries, BadNumbersAndMissingPartsAreRefused) {
  struct Case {
    std::string arguments;
    std::string err;
  };
  std::vector<Case> cases = {
      {"--shot --count 3 --every", "kaplo: --every needs a number of seconds"},
      {"--shot --every 1 --count", "kaplo: --count needs a number of shots"},
      {"--shot --count 3", "kaplo: --count goes with --every: N shots, one every T seconds"},
      {"--shot --every=2", "kaplo: --every goes with --count: N shots, one every T seconds"},
      {"--count 3 --every 1", "kaplo: --count goes with --shot"},
      {"--every 1", "kaplo: --every goes with --shot"},
      {"--shot --count 3 --every 1 --jpeg 0",
       "kaplo: --jpeg takes a whole number from 1 to 100, not \"0\""},
  };
  // Each value that is not a whole number from 1 to 2147483647, for either
  // option in either spelling.
  for (const std::string value :
       {"0", "-3", "+3", "2.5", " 3", "3 ", "3x", "0x10", "$A", "2147483648", "99999999999", ""}) {
    for (const std::string option : {"--count", "--every"}) {
      const std::string other = option == "--count" ? " --every 1" : " --count 3";
      const std::string err =
          "kaplo: " + option + " takes a whole number from 1 to 2147483647, not \"" + value + "\"";
      cases.push_back({"--shot " + option + " '" + value + "'" + other, err});
      cases.push_back({"--shot " + option + "='" + value + "'" + other, err});
    }
  }
  // A display that would be shot, were the line taken.
  Xvfb server(64, 48, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDriveC drive;
    const Outcome run = Kaplo("DISPLAY=" + server.Name() + " " + DriveC(drive), c.arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_TRUE(drive.Files().empty());
  }
}

// Screen copy needs Wayland alone: a shot on a wlroots compositor loads its
// own small module and none of D-Bus, PipeWire or PNG, as the dynamic
// loader tells of every library it opens.
TEST(OneShot, OnAWlrootsCompositorTheShotLoadsWaylandAlone) {
  SwaySession session({{"320x200", "0 0", "#ff0000"}});
  TempDriveC drive;
  const std::string out =
      session.Run(DriveC(drive) + " LD_DEBUG=files " KAPLO_BINARY " --shot 2>&1 >/dev/null");
  ASSERT_EQ(drive.Files().size(), 1u) << out;
  EXPECT_NE(out.find("kaplo-screencopy.so"), std::string::npos) << out;
  EXPECT_NE(out.find("libwayland-client"), std::string::npos) << out;
  for (const char* library : {"kaplo-desktop.so", "libsystemd", "libpipewire", "libpng"}) {
    EXPECT_EQ(out.find(library), std::string::npos) << library << " loaded:\n" << out;
  }
  const Picture shot = ReadWithImageMagick(drive.File(drive.Files()[0]));
  ASSERT_EQ(shot.width, 320);
  EXPECT_EQ(shot.pixels[0].r, 255);
  EXPECT_EQ(shot.pixels[0].g, 0);
}

}  // namespace
