#include "platform/linux/window/wayland_veil.h"

#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/errors.h"
#include "platform/linux/capture/owned_fd.h"
#include "platform/linux/desktop/cast_frames.h"
#include "platform/linux/desktop/portal_request.h"
#include "platform/linux/desktop/wayland_connection.h"
#include "platform/linux/window/wayland_frames.h"
#include "presentation-time-client-protocol.h"

namespace platform {

namespace {

// A desktop answers a round trip within this, however busy; and shows a
// frame without the veiled windows within it, where it paints them at all.
constexpr std::chrono::milliseconds kAnswerTime(3000);

using Clock = std::chrono::steady_clock;

wl_display* QtWaylandDisplay() {
  if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return nullptr;
  return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

wl_surface* SurfaceOf(QWidget* window) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr || window->windowHandle() == nullptr) return nullptr;
  return static_cast<wl_surface*>(
      native->nativeResourceForWindow("surface", window->windowHandle()));
}

// Handles the events of our own queue on Qt's connection until `done`
// holds; false where the deadline passed first or the connection broke.
// Qt's own events stay on its queues, for its event loop.
bool DispatchOursUntil(wl_display* display, wl_event_queue* queue, Clock::time_point deadline,
                       const std::function<bool()>& done) {
  for (;;) {
    if (wl_display_dispatch_queue_pending(display, queue) < 0) return false;
    if (done()) return true;
    if (wl_display_prepare_read_queue(display, queue) != 0) continue;  // events came meanwhile
    wl_display_flush(display);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) {
      wl_display_cancel_read(display);
      return false;
    }
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count()) + 1) > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      wl_display_cancel_read(display);
    }
  }
}

// What the compositor offers for veiling, bound once on a queue of our own
// on Qt's connection, so that none of Qt's events are handled here.
struct Offers {
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wp_presentation* presentation = nullptr;
  clockid_t clock = CLOCK_MONOTONIC;

  explicit Offers(wl_display* qtDisplay) : display(qtDisplay) {
    queue = wl_display_create_queue(display);
    const OwnedProxy<wl_registry, wl_registry_destroy> registry(
        wl_display_get_registry(OurWrapper().get()));
    static const wl_registry_listener kRegistry = {
        [](void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t) {
          static_cast<Offers*>(data)->Offered(registry, id, interface);
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry.get(), &kRegistry, this);
    // The globals, then the clock the presentation times are on.
    for (int round = 0; round < 2; ++round) RoundTrip();
  }

  // Qt's display as a proxy whose new objects land on our queue.
  OwnedProxy<wl_display, wl_proxy_wrapper_destroy> OurWrapper() const {
    OwnedProxy<wl_display, wl_proxy_wrapper_destroy> ours(
        static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(ours.get()), queue);
    return ours;
  }

  void Offered(wl_registry* registry, uint32_t id, const char* interface) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
      compositor =
          static_cast<wl_compositor*>(wl_registry_bind(registry, id, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wp_presentation_interface.name) == 0) {
      presentation = static_cast<wp_presentation*>(
          wl_registry_bind(registry, id, &wp_presentation_interface, 1));
      static const wp_presentation_listener kClock = {
          [](void* data, wp_presentation*, uint32_t clock) {
            static_cast<Offers*>(data)->clock = static_cast<clockid_t>(clock);
          }};
      wp_presentation_add_listener(presentation, &kClock, this);
    }
  }

  bool RoundTrip() {
    const OwnedProxy<wl_callback, wl_callback_destroy> callback(
        wl_display_sync(OurWrapper().get()));
    bool answered = false;
    static const wl_callback_listener kDone = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback.get(), &kDone, &answered);
    DispatchOursUntil(display, queue, Clock::now() + kAnswerTime, [&] { return answered; });
    return answered;
  }
};

// Whether every pixel of Kaplo's windows is their own surfaces': the
// compositor draws no frames round them, or leaves a window that draws its
// own alone (Kaplo's are then shown with Qt's frames). Asked on a connection
// of our own: Qt's is not touched where windows are not veiled.
bool VeilsWindows() { return CompositorWindowFrames() != WindowFrames::kCompositors; }

