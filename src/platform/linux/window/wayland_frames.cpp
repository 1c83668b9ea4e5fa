#include "platform/linux/window/wayland_frames.h"

#include <wayland-client.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>

#include "platform/errors.h"
#include "platform/linux/desktop/wayland_connection.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform {

namespace {

// The globals the question needs, bound as the connection learns them.
struct FrameGlobals {
  wl_compositor* compositor = nullptr;
  xdg_wm_base* shell = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  bool kdeDecorations = false;  // org_kde_kwin_server_decoration_manager

  bool Bind(wl_registry* registry, uint32_t id, const char* interface) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
      compositor =
          static_cast<wl_compositor*>(wl_registry_bind(registry, id, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
      shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
      static const xdg_wm_base_listener kPing = {
          [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};
      xdg_wm_base_add_listener(shell, &kPing, nullptr);
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
      decorations = static_cast<zxdg_decoration_manager_v1*>(
          wl_registry_bind(registry, id, &zxdg_decoration_manager_v1_interface, 1));
    } else {
      kdeDecorations =
          kdeDecorations || std::strcmp(interface, "org_kde_kwin_server_decoration_manager") == 0;
      return false;
    }
    return true;
  }
};

// The decoration mode the compositor answers a window that asks to draw its
// own frame; 0 where it answered none.
uint32_t AnsweredMode(WaylandConnection& connection, const FrameGlobals& globals) {
  const OwnedProxy<wl_surface, wl_surface_destroy> surface(
      wl_compositor_create_surface(globals.compositor));
  const OwnedProxy<xdg_surface, xdg_surface_destroy> shellSurface(
      xdg_wm_base_get_xdg_surface(globals.shell, surface.get()));
  const OwnedProxy<xdg_toplevel, xdg_toplevel_destroy> toplevel(
      xdg_surface_get_toplevel(shellSurface.get()));
  // Destroyed first, before its toplevel, as the protocol asks.
  const OwnedProxy<zxdg_toplevel_decoration_v1, zxdg_toplevel_decoration_v1_destroy> decoration(
      zxdg_decoration_manager_v1_get_toplevel_decoration(globals.decorations, toplevel.get()));
  uint32_t mode = 0;
  bool configured = false;
  static const zxdg_toplevel_decoration_v1_listener kMode = {
      [](void* data, zxdg_toplevel_decoration_v1*, uint32_t answered) {
        *static_cast<uint32_t*>(data) = answered;
      }};
  zxdg_toplevel_decoration_v1_add_listener(decoration.get(), &kMode, &mode);
  // The compositor's configuration of the window ends with this event.
  static const xdg_surface_listener kConfigured = {
      [](void* data, xdg_surface*, uint32_t) { *static_cast<bool*>(data) = true; }};
  xdg_surface_add_listener(shellSurface.get(), &kConfigured, &configured);
  zxdg_toplevel_decoration_v1_set_mode(decoration.get(),
                                       ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
  // A commit without a buffer: the window is configured, never shown.
  wl_surface_commit(surface.get());
  connection.DispatchUntil([&] { return configured; });
  return mode;
}

WindowFrames AskCompositor() {
  FrameGlobals globals;
  try {
    WaylandConnection connection([&](wl_registry* registry, uint32_t id, const char* interface,
                                     uint32_t) { return globals.Bind(registry, id, interface); });
    // Destroyed before the connection is.
    const OwnedProxy<wl_compositor, wl_compositor_destroy> compositor(globals.compositor);
    const OwnedProxy<xdg_wm_base, xdg_wm_base_destroy> shell(globals.shell);
    const OwnedProxy<zxdg_decoration_manager_v1, zxdg_decoration_manager_v1_destroy> decorations(
        globals.decorations);
    if (decorations == nullptr) {
      // Qt asks for frames only through xdg-decoration; what a compositor
      // offering the KDE protocol alone draws is not known.
      return globals.kdeDecorations ? WindowFrames::kCompositors : WindowFrames::kOwn;
    }
    if (compositor == nullptr || shell == nullptr) return WindowFrames::kCompositors;
    return AnsweredMode(connection, globals) == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
               ? WindowFrames::kOwnWhenAsked
               : WindowFrames::kCompositors;
  } catch (const Exception&) {
    return WindowFrames::kCompositors;
  }
}

}  // namespace

WindowFrames CompositorWindowFrames() {
  static const WindowFrames frames = AskCompositor();
  return frames;
}

void ShowTopLevel(QWidget* window) {
  if (window->isVisible() || QGuiApplication::platformName() != QLatin1String("wayland") ||
      CompositorWindowFrames() != WindowFrames::kOwnWhenAsked) {
    window->show();
    return;
  }
  // Qt asks the compositor for a frame, through xdg-decoration, only for a
  // window that has one as the compositor first shows it; it then draws its
  // own, as it does where the compositor offers none.
  (void)window->winId();
  QWindow* handle = window->windowHandle();
  const Qt::WindowFlags flags = handle->flags();
  handle->setFlags(flags | Qt::FramelessWindowHint);
  window->show();
  handle->setFlags(flags);
}

}  // namespace platform
