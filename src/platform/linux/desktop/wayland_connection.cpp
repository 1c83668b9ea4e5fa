/*
 * Keeps a private link to the compositor and a list of its outputs. The registry handler binds
 * each output as it is announced, and the output and xdg-output handlers write what they are told
 * straight into that output's record. These handlers run only while DispatchUntil dispatches
 * events, so the records change during a wait and stand still between waits. The constructor and
 * Primary therefore make their roundtrips first and read or hand out the outputs afterwards.
 */
#include "platform/linux/desktop/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/linux/capture/session_environment.h"
#include "platform/linux/capture/window_system_screens.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform {

void DestroyOutput(wl_output* output) { wl_output_destroy(output); }
void DestroyXdgOutput(zxdg_output_v1* output) { zxdg_output_v1_destroy(output); }
void DestroyXdgOutputManager(zxdg_output_manager_v1* manager) {
  zxdg_output_manager_v1_destroy(manager);
}
void DestroyRegistry(wl_registry* registry) { wl_registry_destroy(registry); }
void DisconnectDisplay(wl_display* display) { wl_display_disconnect(display); }

namespace {

// A compositor answers within a few frames; one that has not in this time
// has stopped.
constexpr int kAnswerMilliseconds = 5000;

// Of the geometry only the transform is kept; SeenWidth and SeenHeight swap the mode's sides by
// it.
void OnGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t transform) {
  static_cast<WaylandOutput*>(data)->transform = transform;
}
void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* output = static_cast<WaylandOutput*>(data);
  output->modeWidth = width;
  output->modeHeight = height;
  // Goes up on a repeat of the same size too, since it counts tellings and not changes.
  ++output->modesSeen;
}
// The empty handlers have to stay in the tables: libwayland aborts the process when an event
// arrives whose listener entry is null.
void OnDone(void*, wl_output*) {}
void OnScale(void* data, wl_output*, int32_t scale) {
  static_cast<WaylandOutput*>(data)->scale = scale;
}
void OnName(void* data, wl_output*, const char* name) {
  static_cast<WaylandOutput*>(data)->name = name;
}
void OnDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OnGeometry, OnMode,  OnDone,
                                            OnScale,    OnName,  OnDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* output = static_cast<WaylandOutput*>(data);
  output->x = x;
  output->y = y;
  // Set by the position alone; without xdg-output it stays false and x and y stay 0.
  output->placed = true;
}
void OnLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* output = static_cast<WaylandOutput*>(data);
  output->logicalWidth = width;
  output->logicalHeight = height;
}
void OnXdgDone(void*, zxdg_output_v1*) {}
void OnXdgName(void*, zxdg_output_v1*, const char*) {}
void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {OnLogicalPosition, OnLogicalSize, OnXdgDone,
                                                    OnXdgName, OnXdgDescription};

// The name of the screen the window system reports as primary, where a
// window system runs in this process.
std::string PrimaryScreenName() {
  const WindowSystemScreens& screens = CurrentWindowSystemScreens();
  return screens.primaryName ? screens.primaryName() : "";
}

}  // namespace

// The binder is stored before the first roundtrip because OnGlobal calls it from there, so
// whatever it captures must be ready before the connection is constructed.
WaylandConnection::WaylandConnection(Binder bindMore) : bindMore_(std::move(bindMore)) {
  // Given no name, libwayland takes the display from the environment.
  display_.reset(wl_display_connect(nullptr));
  if (display_ == nullptr) {
    throw EOutOfResources("Cannot connect to the Wayland display \"" +
                          EnvironmentText("WAYLAND_DISPLAY") + "\"");
  }
  registry_.reset(wl_display_get_registry(display_.get()));
  static const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};
  wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
  // The binds made in OnGlobal are sent after the first sync request, so its answer does not cover
  // the events they bring; a second roundtrip does.
  Roundtrip();  // the globals
  Roundtrip();  // the outputs' modes, names and places
}

WaylandConnection::~WaylandConnection() = default;

// Called from both sides because the manager may be announced before or after an output. An output
// that comes first returns here unplaced and is placed by the loop in OnGlobal once the manager is
// bound; the second check keeps it from getting two xdg-outputs.
void WaylandConnection::Place(WaylandOutput* output) {
  if (xdgOutputManager_ == nullptr || output->xdgOutput != nullptr) return;
  output->xdgOutput.reset(
      zxdg_output_manager_v1_get_xdg_output(xdgOutputManager_.get(), output->output.get()));
  zxdg_output_v1_add_listener(output->xdgOutput.get(), &kXdgOutputListener, output);
}

