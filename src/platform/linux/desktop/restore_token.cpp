/*
 * Keeps the screen cast's restore token in a file and saves the desktop's own record of it.
 * ReadRestoreToken and KeepRestoreToken both check the text with LooksLikeToken, so a damaged file
 * reads as no token. RememberedConsent looks the record up when constructed and holds the reply,
 * from which PutBack can write it again; it must therefore be constructed before a session uses
 * the token.
 */
#include "platform/linux/desktop/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/capture/session_environment.h"

namespace platform {

namespace {

constexpr const char* kStoreName = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kStorePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr const char* kCastTable = "screencast";
constexpr const char* kNotFound = "org.freedesktop.portal.Error.NotFound";
// The store is started by the bus on its first call, which a busy machine delays.
constexpr uint64_t kStoreTimeUs = 10'000'000;

// Creates each level in turn: for "/home/u/.local" it tries "/home", "/home/u" and then the whole
// path. The search starts at 1 to pass over the root, and a level that already exists is no
// failure.
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

bool LooksLikeToken(const std::string& token) {
  if (token.empty() || token.size() > 256) return false;
  for (const char c : token) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (!fits) return false;
  }
  return true;
}

std::string RestoreTokenPath() {
  const std::string state = EnvironmentText("XDG_STATE_HOME");
  // A relative value is ignored and HOME is tried instead; an empty result tells the callers there
  // is nowhere to keep a token.
  if (!state.empty() && state[0] == '/') return state + "/kaplo/screencast-restore-token";
  const std::string home = EnvironmentText("HOME");
  if (home.empty() || home[0] != '/') return "";
  return home + "/.local/state/kaplo/screencast-restore-token";
}

std::string ReadRestoreToken() {
  const std::string path = RestoreTokenPath();
  if (path.empty()) return "";
  // A plain file only: never through a link, and never waiting on a pipe
  // or a device put in its place.
  const OwnedFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  // Larger than the 256 characters LooksLikeToken allows, so an overlong token is rejected instead
  // of being cut to one that fits.
  char text[300];
  const ssize_t count = read(fd.get(), text, sizeof text);
  if (count <= 0) return "";
  std::string token(text, static_cast<size_t>(count));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return LooksLikeToken(token) ? token : "";
}

bool KeepRestoreToken(const std::string& token) {
  const std::string path = RestoreTokenPath();
  if (path.empty() || !LooksLikeToken(token)) return false;
  if (!MakeFolders(path.substr(0, path.rfind('/')))) return false;
  // Made in the same folder, so that rename can replace the old file in one step and a reader
  // finds either the old token or the new one.
  std::string temporary = path + ".XXXXXX";
  bool kept = false;
  {
    const OwnedFd fd(mkostemp(temporary.data(), O_CLOEXEC));  // readable by the user alone
    if (!fd.valid()) return false;
    // Flushed to disk before the rename, so that a crash does not leave the final name on an
    // unwritten file. A short write counts as failure, and the old token stays.
    kept = write(fd.get(), token.data(), token.size()) == static_cast<ssize_t>(token.size()) &&
           fsync(fd.get()) == 0;
  }
  if (!kept || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void ForgetRestoreToken() {
  const std::string path = RestoreTokenPath();
  if (!path.empty()) unlink(path.c_str());
}

// Every early return leaves the state at kUntold.
RememberedConsent::RememberedConsent(sd_bus* bus, const std::string& token)
    : bus_(bus), token_(token) {
  if (!LooksLikeToken(token)) return;
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(bus, &made, kStoreName, kStorePath, kStoreName, "Lookup") < 0)
    return;
  const BusMessage call(made);
  if (sd_bus_message_append(call.get(), "ss", kCastTable, token.c_str()) < 0) return;
  BusError error;
  sd_bus_message* answer = nullptr;
  const int r = sd_bus_call(bus, call.get(), kStoreTimeUs, &error.error, &answer);
  entry_.reset(answer);
  if (r >= 0) {
    state_ = Known::kYes;
  } else if (sd_bus_error_has_name(&error.error, kNotFound)) {
    // Only the store's own "not found" means the consent is gone; a timeout or a missing store
    // stays kUntold.
    state_ = Known::kNo;
  }
}

void RememberedConsent::PutBack() const {
  if (state_ != Known::kYes || !entry_) return;
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(bus_, &made, kStoreName, kStorePath, kStoreName, "Set") < 0)
    return;
  const BusMessage call(made);
  // Set(table, create, id, permissions, data): the last two as Lookup gave them.
  if (sd_bus_message_append(call.get(), "sbs", kCastTable, 1, token_.c_str()) < 0 ||
      sd_bus_message_rewind(entry_.get(), 1) < 0 ||
      sd_bus_message_copy(call.get(), entry_.get(), 1) < 0) {
    return;
  }
  BusError error;
  sd_bus_message* answer = nullptr;
  // The outcome is dropped: if the store refuses, the entry is simply not restored.
  sd_bus_call(bus_, call.get(), kStoreTimeUs, &error.error, &answer);
  const BusMessage reply(answer);
}

}  // namespace platform
