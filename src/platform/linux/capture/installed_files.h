// Kaplo's other files (the window program, the desktop module): beside the
// running program, as in a build tree, else where they are installed.
#pragma once

#include <string>

namespace platform {

// `name` beside /proc/self/exe where it is there with `access` (X_OK, R_OK),
// else `installed`.
std::string KaploFile(const std::string& name, int access, const std::string& installed);

}  // namespace platform
