// The accelerator letter of a designed caption: the character after a
// single "&" ("&Get NOW!" is Alt+G; "&&" is a plain ampersand).
#pragma once

#include <cctype>
#include <string>

namespace platform {

inline bool CaptionAccelerates(const std::string& caption, char letter) {
  const int wanted = std::tolower(static_cast<unsigned char>(letter));
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::tolower(static_cast<unsigned char>(caption[i + 1])) == wanted;
  }
  return false;
}

}  // namespace platform
