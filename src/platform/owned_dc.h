// A device context with one owner, given back once and the way it was had:
// a screen's context (GetDC) with ReleaseDC, a context made (CreateDCA,
// CreateCompatibleDC) with DeleteDC. Every context the program holds is one.
#pragma once

#include <utility>

#include "platform/gdi.h"

namespace platform {

class OwnedDc {
 public:
  // Takes a context made by CreateDCA or CreateCompatibleDC (null: none).
  explicit OwnedDc(HDC made = nullptr) : dc_(made) {}
  // The context of the screen of `window` (null: the whole screen), as GetDC
  // gives it; null where it cannot be had, the reason in LastErrorText().
  static OwnedDc OfScreen(void* window = nullptr) {
    OwnedDc screen(GetDC(window));
    screen.got_ = true;
    screen.window_ = window;
    return screen;
  }
  ~OwnedDc() { GiveBack(); }
  OwnedDc(const OwnedDc&) = delete;
  OwnedDc& operator=(const OwnedDc&) = delete;
  OwnedDc(OwnedDc&& other) noexcept
      : dc_(std::exchange(other.dc_, nullptr)), window_(other.window_), got_(other.got_) {}
  OwnedDc& operator=(OwnedDc&& other) noexcept {
    if (this != &other) {
      GiveBack();
      dc_ = std::exchange(other.dc_, nullptr);
      window_ = other.window_;
      got_ = other.got_;
    }
    return *this;
  }

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  void GiveBack() {
    if (dc_ == nullptr) return;
    if (got_) {
      ReleaseDC(window_, dc_);
    } else {
      DeleteDC(dc_);
    }
    dc_ = nullptr;
  }

  HDC dc_;
  void* window_ = nullptr;
  bool got_ = false;  // had from GetDC
};

}  // namespace platform
