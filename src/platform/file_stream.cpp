#include "platform/file_stream.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/errors.h"

namespace platform {

std::string DriveCFolder() {
  if (const char* drive = std::getenv("KAPLO_DRIVE_C"); drive != nullptr && *drive != '\0') {
    return drive;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr) return user->pw_dir;
  return "/";
}

std::string MapDosPath(const std::string& dosName) {
  if (dosName.size() < 3 || std::tolower(static_cast<unsigned char>(dosName[0])) != 'c' ||
      dosName[1] != ':' || dosName[2] != '\\') {
    return "";
  }
  std::string rest = dosName.substr(3);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  std::string folder = DriveCFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + rest;
}

namespace {

// A write lease can only be had while no other process has the file open, so
// it tells whether someone holds the file. If the lease is broken by another
// opener while we hold it the kernel signals SIGIO, whose default would end
// the program.
bool HeldOpenElsewhere(int fd) {
  static const bool sigioIgnored = [] {
    struct sigaction current {};
    sigaction(SIGIO, nullptr, &current);
    if (current.sa_handler == SIG_DFL) signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)sigioIgnored;
  if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    return false;  // Released by the caller once the file is truncated.
  }
  // EAGAIN: someone has it open. Anything else (a file system without leases,
  // a file owned by another user) gives no answer, and the open goes ahead.
  return errno == EAGAIN;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) {
  const std::string path = MapDosPath(fileName);
  if (path.empty()) throw EFCreateError(fileName);
  // Opened without O_TRUNC: the file must stay untouched until we know no one
  // else holds it.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError(fileName);
  if (HeldOpenElsewhere(fd)) {
    close(fd);
    throw EFCreateError(fileName);
  }
  const bool truncated = ftruncate(fd, 0) == 0;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  if (!truncated) {
    close(fd);
    throw EFCreateError(fileName);
  }
  fd_ = fd;
}

TFileStream::~TFileStream() { close(fd_); }

void TFileStream::WriteBuffer(const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = write(fd_, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EWriteError();
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace platform
