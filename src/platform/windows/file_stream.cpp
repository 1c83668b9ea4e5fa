// Output files on Windows: "c:\" is the real drive C, or the folder
// KAPLO_DRIVE_C names; paths go through the wide-character calls, so that a
// folder named in any language works.
#include "platform/file_stream.h"

#include <utility>

#include "platform/errors.h"
#include "platform/windows/win32.h"

namespace platform {

// The file's handle, closed once: at the latest as it goes.
struct TFileStream::OpenFile {
  explicit OpenFile(HANDLE opened) : handle(opened) {}
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // Closes the file now; false, with the system's error code left, where that fails.
  bool Close() { return CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE)) != 0; }

  HANDLE handle;
};

void TFileStream::FileCloser::operator()(OpenFile* file) const { delete file; }

namespace {

// What the user can do about the system's error `error`.
FileFault FaultOf(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return FileFault::kFolderMissing;
    // Windows 10 and 11 refuse a standard user files in the root of drive
    // C, where shots land unless told otherwise.
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
      return FileFault::kFolderRefused;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFault::kDiskFull;
    default:
      return FileFault::kOther;
  }
}

// The system's reason for `error`, and what to do about it on a line below.
std::string ReasonOf(DWORD error) {
  return ReasonWithAdvice(SystemErrorText(error), FaultOf(error));
}

std::string Reason(const std::string& path, DWORD error) { return path + ": " + ReasonOf(error); }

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

}  // namespace

const char kDriveCFolderUnsetWords[] = "the root of drive C, as KAPLO_DRIVE_C is not set";
const char kSuggestedShotFolder[] = "%USERPROFILE%\\Pictures";

bool DriveCFolderIsNamed() { return !EnvironmentText(L"KAPLO_DRIVE_C").empty(); }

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

bool TFileStream::CreateUnnamed(const std::string& folder, std::string* reason) {
  // A hidden temporary name in the same folder, which the file leaves only
  // once whole; nobody may open it meanwhile.
  static unsigned made = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = folder + "~kaplo-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(++made) + ".tmp";
    const HANDLE created =
        CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
      file_.reset(new OpenFile(created));
      temporary_ = temporary;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *reason = ReasonOf(error);
      return false;
    }
  }
  *reason = SystemErrorText(ERROR_FILE_EXISTS);
  return false;
}

bool TFileStream::PutDown(std::string* reason) {
  // A file whose last bytes cannot be put down is not a shot either; a
  // named file must be closed before it can be moved.
  const BOOL flushed = FlushFileBuffers(file_->handle);
  const DWORD flushError = flushed ? 0 : GetLastError();
  const bool closed = file_->Close();
  const DWORD closeError = closed ? 0 : GetLastError();
  file_.reset();
  if (flushed && closed) return true;
  *reason = ReasonOf(flushed ? closeError : flushError);
  return false;
}

bool TFileStream::Claim(const std::string& path, bool* taken, std::string* reason) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
  if (MoveFileExW(Wide(temporary_).c_str(), Wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    temporary_.clear();
    return true;
  }
  const DWORD error = GetLastError();
  *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  *reason = ReasonOf(error);
  return false;
}

TFileStream::~TFileStream() {
  if (!named_) Discard();
}

void TFileStream::Discard() {
  file_.reset();
  if (!temporary_.empty()) DeleteFileW(Wide(temporary_).c_str());
  temporary_.clear();
}

bool TFileStream::NameTaken(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TFileStream::WriteBuffer(const void* data, size_t count) {
  if (!file_) throw EWriteError(Reason(PathItWouldTake(), ERROR_INVALID_HANDLE));
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const DWORD piece = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD written = 0;
    const BOOL wrote = WriteFile(file_->handle, bytes, piece, &written, nullptr);
    if (!wrote || written == 0) {
      // A write that takes nothing and says nothing is a full disk.
      const DWORD error = wrote ? ERROR_DISK_FULL : GetLastError();
      Discard();
      throw EWriteError(Reason(PathItWouldTake(), error));
    }
    bytes += written;
    count -= written;
  }
}

}  // namespace platform
