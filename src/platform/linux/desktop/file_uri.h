// The local file a file:// URI names, as the portals hand their files over.
#pragma once

#include <string>

namespace platform {

// The local path of a file:// URI, its %XX escapes decoded; empty for any other URI.
std::string LocalPathOfUri(const std::string& uri);

}  // namespace platform
