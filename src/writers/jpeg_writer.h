// Writes a captured image as a baseline JFIF file.
#pragma once

#include <string>

#include "platform/graphics.h"

struct jpeg_compress_struct;

// Creates the file (under a numbered name where that one is taken), encodes the image at the
// quality `qualityText` reads as (80 when it is not a number, taken modulo
// 256, then held to 1..100 by the library) and writes the whole stream at
// once. Raises EFCreateError, EJPEG ("JPEG error #%d"), EOutOfMemory or
// EWriteError; after a failure past creation the file is removed.
void WriteJpegFile(platform::TBitmap* image, const std::string& fileName,
                   const std::string& qualityText);

// The writer's library settings on a compressor whose image size and input
// colour space are set: the library's defaults, then the quality, baseline.
void SetShotParameters(jpeg_compress_struct* cinfo, int quality);
