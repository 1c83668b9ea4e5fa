// What files on drive C are alike on every system: their DOS names, and
// how a new file claims the first free one.
#include <cctype>
#include <exception>

#include "platform/errors.h"
#include "platform/file_stream.h"

namespace platform {

namespace {

// Numbered names stop here; past it the folder is surely not one for shots.
constexpr int kLastNumber = 9999;

}  // namespace

bool NameOnDriveC(const std::string& dosName, std::string* rest) {
  if (dosName.size() < 3 || std::tolower(static_cast<unsigned char>(dosName[0])) != 'c' ||
      dosName[1] != ':' || dosName[2] != '\\') {
    return false;
  }
  *rest = dosName.substr(3);
  return true;
}

std::string NumberedName(const std::string& dosName, int number) {
  const size_t folderEnd = dosName.find_last_of('\\');
  size_t dot = dosName.find_last_of('.');
  if (dot == std::string::npos || (folderEnd != std::string::npos && dot < folderEnd)) {
    dot = dosName.size();
  }
  return dosName.substr(0, dot) + "_" + std::to_string(number) + dosName.substr(dot);
}

TFileStream::TFileStream(const std::string& fileName)
    : exceptionsAtStart_(std::uncaught_exceptions()) {
  for (int number = 1; number <= kLastNumber; ++number) {
    const std::string name = number == 1 ? fileName : NumberedName(fileName, number);
    const std::string path = MapDosPath(name);
    if (path.empty()) {
      throw EFCreateError(fileName,
                          fileName + ": only drive C stands for a folder (" + DriveCFolder() + ")");
    }
    bool taken = false;
    std::string reason;
    if (CreateNew(path, &file_, &taken, &reason)) {
      fileName_ = name;
      path_ = path;
      return;
    }
    if (!taken) throw EFCreateError(fileName, reason);
  }
  throw EFCreateError(fileName, MapDosPath(fileName) + ": every numbered name up to _" +
                                    std::to_string(kLastNumber) + " is taken");
}

}  // namespace platform
