// What files on drive C are alike on every system: their DOS names, and
// how a new file claims the first free one.
#include <cctype>

#include "platform/errors.h"
#include "platform/file_stream.h"

namespace platform {

namespace {

// Numbered names stop here; past it the folder is surely not one for shots.
constexpr int kLastNumber = 9999;

// One value for the whole process, set by Finish only once a file has its name, so a failed write
// leaves the earlier path standing.
std::string lastWrittenPath;

}  // namespace

const std::string& LastWrittenPath() { return lastWrittenPath; }

std::string FileFaultAdvice(FileFault fault) {
  const char* const kChooseAnother = "set the environment variable KAPLO_DRIVE_C to";
  const bool named = DriveCFolderIsNamed();
  // The phrase ends in a comma because each sentence below runs straight on from it.
  const std::string folder =
      "the folder for shots, " + DriveCFolder() + " (" +
      (named ? std::string("as KAPLO_DRIVE_C names it") : std::string(kDriveCFolderUnsetWords)) +
      "),";
  const std::string suggested = std::string(" (for example ") + kSuggestedShotFolder + ")";
  switch (fault) {
    case FileFault::kFolderMissing:
      return "Kaplo writes into " + folder + " which does not exist: create it, or " +
             kChooseAnother + " another folder" + suggested + " and start Kaplo again.";
    case FileFault::kFolderRefused:
      return "Kaplo writes into " + folder +
             " which does not let it write there: to keep the shots in another folder, " +
             kChooseAnother + " it" + suggested + " and start Kaplo again.";
    case FileFault::kDiskFull:
      return "The disk that holds " + folder + " is full: free some space on it, or " +
             kChooseAnother + " a folder on another disk and start Kaplo again.";
    case FileFault::kOther:
      break;
  }
  return "";
}

std::string ReasonWithAdvice(const std::string& reason, FileFault fault) {
  const std::string advice = FileFaultAdvice(fault);
  // Without advice the reason goes back alone, with no empty line after it.
  return advice.empty() ? reason : reason + "\n" + advice;
}

bool NameOnDriveC(const std::string& dosName, std::string* rest) {
  // Only the drive letter is matched in either case; a forward slash after the colon is refused.
  if (dosName.size() < 3 || std::tolower(static_cast<unsigned char>(dosName[0])) != 'c' ||
      dosName[1] != ':' || dosName[2] != '\\') {
    return false;
  }
  *rest = dosName.substr(3);
  return true;
}

std::string NumberedName(const std::string& dosName, int number) {
  const size_t folderEnd = dosName.find_last_of('\\');
  // For "c:\shot.jpg" the backslash is at 2 and the dot at 7, so the number goes in before ".jpg".
  // A name without an extension gets it at the end.
  size_t dot = dosName.find_last_of('.');
  if (dot == std::string::npos || (folderEnd != std::string::npos && dot < folderEnd)) {
    dot = dosName.size();
  }
  return dosName.substr(0, dot) + "_" + std::to_string(number) + dosName.substr(dot);
}

// path_ is provisional here: whether the name is taken is not asked until Finish, which may settle
// on a numbered one.
TFileStream::TFileStream(const std::string& fileName) : fileName_(fileName) {
  path_ = MapDosPath(fileName);
  if (path_.empty()) {
    throw EFCreateError(fileName,
                        fileName + ": only drive C stands for a folder (" + DriveCFolder() + ")");
  }
  const size_t slash = path_.find_last_of("/\\");
  // The separator stays in the folder, so a file directly under "/" gives "/" and not an empty
  // string.
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  std::string reason;
  if (!CreateUnnamed(folder, &reason)) {
    throw EFCreateError(fileName, path_ + ": " + reason);
  }
}

// Serves the error text only: it looks without claiming anything, so the answer may be out of date
// at once. When all names are taken it falls back to the path first mapped.
std::string TFileStream::PathItWouldTake() const {
  for (int number = 1; number <= kLastNumber; ++number) {
    const std::string path = MapDosPath(number == 1 ? fileName_ : NumberedName(fileName_, number));
    if (!NameTaken(path)) return path;
  }
  return path_;
}

// The content is put down before any name is claimed, so a name never stands for a partly written
// file. Each failure path discards the file before it throws.
void TFileStream::Finish() {
  std::string reason;
  if (!PutDown(&reason)) {
    const std::string path = PathItWouldTake();
    Discard();
    throw EWriteError(path + ": " + reason);
  }
  const std::string asked = fileName_;
  for (int number = 1; number <= kLastNumber; ++number) {
    // Numbers are always added to the name asked for, and the first is tried bare: shot.jpg, then
    // shot_2.jpg, then shot_3.jpg.
    const std::string name = number == 1 ? asked : NumberedName(asked, number);
    const std::string path = MapDosPath(name);
    bool taken = false;
    // Claim tests and takes the name in one step; a separate NameTaken check before it would let
    // another program in between.
    if (Claim(path, &taken, &reason)) {
      fileName_ = name;
      path_ = path;
      named_ = true;
      lastWrittenPath = path;
      return;
    }
    // Only a name in use is worth another number; any other failure ends the search with the
    // system's reason.
    if (!taken) {
      Discard();
      throw EFCreateError(name, path + ": " + reason);
    }
  }
  Discard();
  throw EFCreateError(asked, MapDosPath(asked) + ": every numbered name up to _" +
                                 std::to_string(kLastNumber) + " is taken");
}

}  // namespace platform
