/*
 * Maps DOS names to Linux paths and writes new files so that a half-written one does not stay
 * behind. Names on drive C land below a folder taken from the environment or the user database.
 * CreateNew opens a path exclusively and WriteBuffer fills it. A failed write, or an exception
 * unwinding the stream, deletes the file; otherwise destruction closes it and records its path for
 * LastWrittenPath.
 */
#include "platform/file_stream.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/errors.h"

namespace platform {

namespace {

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

std::string Absolute(const std::string& folder) {
  if (!folder.empty() && folder.front() == '/') return folder;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return folder;
  return std::string(here) + "/" + folder;
}

}  // namespace

std::string DriveCFolder() {
  if (const char* drive = std::getenv("KAPLO_DRIVE_C"); drive != nullptr && *drive != '\0') {
    return Absolute(drive);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return Absolute(home);
  }
  if (const passwd* user = getpwuid(getuid()); user != nullptr) return user->pw_dir;
  return "/";
}

// Empty when the name is not on drive C. With the folder /home/u, a rest of a\b.txt gives
// /home/u/a/b.txt.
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

bool TFileStream::CreateNew(const std::string& path, intptr_t* file, bool* taken,
                            std::string* reason) {
  // O_EXCL: the name is ours only if no file, link or other program has it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *file = fd;
    return true;
  }
  *taken = errno == EEXIST;
  *reason = Reason(path, errno);
  return false;
}

namespace {
std::string lastWrittenPath;
}  // namespace

const std::string& LastWrittenPath() { return lastWrittenPath; }

TFileStream::~TFileStream() {
  // Comparing counts, not testing for any exception, keeps the file of a stream used during
  // another exception's cleanup. Discard sets file_ to -1, so the path is not recorded.
  if (std::uncaught_exceptions() > exceptionsAtStart_) Discard();
  if (file_ >= 0) {
    close(static_cast<int>(file_));
    lastWrittenPath = path_;
  }
}

void TFileStream::Discard() {
  if (file_ < 0) return;
  close(static_cast<int>(file_));
  file_ = -1;
  unlink(path_.c_str());
}

void TFileStream::WriteBuffer(const void* data, size_t count) {
  if (file_ < 0) throw EWriteError(Reason(path_, EBADF));
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = write(static_cast<int>(file_), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing and says nothing is a full device.
      const int error = written < 0 ? errno : ENOSPC;
      // The error was saved first because close and unlink can change errno.
      Discard();
      throw EWriteError(Reason(path_, error));
    }
    // A write may be partial: 3000 of 8192 bytes taken leaves 5192 for the next round.
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace platform
