// Writes a captured image as an uncompressed Windows bitmap file.
#pragma once

#include <string>

#include "platform/graphics.h"

// Creates the file (under a numbered name where that one is taken) and writes the file header,
// the info header, the colour table and the pixel rows, bottom row first, at
// the bitmap's own depth. Raises EFCreateError, EWriteError or
// EOutOfResources, after which the file is removed; an image without pixels
// leaves an empty file.
void WriteBmpFile(platform::TBitmap* image, const std::string& fileName);
