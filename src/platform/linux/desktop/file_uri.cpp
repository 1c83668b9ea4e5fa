/*
 * Turns a file URI into a path by checking the prefix, skipping an optional localhost and copying
 * the rest byte by byte with its escapes decoded.
 */
#include "platform/linux/desktop/file_uri.h"

#include <cctype>

namespace platform {

std::string LocalPathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return "";
  std::string path;
  size_t at = scheme.size();
  if (at < uri.size() && uri[at] != '/') {  // file://host/path: only this host
    const size_t slash = uri.find('/', at);
    if (slash == std::string::npos || uri.compare(at, slash - at, "localhost") != 0) return "";
    at = slash;
  }
  for (; at < uri.size(); ++at) {
    const char c = uri[at];
    // Both digits are checked before std::stoi, which throws on none: %20 becomes a space, while
    // %zz or a trailing %2 is copied as it stands.
    if (c == '%' && at + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[at + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[at + 2]))) {
      path += static_cast<char>(std::stoi(uri.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      path += c;
    }
  }
  return path;
}

}  // namespace platform
