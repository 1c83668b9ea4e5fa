// On Windows the screen is GDI's, always there for a desktop program.
#include "platform/screen_connection.h"

namespace platform {

bool ConnectToScreen(const std::string&) { return true; }

void HoldScreenForSeries(std::function<void(const std::string&)>) {}
void ReleaseScreenAfterSeries() {}
// GDI copies the screen as it is now.
void WindowLeftScreen() {}

}  // namespace platform
