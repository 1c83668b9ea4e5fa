// Output files on Windows: "c:\" is the real drive C, or the folder
// KAPLO_DRIVE_C names; paths go through the wide-character calls, so that a
// folder named in any language works.
#include "platform/file_stream.h"

#include <exception>

#include "platform/errors.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

std::string Reason(const std::string& path, DWORD error) {
  return path + ": " + SystemErrorText(error);
}

std::string EnvironmentText(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return Utf8(value);
}

std::string Absolute(const std::string& folder) {
  const std::wstring wide = Wide(folder);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return folder;
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  return Utf8(full);
}

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

std::string DriveCFolder() {
  const std::string drive = EnvironmentText(L"KAPLO_DRIVE_C");
  return drive.empty() ? "C:\\" : Absolute(drive);
}

std::string MapDosPath(const std::string& dosName) {
  std::string rest;
  if (!NameOnDriveC(dosName, &rest)) return "";
  std::string folder = DriveCFolder();
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder + rest;
}

bool TFileStream::CreateNew(const std::string& path, intptr_t* file, bool* taken,
                            std::string* reason) {
  // CREATE_NEW: the name is ours only if no file or other program has it;
  // no sharing, so nobody reads a half-written shot.
  const HANDLE created = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created != INVALID_HANDLE_VALUE) {
    *file = reinterpret_cast<intptr_t>(created);
    return true;
  }
  const DWORD error = GetLastError();
  *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  *reason = Reason(path, error);
  return false;
}

namespace {
std::string lastWrittenPath;
}  // namespace

const std::string& LastWrittenPath() { return lastWrittenPath; }

TFileStream::~TFileStream() {
  if (std::uncaught_exceptions() > exceptionsAtStart_) Discard();
  if (file_ != -1) {
    // A file whose last bytes cannot be put down is not a shot either.
    if (!CloseHandle(AsHandle(file_))) {
      DeleteFileW(Wide(path_).c_str());
      return;
    }
    lastWrittenPath = path_;
  }
}

void TFileStream::Discard() {
  if (file_ == -1) return;
  CloseHandle(AsHandle(file_));
  file_ = -1;
  DeleteFileW(Wide(path_).c_str());
}

void TFileStream::WriteBuffer(const void* data, size_t count) {
  if (file_ == -1) throw EWriteError(Reason(path_, ERROR_INVALID_HANDLE));
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const DWORD piece = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD written = 0;
    const BOOL wrote = WriteFile(AsHandle(file_), bytes, piece, &written, nullptr);
    if (!wrote || written == 0) {
      // A write that takes nothing and says nothing is a full disk.
      const DWORD error = wrote ? ERROR_DISK_FULL : GetLastError();
      Discard();
      throw EWriteError(Reason(path_, error));
    }
    bytes += written;
    count -= written;
  }
}

}  // namespace platform
