#include "platform/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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
  if (data_ != nullptr) return;
  data_ = static_cast<uint8_t*>(std::malloc(bytes));
  if (data_ == nullptr) throw std::bad_alloc();
  Prefault(data_, bytes);
}

// A new block of a screen's size is written whole right away: its pages are
// made in one call rather than one fault each (a thousand or more, dear in a
// virtual machine). Kernels before 5.14 refuse; the pages then come on first touch.
void PixelMemory::Prefault(uint8_t* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kWorthIt = 1 << 20;
  if (bytes < kWorthIt) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data, (void)bytes;
#endif
}

void PixelMemory::Release() {
  if (data_ != nullptr) TheCache().Give(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