// Bound on first use, for the life of the process (as Qt's connection is);
// null where windows are not veiled.
Offers* TheOffers() {
  static Offers* offers = []() -> Offers* {
    wl_display* display = QtWaylandDisplay();
    if (display == nullptr || !VeilsWindows()) return nullptr;
    return new Offers(display);
  }();
  return offers;
}

// A buffer of `width` x `height` pixels, every one fully transparent (a new
// file's bytes are zero).
OwnedBuffer TransparentBuffer(wl_shm* shm, int width, int height) {
  const size_t stride = 4 * static_cast<size_t>(width);
  const size_t size = stride * static_cast<size_t>(height);
  const OwnedFd file(memfd_create("kaplo-veil", MFD_CLOEXEC));
  if (file.get() < 0 || ftruncate(file.get(), static_cast<off_t>(size)) != 0) return nullptr;
  const OwnedProxy<wl_shm_pool, wl_shm_pool_destroy> pool(
      wl_shm_create_pool(shm, file.get(), static_cast<int32_t>(size)));
  return OwnedBuffer(wl_shm_pool_create_buffer(
      pool.get(), 0, width, height, static_cast<int32_t>(stride), WL_SHM_FORMAT_ARGB8888));
}

// What the desktop said of one veiled commit.
struct Presentation {
  bool told = false;
  bool presented = false;
  int64_t at = 0;       // ns on the presentation clock
  int64_t refresh = 0;  // ns; 0 where the output has no steady rate
};

const wp_presentation_feedback_listener kPresentation = {
    [](void*, struct wp_presentation_feedback*, wl_output*) {},
    [](void* data, struct wp_presentation_feedback*, uint32_t secondsHigh, uint32_t secondsLow,
       uint32_t nanoseconds, uint32_t refresh, uint32_t, uint32_t, uint32_t) {
      auto* told = static_cast<Presentation*>(data);
      const int64_t seconds = (static_cast<int64_t>(secondsHigh) << 32) | secondsLow;
      told->at = seconds * 1'000'000'000 + nanoseconds;
      told->refresh = refresh;
      told->presented = true;
      told->told = true;
    },
    [](void* data, struct wp_presentation_feedback*) {
      static_cast<Presentation*>(data)->told = true;
    }};

// A frame callback as told, or a round trip answered.
const wl_callback_listener kDrawn = {
    [](void* data, wl_callback*, uint32_t) { static_cast<Presentation*>(data)->told = true; }};
const wl_callback_listener kAnswered = {
    [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};

// The frame callback of `surface`'s next commit, answered on our queue.
OwnedProxy<wl_callback, wl_callback_destroy> FrameCallback(const Offers& offers,
                                                           wl_surface* surface) {
  const OwnedProxy<wl_surface, wl_proxy_wrapper_destroy> ours(
      static_cast<wl_surface*>(wl_proxy_create_wrapper(surface)));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(ours.get()), offers.queue);
  return OwnedProxy<wl_callback, wl_callback_destroy>(wl_surface_frame(ours.get()));
}

// The veil that stands now, if any.
const WaylandVeil* standing = nullptr;

}  // namespace

void DestroyBuffer(wl_buffer* buffer) { wl_buffer_destroy(buffer); }

bool WaylandVeil::Offered() {
  const Offers* offers = TheOffers();
  return offers != nullptr && offers->shm != nullptr && offers->compositor != nullptr;
}

std::vector<QWidget*> ShownTopLevelWindows() {
  std::vector<QWidget*> shown;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowHandle() != nullptr) shown.push_back(window);
  }
  return shown;
}

