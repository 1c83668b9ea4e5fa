// The DOS names of files on drive C, alike on every system.
#include <cctype>

#include "platform/file_stream.h"

namespace platform {

// The length is tested first, so the three indexed characters exist. "C:\" alone succeeds with an
// empty rest; on false, *rest is left as it was.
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
  // A dot before the last backslash belongs to a folder: "c:\a.b\shot" with 2 becomes
  // "c:\a.b\shot_2".
  if (dot == std::string::npos || (folderEnd != std::string::npos && dot < folderEnd)) {
    dot = dosName.size();
  }
  return dosName.substr(0, dot) + "_" + std::to_string(number) + dosName.substr(dot);
}

}  // namespace platform
