/*
 * Looks for a file in the running program's own folder first, then settles for the installed path
 * unchecked.
 */
#include "platform/linux/capture/installed_files.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string KaploFile(const std::string& name, int mode, const std::string& installed) {
  char self[PATH_MAX];
  // readlink adds no closing zero; the returned length bounds the text.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string beside(self, static_cast<size_t>(length));
    beside = beside.substr(0, beside.rfind('/') + 1) + name;
    if (access(beside.c_str(), mode) == 0) return beside;
  }
  return installed;
}

}  // namespace platform
