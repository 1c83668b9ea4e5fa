// Output files: the DOS name "c:\NAME" lives as NAME in the drive C folder
// (KAPLO_DRIVE_C; else on Linux the user's home directory, on Windows the
// real drive C). A file is always created
// new, so that a shot never replaces an earlier one, and a file whose writing
// fails is removed, so that no half-written file is ever left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The folder that stands for the root of drive C, as an absolute path.
std::string DriveCFolder();

// The system's path of a DOS name on drive C; empty when the name is on another drive.
std::string MapDosPath(const std::string& dosName);

// The part of a DOS name after "c:\" (either case); false for a name on
// another drive.
bool NameOnDriveC(const std::string& dosName, std::string* rest);

// "c:\NAME.EXT" with a number: "c:\NAME_2.EXT" for 2.
std::string NumberedName(const std::string& dosName, int number);

// The path of the last file this process wrote in full; empty before the first.
const std::string& LastWrittenPath();

// A newly created file, open for writing.
class TFileStream {
 public:
  // Creates the file under the name handed in or, where that is taken (a shot
  // of the same second, another program's file), under the first free
  // numbered name; the name is claimed atomically, so two programs never
  // share one. Raises EFCreateError ("Cannot create file %s", the name as
  // handed in, with the real path and the reason as its detail).
  explicit TFileStream(const std::string& fileName);
  // Removes the file when an exception leaves the writer that made the stream.
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // The DOS name the file was created under, and its system path.
  const std::string& FileName() const { return fileName_; }
  const std::string& Path() const { return path_; }

  // Writes all bytes; a failed or short write removes the file and raises
  // EWriteError.
  void WriteBuffer(const void* data, size_t count);

 private:
  // Creates the file at `path` only if nothing has that name yet. Otherwise
  // false, with *taken when the name is in use, else with the system's reason.
  static bool CreateNew(const std::string& path, intptr_t* file, bool* taken,
                        std::string* reason);
  void Discard();

  intptr_t file_ = -1;  // the system's handle of the open file; -1: none
  std::string fileName_;
  std::string path_;
  int exceptionsAtStart_ = 0;
};

}  // namespace platform
