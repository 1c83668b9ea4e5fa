/*
 * Keeps the one display the process copies from: SelectDisplay replaces it, and CurrentDisplay
 * raises EOutOfResources while none is selected.
 */
#include "platform/display.h"

#include "platform/errors.h"

namespace platform {

namespace {
std::shared_ptr<Display>& Selected() {
  static std::shared_ptr<Display> selected;
  return selected;
}
}  // namespace

void SelectDisplay(std::shared_ptr<Display> display) { Selected() = std::move(display); }

Display& CurrentDisplay() {
  if (!Selected()) throw EOutOfResources("No display selected");
  return *Selected();
}

}  // namespace platform
