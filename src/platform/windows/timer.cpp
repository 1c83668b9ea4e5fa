#include "platform/timer.h"

#include "platform/application.h"
#include "platform/errors.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

constexpr wchar_t kTimerClass[] = L"KaploTimer";
constexpr UINT_PTR kTimerId = 1;

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (timer != nullptr) timer->Tick();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeTimerWindow(TTimer* timer) {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TimerWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTimerClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throw EOutOfResources("Not enough timers available");
  // A message-only window: never shown, only there for the ticks.
  const HWND window = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) throw EOutOfResources("Not enough timers available");
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(timer));
  return window;
}

}  // namespace

// The hidden window the system's ticks arrive at.
struct TTimer::SystemTimer {
  HWND window;
};

TTimer::TTimer() : system_(std::make_unique<SystemTimer>(SystemTimer{MakeTimerWindow(this)})) {}

TTimer::~TTimer() { DestroyWindow(system_->window); }

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  KillTimer(system_->window, kTimerId);
  if (!enabled_ || interval_ <= 0) return;
  if (SetTimer(system_->window, kTimerId, static_cast<UINT>(interval_), nullptr) == 0) {
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
}

// The system makes a tick only when the queue is empty, so a slow handler
// delays the next and missed ticks are never made up. A report's modal loop
// goes on dispatching them: the series keeps its beat behind the box.
void TTimer::Tick() {
  if (!enabled_) return;
  if (OnTimer) Application->Dispatch([this] { OnTimer(this); });
}

}  // namespace platform