void WaylandConnection::OnGlobal(void* data, wl_registry* registry, uint32_t id,
                                 const char* interface, uint32_t version) {
  auto* c = static_cast<WaylandConnection*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto output = std::make_unique<WaylandOutput>();
    output->id = id;
    // Version 4 tells the output's name, which is how Qt names its screen.
    output->output.reset(static_cast<wl_output*>(
        wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 4u))));
    // The listeners keep this raw pointer. It stays good when the vector grows, because the vector
    // holds pointers and the record itself does not move.
    wl_output_add_listener(output->output.get(), &kOutputListener, output.get());
    c->Place(output.get());
    c->outputs_.push_back(std::move(output));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    c->xdgOutputManager_.reset(static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface, std::min(version, 3u))));
    for (auto& output : c->outputs_) c->Place(output.get());
  } else if (c->bindMore_) {
    c->bindMore_(registry, id, interface, version);
  }
}

// Removals of every kind of global arrive here, and an id that is no output's is ignored. Erasing
// frees the record, so a reference from Primary or Outputs may dangle after the next dispatch.
void WaylandConnection::OnGlobalRemove(void* data, wl_registry*, uint32_t id) {
  auto* c = static_cast<WaylandConnection*>(data);
  for (auto it = c->outputs_.begin(); it != c->outputs_.end(); ++it) {
    if ((*it)->id == id) {
      c->outputs_.erase(it);
      return;
    }
  }
}

void WaylandConnection::Fail(const std::string& what) const {
  // A display error is permanent once set, so it takes precedence over the caller's text: a
  // timeout on a broken connection is reported as the display going away.
  if (wl_display_get_error(display_.get()) != 0) {
    throw EOutOfResources("The Wayland display went away");
  }
  throw EOutOfResources(what);
}

void WaylandConnection::DispatchUntil(const std::function<bool()>& done) {
  // One deadline for the whole wait: events that arrive without fulfilling `done` do not extend
  // it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
  wl_display* display = display_.get();
  while (!done()) {
    if (wl_display_dispatch_pending(display) < 0) Fail("The Wayland display went away");
    if (done()) return;
    // Fails while events are still queued. They have already left the socket, so poll would not
    // wake for them and they must be handled first. Once it succeeds, each way on must either read
    // or cancel the read.
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) Fail("The Wayland display went away");
    }
    // EAGAIN means the socket is full; what is unsent stays buffered and is flushed again on the
    // next turn.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      Fail("The Wayland display went away");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    // The time left is cut to whole milliseconds, so 0.6 ms counts as 0 and ends the wait. A
    // negative timeout would make poll wait forever, hence the test.
    const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready <= 0) {
      wl_display_cancel_read(display);
      if (ready == 0) {
        Fail("The compositor did not answer within " + std::to_string(kAnswerMilliseconds / 1000) +
             " seconds");
      }
      // A signal only interrupted the wait; the next turn prepares the read anew under the same
      // deadline.
      if (errno == EINTR) continue;
      Fail("The Wayland display went away");
    }
    // This only queues the events; their handlers run in the dispatch at the top of the next turn.
    if (wl_display_read_events(display) < 0) Fail("The Wayland display went away");
  }
}

// Used in place of wl_display_roundtrip, which waits without a limit. The callback is declared
// after `synced` and so destroyed before it, also when the wait raises, which keeps a late answer
// from writing to a dead variable.
void WaylandConnection::Roundtrip() {
  bool synced = false;
  const OwnedProxy<wl_callback, wl_callback_destroy> callback(wl_display_sync(display_.get()));
  static const wl_callback_listener kListener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback.get(), &kListener, &synced);
  DispatchUntil([&] { return synced; });
}

const WaylandOutput& WaylandConnection::Primary() {
  Roundtrip();  // outputs added or removed since, with their modes and names
  Roundtrip();  // and the places of the added ones
  if (outputs_.empty()) throw EOutOfResources("The compositor has no output to copy");
  const std::string name = PrimaryScreenName();
  for (const auto& output : outputs_) {
    // Without a primary name no output may match, not even one whose own name is empty because its
    // version does not tell it; the first output is then taken.
    if (!name.empty() && output->name == name) return *output;
  }
  return *outputs_.front();
}

}  // namespace platform
