// Shared helpers of the tests: a private drive C folder, files as bytes,
// little-endian fields, an Xvfb server of our own, and ImageMagick as an
// independent reader of written pictures.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder set as KAPLO_DRIVE_C for the life of the object.
class TempDriveC {
 public:
  TempDriveC();
  ~TempDriveC();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Files() const;  // sorted names

 private:
  std::string path_;
};

// A fresh folder of the test's own (for its logs and pictures), removed with
// the object: nothing two tests running at once could both write.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Waits until `count` files are in the folder (or the time is up), and a
// moment more for the last to be whole; gives the names.
std::vector<std::string> WaitForFiles(const TempDriveC& drive, size_t count, double seconds);

// Seconds between the files' modification times, in name order.
std::vector<double> SecondsApart(const TempDriveC& drive, const std::vector<std::string>& files);

// Every name in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

std::vector<uint8_t> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

uint32_t Le16(const std::vector<uint8_t>& b, size_t at);
uint32_t Le32(const std::vector<uint8_t>& b, size_t at);

// Every process whose environment carries `tag` (services a bus started are
// reparented away from us, but keep the variable).
std::vector<pid_t> TaggedProcesses(const std::string& tag);
// Starts `command` (found on PATH) without DISPLAY or QT_QPA_PLATFORM, with `environment`
// added, its output appended to `log`; gives its PID.
pid_t Spawn(const std::vector<std::string>& command,
            const std::map<std::string, std::string>& environment, const std::string& log);
// Starts `program` without arguments, with `unset` taken out of its
// environment and then `set` put in, and its stderr kept in a new file of
// its own; gives the PID and fills in that file's path. Raises when the file
// cannot be made.
pid_t LaunchKeepingStderr(const std::string& program, const std::vector<std::string>& unset,
                          const std::map<std::string, std::string>& set, std::string* stderrPath);
// Ends a process by its PID: politely, then surely.
void EndProcess(pid_t pid);
// Waits for a child to end; gives its exit code, 128 + the signal that ended
// it, or -1 when it still runs after `seconds`.
int WaitForExit(pid_t pid, double seconds);
// The lines of a text file.
std::vector<std::string> ReadLines(const std::string& path);
// The ids of the System V shared-memory segments `creator` made that the
// kernel still holds, even after `creator` ended (other processes, Xvfb
// among them, have segments of their own).
std::vector<int> SharedSegmentsOf(pid_t creator);

// Runs a shell command; gives its standard output. Fails the test on error.
std::string RunCommand(const std::string& command);

// The count ImageMagick's `compare -metric AE` printed (large counts come as
// 1.5e+05). Where it printed no count (an image it could not read), fails the
// test with what it printed instead and gives -1.
double ComparedCount(const std::string& printed);

// A folder on a file system without unnamed files (FUSE, as bindfs mounts
// `source` at `path`, made as needed), as a network or removable drive may
// be: a shot there is written under a hidden name first and renamed. bindfs
// runs in the foreground as our child, and is ended by its PID with the object.
class FolderWithoutUnnamedFiles {
 public:
  FolderWithoutUnnamedFiles(const std::string& source, const std::string& path);
  ~FolderWithoutUnnamedFiles();
  FolderWithoutUnnamedFiles(const FolderWithoutUnnamedFiles&) = delete;
  FolderWithoutUnnamedFiles& operator=(const FolderWithoutUnnamedFiles&) = delete;
  bool Mounted() const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

// Waits until the desktop's portal on a session bus answers for its
// Screenshot interface (started through the bus if it is not yet: on a new
// or busy machine its first start may take long). `run` runs a shell command
// in the session. Raises when it has not answered within `seconds`, saying
// where to look (`log`).
void WaitForPortal(const std::function<std::string(const std::string&)>& run, double seconds,
                   const std::string& log);

// Busy loops, one process each, as a parallel build keeps a machine busy;
// ended by their PIDs with the object.
class BusyLoops {
 public:
  explicit BusyLoops(int count);
  ~BusyLoops();
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// This process and all it starts from now on kept on two of its cores, as
// on a two-core machine; the cores it had come back with the object.
class OnTwoCores {
 public:
  OnTwoCores();
  ~OnTwoCores();
  OnTwoCores(const OnTwoCores&) = delete;
  OnTwoCores& operator=(const OnTwoCores&) = delete;

 private:
  std::vector<int> had_;
};

// An Xvfb server on a free display number, with -noreset so that the root
// window keeps what was painted on it between clients.
class Xvfb {
 public:
  // `options` go to the server as they are (for example {"-cc", "4"}).
  Xvfb(int width, int height, int depth, bool sharedMemory = true,
       const std::vector<std::string>& options = {});
  ~Xvfb();
  const std::string& Name() const { return name_; }  // ":N"
  // Ends the server at once, as a crash or a closed session would.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture file as ImageMagick reads it: width, height, and the pixels top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture ReadWithImageMagick(const std::string& path);

}  // namespace testing_support
