// Output files: the DOS name "c:\NAME" lives as NAME in the drive C folder
// (KAPLO_DRIVE_C, else the user's home directory). A file is created anew or
// truncated, never appended to, and is closed on every path.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The folder that stands for the root of drive C.
std::string DriveCFolder();

// The Linux path of a DOS name on drive C; empty when the name is on another drive.
std::string MapDosPath(const std::string& dosName);

// An exclusively created file, open for writing.
class TFileStream {
 public:
  // Creates or truncates the file. Raises EFCreateError ("Cannot create file
  // %s", the name as handed in) when it cannot be opened for writing or when
  // another process holds it open; the file is then left as it was.
  explicit TFileStream(const std::string& fileName);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Writes all bytes; a failed or short write raises EWriteError.
  void WriteBuffer(const void* data, size_t count);

 private:
  int fd_ = -1;
};

}  // namespace platform
