// Pixel memory on Windows: plain heap blocks. (The Linux half keeps freed
// blocks paged in for the next shot; Windows' heap gives large blocks from
// fresh pages too, but without a measurement on Windows itself there is
// nothing to tune here.)
#include "platform/pixel_memory.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace platform {

PixelMemory::PixelMemory(size_t bytes) : size_(bytes) {
  data_ = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (data_ == nullptr) throw std::bad_alloc();
}

void PixelMemory::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

void PixelMemory::Prefault(uint8_t*, size_t) {}

}  // namespace platform
