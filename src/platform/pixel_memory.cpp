#include "platform/pixel_memory.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace platform {

namespace {

// Freed blocks kept for reuse: one, enough for a shot's screen copy where
// the display cannot lend its own memory, and no more.
struct Cache {
  static constexpr int kSlots = 1;
  uint8_t* blocks[kSlots] = {};
  size_t sizes[kSlots] = {};
  int next = 0;

  uint8_t* Take(size_t bytes) {
    for (int i = 0; i < kSlots; ++i) {
      if (blocks[i] != nullptr && sizes[i] == bytes) return std::exchange(blocks[i], nullptr);
    }
    return nullptr;
  }
  void Give(uint8_t* block, size_t bytes) {
    std::free(blocks[next]);
    blocks[next] = block;
    sizes[next] = bytes;
    next = (next + 1) % kSlots;
  }
  ~Cache() {
    for (uint8_t* block : blocks) std::free(block);
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

PixelMemory::PixelMemory(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  data_ = TheCache().Take(bytes);
  if (data_ == nullptr) data_ = static_cast<uint8_t*>(std::malloc(bytes));
  if (data_ == nullptr) throw std::bad_alloc();
}

PixelMemory::~PixelMemory() { Release(); }

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void PixelMemory::Release() {
  if (data_ != nullptr) TheCache().Give(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
