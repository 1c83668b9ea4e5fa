// Pixel memory that is handed back to a small cache when freed, so that the
// next shot of the same size finds its large blocks already paged in instead
// of touching fresh memory again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class PixelMemory {
 public:
  PixelMemory() = default;
  explicit PixelMemory(size_t bytes);  // contents undefined; raises std::bad_alloc
  ~PixelMemory();
  PixelMemory(PixelMemory&& other) noexcept;
  PixelMemory& operator=(PixelMemory&& other) noexcept;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();
  static void Prefault(uint8_t* data, size_t bytes);
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
