/*
 * Helpers the tests share: temporary folders, files and their bytes, child processes, private X
 * servers and control over processor load. Most of the classes tie something outside the test to
 * an object's life, so that leaving the scope removes the folder, ends the process or restores the
 * setting. Processes are started by fork and exec, and a program that can't be executed shows up
 * as exit code 127. Waiting is done by polling with short sleeps, and the callers get a value, a
 * test failure or an exception when it takes too long, depending on the helper.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support {

// The folder's path goes into this process's environment, so programs started afterwards inherit
// it. Two of these alive at once would share the one variable: the later sets it, and the first to
// go removes it. The chmod is needed because mkdtemp makes folders only their owner can enter.
TempDriveC::TempDriveC() {
  char pattern[] = "/tmp/kaplo-drive-c.XXXXXX";
  path_ = mkdtemp(pattern);
  chmod(path_.c_str(), 0777);
  setenv("KAPLO_DRIVE_C", path_.c_str(), 1);
}

TempDriveC::~TempDriveC() {
  unsetenv("KAPLO_DRIVE_C");
  (void)!std::system(("rm -rf '" + path_ + "'").c_str());
}

TempFolder::TempFolder() {
  char pattern[] = "/tmp/kaplo-test-files.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error(std::string("cannot make a folder: ") + std::strerror(errno));
  }
  path_ = pattern;
  chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() { (void)!std::system(("rm -rf '" + path_ + "'").c_str()); }

// Sorted, because readdir gives names in no particular order. A folder that can't be opened gives
// an empty list, the same as an empty one.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempDriveC::Files() const { return NamesIn(path_); }

// Looks every 50 ms, so 2 seconds allow 40 rounds. Running out of time is no failure here: the
// caller gets whatever files there are and must check their number.
std::vector<std::string> WaitForFiles(const TempDriveC& drive, size_t count, double seconds) {
  for (int i = 0; i < seconds * 20 && drive.Files().size() < count; ++i) usleep(50 * 1000);
  usleep(200 * 1000);  // let the last file be written in full
  return drive.Files();
}

// Gaps between modification times in the order of `files`, not sorted by time: times 10, 12.5 and
// 13 give 2.5 and 0.5. Fewer than two files give no gaps.
std::vector<double> SecondsApart(const TempDriveC& drive, const std::vector<std::string>& files) {
  std::vector<double> times, gaps;
  for (const std::string& name : files) {
    struct stat info {};
    stat(drive.File(name).c_str(), &info);
    times.push_back(info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9);
  }
  for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  return gaps;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Little-endian: bytes 34 12 give 0x1234. at() throws when the file is too short, so a cut-off
// header fails the test instead of reading past the end.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// Searches each process's environment as /proc shows it, which is the one it was started with; a
// later setenv in that process does not appear. Unreadable environments read as empty. This
// process is left out, so the caller can end all that is returned.
std::vector<pid_t> TaggedProcesses(const std::string& tag) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
    const std::string environ((std::istreambuf_iterator<char>(in)), {});
    if (environ.find(tag) != std::string::npos) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

pid_t Spawn(const std::vector<std::string>& command,
            const std::map<std::string, std::string>& environment, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(out, 2);
    // No display, and no window-system choice of the test's own, unless given.
    unsetenv("DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    // Set after the two removals, so a DISPLAY or QT_QPA_PLATFORM given by the caller survives.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The child writes straight into a new file, whose path is handed back so that it can be read
// while the program runs. The file is left for the caller to remove.
pid_t LaunchKeepingStderr(const std::string& program, const std::vector<std::string>& unset,
                          const std::map<std::string, std::string>& set, std::string* stderrPath) {
  char pattern[] = "/tmp/kaplo-stderr.XXXXXX";
  const int errors = mkstemp(pattern);
  if (errors < 0) {
    throw std::runtime_error(std::string("cannot make a file for stderr: ") + std::strerror(errno));
  }
  *stderrPath = pattern;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errors, 2);
    for (const std::string& name : unset) unsetenv(name.c_str());
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errors);
  return pid;
}

// Allows 40 rounds of 50 ms, 2 seconds, for a polite end before SIGKILL. The first check matters
// because kill() takes 0 and negative numbers as whole groups of processes. The loop also returns
// when the process no longer exists, for instance because it was already waited for.
void EndProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) != 0) return;
    usleep(50 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An exit with 3 gives 3, and a death by signal 11 gives 139. Success also reaps the process, so
// its code can be had only once: a second call would wait the full time and give -1.
int WaitForExit(pid_t pid, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(50 * 1000);
  }
  return -1;
}

std::vector<int> SharedSegmentsOf(pid_t creator) {
  std::ifstream list("/proc/sysvipc/shm");
  std::string line;
  std::getline(list, line);  // the heading: key shmid perms size cpid lpid nattch ...
  std::vector<int> made;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    long key = 0, perms = 0, size = 0, maker = 0;
    int id = 0;
    // The fields before the creator's pid are read only to step past them.
    if (fields >> key >> id >> perms >> size >> maker && maker == creator) made.push_back(id);
  }
  return made;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A busy machine may refuse a new process for a moment; it is asked again
  // a few times before the test gives up.
  for (int again = 0; pipe == nullptr && again < 10; ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipe = popen(command.c_str(), "r");
  }
  if (pipe == nullptr) {
    throw std::runtime_error("cannot run " + command + ": " + std::strerror(errno));
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose gives the raw wait status, so exit code 1 is reported as 256. Any non-zero status fails
  // the running test, which is why commands that may fail end in "|| true". The output is returned
  // either way.
  const int status = pclose(pipe);
  if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
  return out;
}

// The whole text must be one number: "12\n" gives 12, while "12 pixels" or an error message fails
// the test and gives -1. logic_error covers both of stod's exceptions, for no number and for one
// out of range.
double ComparedCount(const std::string& printed) {
  try {
    size_t used = 0;
    const double count = std::stod(printed, &used);
    if (printed.find_first_not_of(" \n", used) == std::string::npos) return count;
  } catch (const std::logic_error&) {
  }
  ADD_FAILURE() << "compare printed no count of pixels: \"" << printed << "\"";
  return -1;
}

Xvfb::Xvfb(int width, int height, int depth, bool sharedMemory,
           const std::vector<std::string>& options) {
  // Xvfb picks a free display number itself and writes it to the pipe.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    if (!std::getenv("KAPLO_TEST_XVFB_LOG")) (void)!freopen("/dev/null", "w", stderr);
    std::vector<const char*> args = {"Xvfb",         "-displayfd", fd.c_str(),  "-screen", "0",
                                     screen.c_str(), "-noreset",   "-nolisten", "tcp"};
    // Without MIT-SHM the server cannot share memory with us, as a remote one can't.
    if (!sharedMemory) args.insert(args.end(), {"-extension", "MIT-SHM"});
    for (const std::string& option : options) args.push_back(option.c_str());
    args.push_back(nullptr);
    execvp("Xvfb", const_cast<char* const*>(args.data()));
    _exit(127);
  }
  // Without closing this copy of the write end, the read below would never see end of file if Xvfb
  // died before printing its number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Ends the server abruptly, with no chance to close its connections in order. Resetting pid_ keeps
// the destructor from signalling a pid that may by then belong to another process.
void Xvfb::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Picture ReadWithImageMagick(const std::string& path) {
  Picture picture;
  const std::string size = RunCommand("identify -format '%w %h' '" + path + "'");
  if (std::sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) != 2) return picture;
  const std::string raw = RunCommand("convert '" + path + "' -depth 8 rgb:-");
  // Three bytes make a pixel, and an incomplete one at the end is dropped: 7 bytes give 2 pixels.
  for (size_t i = 0; i + 2 < raw.size(); i += 3) {
    picture.pixels.push_back(Rgb{static_cast<uint8_t>(raw[i]), static_cast<uint8_t>(raw[i + 1]),
                                 static_cast<uint8_t>(raw[i + 2])});
  }
  return picture;
}

FolderWithoutUnnamedFiles::FolderWithoutUnnamedFiles(const std::string& source,
                                                     const std::string& path)
    : path_(path) {
  mkdir(source.c_str(), 0777);
  mkdir(path.c_str(), 0777);
  pid_ = Spawn({"bindfs", "-f", source, path}, {}, path + ".bindfs.log");
  for (int i = 0; i < 200 && !Mounted(); ++i) usleep(50 * 1000);
}

// Unmounts first, so that bindfs can end by itself; EndProcess then reaps it or forces it.
FolderWithoutUnnamedFiles::~FolderWithoutUnnamedFiles() {
  RunCommand("fusermount -u '" + path_ + "' || true");
  EndProcess(pid_);
}

// grep -c prints 0 and exits with 1 when nothing matches, hence the "|| true".
bool FolderWithoutUnnamedFiles::Mounted() const {
  return RunCommand("grep -c ' " + path_ + " fuse' /proc/mounts || true") == "1\n";
}

// The deadline is looked at only between calls, and one call may itself take up to 30 s, so the
// wait can exceed `seconds`. `run` decides in which session the question is asked.
void WaitForPortal(const std::function<std::string(const std::string&)>& run, double seconds,
                   const std::string& log) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string answer =
        run("gdbus call --session --timeout 30 --dest org.freedesktop.portal.Desktop --object-path "
            "/org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get "
            "org.freedesktop.portal.Screenshot version >/dev/null 2>&1 && echo answered || true");
    if (answer == "answered\n") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  throw std::runtime_error("the desktop portal did not answer within " +
                           std::to_string(static_cast<int>(seconds)) + " s (see " + log + ")");
}

// Narrows the calling thread to the first two cores it may use, and what it starts afterwards
// inherits that: allowed cores 4, 6 and 7 leave 4 and 6. With a single allowed core it keeps that
// one. The full list is kept for the destructor.
OnTwoCores::OnTwoCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &cores)) continue;
    had_.push_back(cpu);
    if (CPU_COUNT(&two) < 2) CPU_SET(cpu, &two);
  }
  sched_setaffinity(0, sizeof two, &two);
}

OnTwoCores::~OnTwoCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  for (int cpu : had_) CPU_SET(cpu, &cores);
  sched_setaffinity(0, sizeof cores, &cores);
}

BusyLoops::BusyLoops(int count) {
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // volatile keeps the compiler from removing the empty loop. The child never leaves it, so it
      // never goes on to fork children of its own.
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }
    if (pid > 0) pids_.push_back(pid);
  }
}

// All are killed before the first wait, so none keeps a core busy while another is being reaped.
BusyLoops::~BusyLoops() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace testing_support