WaylandVeil::WaylandVeil(const std::vector<QWidget*>& windows) {
  Offers& offers = *TheOffers();
  // One answer a window; reserved, so that the listeners' places stay put.
  std::vector<Presentation> told;
  told.reserve(windows.size());
  std::vector<OwnedProxy<struct wp_presentation_feedback, wp_presentation_feedback_destroy>>
      feedbacks;
  std::vector<OwnedProxy<wl_callback, wl_callback_destroy>> drawn;
  const OwnedProxy<wl_region, wl_region_destroy> nowhere(
      wl_compositor_create_region(offers.compositor));
  for (QWidget* window : windows) {
    wl_surface* surface = SurfaceOf(window);
    if (surface == nullptr) continue;
    // The surface keeps its size: the window with Qt's decorations round it,
    // in the buffer's pixels.
    const QWindow* handle = window->windowHandle();
    const int scale = std::max(1, static_cast<int>(std::lround(handle->devicePixelRatio())));
    const QSize size = handle->frameGeometry().size() * scale;
    OwnedBuffer buffer = TransparentBuffer(offers.shm, size.width(), size.height());
    if (buffer == nullptr) continue;
    wl_surface_attach(surface, buffer.get(), 0, 0);
    veiled_.push_back({window, surface, std::move(buffer)});
    wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_input_region(surface, nowhere.get());
    // Qt calls the window's content opaque: the desktop would draw it black.
    wl_surface_set_opaque_region(surface, nowhere.get());
    told.emplace_back();
    if (offers.presentation != nullptr) {
      feedbacks.emplace_back(wp_presentation_feedback(offers.presentation, surface));
      wp_presentation_feedback_add_listener(feedbacks.back().get(), &kPresentation, &told.back());
    } else {
      // Without presentation feedback: the frame callback of this commit,
      // which the compositor sends once it has drawn a frame with it.
      drawn.push_back(FrameCallback(offers, surface));
      wl_callback_add_listener(drawn.back().get(), &kDrawn, &told.back());
    }
    wl_surface_commit(surface);
  }
  // Where a window is never drawn again (another covers it all), the
  // round trip's answer says that the desktop has carried the veiling out.
  const OwnedProxy<wl_callback, wl_callback_destroy> sync(
      wl_display_sync(offers.OurWrapper().get()));
  bool answered = false;
  wl_callback_add_listener(sync.get(), &kAnswered, &answered);
  const auto allTold = [&] {
    return std::all_of(told.begin(), told.end(), [](const Presentation& one) { return one.told; });
  };
  DispatchOursUntil(offers.display, offers.queue, Clock::now() + kAnswerTime, allTold);
  feedbacks.clear();
  drawn.clear();
  if (!allTold() && !answered) {
    Lift();
    throw EOutOfResources(WindowStillShownText(kAnswerTime));
  }
  standing = this;
  // The frame without them all is the last one presented. Where one was
  // never presented, the desktop painted no frame with that window since
  // (one covered by another is not painted), or told only that it drew one:
  // their going counts from now.
  int64_t last = 0, refresh = 0;
  for (const Presentation& one : told) {
    if (!one.presented) return;
    if (one.at > last) last = one.at, refresh = one.refresh;
  }
  // A presentation on another clock than the frames' stamps is taken as now.
  if (offers.clock != CLOCK_MONOTONIC || last == 0) return;
  shownWithoutSince_ = last - refresh / 2;
}

int64_t WaylandVeil::StandingShownWithoutSince() {
  return standing != nullptr ? standing->ShownWithoutSince() : 0;
}

WaylandVeil::~WaylandVeil() { Lift(); }

void WaylandVeil::Lift() {
  if (standing == this) standing = nullptr;
  if (veiled_.empty()) return;
  Offers& offers = *TheOffers();
  for (const Veiled& one : veiled_) {
    if (one.window.isNull() || SurfaceOf(one.window) != one.surface) continue;
    wl_surface_set_input_region(one.surface, nullptr);
    // The content opaque again, inside Qt's decorations, as Qt had it.
    if (!one.window->testAttribute(Qt::WA_TranslucentBackground)) {
      const QWindow* handle = one.window->windowHandle();
      const QRect frame = handle->frameGeometry(), content = handle->geometry();
      const OwnedProxy<wl_region, wl_region_destroy> opaque(
          wl_compositor_create_region(offers.compositor));
      wl_region_add(opaque.get(), content.x() - frame.x(), content.y() - frame.y(), content.width(),
                    content.height());
      wl_surface_set_opaque_region(one.surface, opaque.get());
    }
    // Qt damages only what it paints anew; the whole surface was replaced.
    wl_surface_damage(one.surface, 0, 0, INT32_MAX, INT32_MAX);
    one.window->repaint();
  }
  offers.RoundTrip();
  veiled_.clear();  // and with them the transparent buffers
}

}  // namespace platform
