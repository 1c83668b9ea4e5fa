// The entry point of kaplo-screencopy.so: wlroots' screen copy alone, which
// needs nothing but Wayland, so that a shot from the command line on such a
// compositor loads nothing of D-Bus, PipeWire or PNG.
#include "platform/errors.h"
#include "platform/linux/desktop/desktop_ways.h"
#include "platform/linux/desktop/display_screencopy.h"

extern "C" __attribute__((visibility("default"))) platform::Display* KaploScreencopyWay(
    int connectNow) {
  auto screencopy = std::make_unique<platform::ScreencopyDisplay>();
  if (connectNow != 0) {
    // The connection that finds screen copy offered is the one shots then use.
    try {
      screencopy->Open();
    } catch (const platform::Exception&) {
      return nullptr;
    }
  }
  return screencopy.release();
}
