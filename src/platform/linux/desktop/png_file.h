// Reading a PNG file into a picture in memory (libpng).
#pragma once

#include <string>

#include "platform/linux/desktop/picture.h"

namespace platform {

// Reads a PNG file; false when it cannot be read as one.
bool ReadPng(const std::string& path, Picture* out);

}  // namespace platform
