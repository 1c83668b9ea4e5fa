// A Wayland connection of our own, apart from the window system's: the
// compositor's outputs as they are laid out (name, mode in physical pixels,
// transform, logical place and size through xdg-output), and waiting for
// answers on this connection alone, never longer than the compositor is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/desktop/frame_geometry.h"

struct wl_display;
struct wl_registry;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform {

// A Wayland object owned: destroyed by its own destroy request once, on
// whichever way the owner leaves. Every proxy Kaplo makes has one.
template <class Proxy, auto Destroy>
struct ProxyDestroyer {
  void operator()(Proxy* proxy) const {
    if (proxy != nullptr) Destroy(proxy);
  }
};
template <class Proxy, auto Destroy>
using OwnedProxy = std::unique_ptr<Proxy, ProxyDestroyer<Proxy, Destroy>>;

// The destroy requests of the objects this header's types hold: the
// protocols' own are inline in headers that this one does not include.
void DestroyOutput(wl_output* output);
void DestroyXdgOutput(zxdg_output_v1* output);
void DestroyXdgOutputManager(zxdg_output_manager_v1* manager);
void DestroyRegistry(wl_registry* registry);
void DisconnectDisplay(wl_display* display);

struct WaylandOutput {
  uint32_t id = 0;
  OwnedProxy<wl_output, DestroyOutput> output;
  OwnedProxy<zxdg_output_v1, DestroyXdgOutput> xdgOutput;  // destroyed before its output
  std::string name;
  int transform = 0;  // WL_OUTPUT_TRANSFORM_*: how the output shows its frames
  int modeWidth = 0, modeHeight = 0;  // the current mode, as the frames are
  unsigned modesSeen = 0;             // how many times the compositor told the current mode
  int scale = 1;
  // In the desktop's logical layout; known where the compositor offers xdg-output.
  int x = 0, y = 0, logicalWidth = 0, logicalHeight = 0;
  bool placed = false;

  // The size the user sees: the mode turned by the transform.
  int SeenWidth() const { return TurnsSideways(transform) ? modeHeight : modeWidth; }
  int SeenHeight() const { return TurnsSideways(transform) ? modeWidth : modeHeight; }
};

class WaylandConnection {
 public:
  // Offered every global the connection does not bind itself; true when taken.
  using Binder = std::function<bool(wl_registry*, uint32_t id, const char* interface,
                                    uint32_t version)>;

  // Connects to WAYLAND_DISPLAY and learns the outputs; raises EOutOfResources.
  explicit WaylandConnection(Binder bindMore = nullptr);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* Display() const { return display_.get(); }

  // Sends what is asked and handles answers until `done` holds; raises when
  // the compositor does not answer within the time given or the connection breaks.
  void DispatchUntil(const std::function<bool()>& done);
  // Waits until the compositor has handled everything sent so far.
  void Roundtrip();

  // The outputs as of the last roundtrip.
  const std::vector<std::unique_ptr<WaylandOutput>>& Outputs() const { return outputs_; }
  // The primary output after a roundtrip: named as the window system's
  // primary screen where one runs in this process, else the first the
  // compositor announced (which is the one Qt takes as primary). Raises when
  // there is no output.
  const WaylandOutput& Primary();

 private:
  static void OnGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface,
                       uint32_t version);
  static void OnGlobalRemove(void* data, wl_registry* registry, uint32_t id);
  void Place(WaylandOutput* output);
  [[noreturn]] void Fail(const std::string& what) const;

  // Destroyed in the reverse order: the outputs, the registry's globals, the connection.
  OwnedProxy<wl_display, DisconnectDisplay> display_;
  OwnedProxy<wl_registry, DestroyRegistry> registry_;
  OwnedProxy<zxdg_output_manager_v1, DestroyXdgOutputManager> xdgOutputManager_;
  std::vector<std::unique_ptr<WaylandOutput>> outputs_;
  Binder bindMore_;
};

}  // namespace platform
