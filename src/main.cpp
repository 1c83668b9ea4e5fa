#include <cstdio>
#include <memory>

#include "platform/display.h"
#include "platform/display_x11.h"
#include "platform/errors.h"
#include "screenshot.h"

int main() {
  platform::SelectDisplay(std::make_shared<platform::X11Display>());
  try {
    TakeScreenShot(true, "90");
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
  }
  return 0;
}
