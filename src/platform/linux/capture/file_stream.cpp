#include "platform/file_stream.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/capture/session_environment.h"

namespace platform {

struct TFileStream::OpenFile {
  OwnedFd fd;
};

void TFileStream::FileCloser::operator()(OpenFile* file) const { delete file; }

namespace {

// What the user can do about the system's error `error`.
FileFault FaultOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileFault::kFolderMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileFault::kFolderRefused;
    case ENOSPC:
    case EDQUOT:
      return FileFault::kDiskFull;
    default:
      return FileFault::kOther;
  }
}

// The system's reason for `error`, and what to do about it on a line below.
std::string ReasonOf(int error) { return ReasonWithAdvice(std::strerror(error), FaultOf(error)); }

std::string Reason(const std::string& path, int error) { return path + ": " + ReasonOf(error); }

std::string Absolute(const std::string& folder) {
  if (!folder.empty() && folder.front() == '/') return folder;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return folder;
  return std::string(here) + "/" + folder;
}

}  // namespace

const char kDriveCFolderUnsetWords[] = "the home folder, as KAPLO_DRIVE_C is not set";
const char kSuggestedShotFolder[] = "~/Pictures";

bool DriveCFolderIsNamed() { return !EnvironmentText("KAPLO_DRIVE_C").empty(); }

std::string DriveCFolder() {
  if (const std::string drive = EnvironmentText("KAPLO_DRIVE_C"); !drive.empty()) {
    return Absolute(drive);
  }
  if (const std::string home = EnvironmentText("HOME"); !home.empty()) return Absolute(home);
  if (const passwd* user = getpwuid(getuid()); user != nullptr) return user->pw_dir;
  return "/";
}

std::string MapDosPath(const std::string& dosName) {
  std::string rest;
  if (!NameOnDriveC(dosName, &rest)) return "";
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  std::string folder = DriveCFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + rest;
}

namespace {

// The hidden temporary file being written where the folder's file system
// has no unnamed files, for the signal handler to remove; empty when none.
char pendingTemporary[4096];
struct sigaction previousActions[3];
constexpr int kEndingSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Ctrl+C, a kill, a closed terminal: the half-written file goes first.
void RemovePendingAndEnd(int signal) {
  if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
  for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  raise(signal);
}

void WatchEndingSignals(const std::string& temporary) {
  std::snprintf(pendingTemporary, sizeof pendingTemporary, "%s", temporary.c_str());
  struct sigaction action {};
  action.sa_handler = RemovePendingAndEnd;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &action, &previousActions[i]);
}

void StopWatchingEndingSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  pendingTemporary[0] = '\0';
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool TFileStream::CreateUnnamed(const std::string& folder, std::string* reason) {
  // An unnamed file: nothing but a whole shot ever has a name, and after a
  // kill there is nothing left at all.
  OwnedFd fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.valid()) {
    file_.reset(new OpenFile{std::move(fd)});
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *reason = ReasonOf(errno);
    return false;
  }
  // A file system without unnamed files (vfat, some network ones): a hidden
  // name, removed on every failure and on Ctrl+C, a kill or a hang-up.
  std::string temporary = folder + ".kaplo-XXXXXX";
  fd.reset(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) {
    *reason = ReasonOf(errno);
    return false;
  }
  fchmod(fd.get(), NewFileMode());
  file_.reset(new OpenFile{std::move(fd)});
  temporary_ = temporary;
  WatchEndingSignals(temporary_);
  return true;
}

bool TFileStream::PutDown(std::string* reason) {
  // On the disk before it has a name: a power cut leaves a whole shot or none.
  if (fdatasync(file_->fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
    *reason = ReasonOf(errno);
    return false;
  }
  return true;
}

bool TFileStream::Claim(const std::string& path, bool* taken, std::string* reason) {
  int result = 0;
  if (temporary_.empty()) {
    // The unnamed file takes the name only if nothing has it.
    const std::string self = "/proc/self/fd/" + std::to_string(file_->fd.get());
    result = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    result = renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // No rename without replacing here: a second name, then the first goes.
      result = link(temporary_.c_str(), path.c_str());
      if (result == 0) unlink(temporary_.c_str());
    }
    if (result == 0) {
      temporary_.clear();
      StopWatchingEndingSignals();
    }
  }
  if (result == 0) return true;
  *taken = errno == EEXIST;
  *reason = ReasonOf(errno);
  return false;
}

TFileStream::~TFileStream() {
  if (!named_) Discard();
}

void TFileStream::Discard() {
  if (!file_) return;
  file_.reset();
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
    StopWatchingEndingSignals();
  }
}

bool TFileStream::NameTaken(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

void TFileStream::WriteBuffer(const void* data, size_t count) {
  if (!file_) throw EWriteError(Reason(PathItWouldTake(), EBADF));
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = write(file_->fd.get(), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing and says nothing is a full device.
      const int error = written < 0 ? errno : ENOSPC;
      Discard();
      throw EWriteError(Reason(PathItWouldTake(), error));
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace platform
