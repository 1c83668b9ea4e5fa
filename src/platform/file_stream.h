// Output files: the DOS name "c:\NAME" lives as NAME in the drive C folder
// (KAPLO_DRIVE_C; else on Linux the user's home directory, on Windows the
// real drive C). A file is written where no other program sees it under a
// name (on Linux an unnamed file in the folder, else a hidden temporary one)
// and takes its name only once whole, never replacing an earlier file; a
// file whose writing fails, or that is never finished, is removed. So only
// whole files ever appear under a shot's name, even when Kaplo is killed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The folder that stands for the root of drive C, as an absolute path.
std::string DriveCFolder();
// Whether KAPLO_DRIVE_C names it (else it is the system's own choice).
bool DriveCFolderIsNamed();

// The system's path of a DOS name on drive C; empty when the name is on another drive.
std::string MapDosPath(const std::string& dosName);

// The part of a DOS name after "c:\" (either case); false for a name on
// another drive.
bool NameOnDriveC(const std::string& dosName, std::string* rest);

// What went wrong with a file, as far as the user can do something about it.
enum class FileFault {
  kOther,          // nothing the user can choose: the system's reason alone
  kFolderMissing,  // the folder for shots does not exist
  kFolderRefused,  // it lets nobody (or not this user) write in it
  kDiskFull,       // the disk that holds it has no room left
};

// Each system's words for the folder for shots where KAPLO_DRIVE_C is
// unset ("the home folder"), and a folder to suggest in its place.
extern const char kDriveCFolderUnsetWords[];
extern const char kSuggestedShotFolder[];

// The line under the system's reason that says which folder is meant and
// what the user can do about it; empty for kOther.
std::string FileFaultAdvice(FileFault fault);

// The system's reason for `fault`, with the advice on a line of its own.
std::string ReasonWithAdvice(const std::string& reason, FileFault fault);

// "c:\NAME.EXT" with a number: "c:\NAME_2.EXT" for 2.
std::string NumberedName(const std::string& dosName, int number);

// The path of the last file this process wrote in full; empty before the first.
const std::string& LastWrittenPath();

// A new file, open for writing, that takes its name when finished.
class TFileStream {
 public:
  // Creates the file, still without a name, in the folder of `fileName`.
  // Raises EFCreateError ("Cannot create file %s", the name as handed in,
  // with the real path and the reason as its detail).
  explicit TFileStream(const std::string& fileName);
  // Removes the file unless Finish gave it its name.
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // The DOS name the file was created under, and its system path.
  const std::string& FileName() const { return fileName_; }
  const std::string& Path() const { return path_; }

  // Writes all bytes; a failed or short write removes the file and raises
  // EWriteError.
  void WriteBuffer(const void* data, size_t count);
  // The file is whole: it is put down and takes the name handed in or,
  // where that is taken (a shot of the same second, another program's
  // file), the first free numbered name; the name is claimed atomically, so
  // two programs never share one. Raises EWriteError when the file cannot be
  // put down, EFCreateError when it cannot be named; the file is then gone.
  void Finish();

 private:
  // Opens a file without a name, or with a hidden temporary one, in
  // `folder`; false with the system's reason when it cannot.
  bool CreateUnnamed(const std::string& folder, std::string* reason);
  // Puts the written file down (to the disk, and closed where a name needs it).
  bool PutDown(std::string* reason);
  // Gives the file the name `path` if nothing has it yet. Otherwise false,
  // with *taken when the name is in use, else with the system's reason.
  bool Claim(const std::string& path, bool* taken, std::string* reason);
  void Discard();
  // Whether something has the name `path` now.
  static bool NameTaken(const std::string& path);
  // The path the file would take now, for a message about a failed write.
  std::string PathItWouldTake() const;

  // The open file as the system holds it, closed by its owner: each
  // platform's own (a descriptor, a handle). Null: none.
  struct OpenFile;
  struct FileCloser {
    void operator()(OpenFile* file) const;
  };
  std::unique_ptr<OpenFile, FileCloser> file_;
  std::string temporary_;  // its hidden temporary name; empty: it has none
  bool named_ = false;
  std::string fileName_;
  std::string path_;
};

}  // namespace platform
