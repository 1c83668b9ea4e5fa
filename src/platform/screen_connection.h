// Reaching the screen the shots are taken of: once at start, and held open
// for the length of a series.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Chooses how this session's screen is reached and connects to it; where it
// cannot be reached, says why on stderr ("kaplo: ...") and gives false.
bool ConnectToScreen();

// A series begins: the screen is held for its shots until
// ReleaseScreenAfterSeries (a desktop that streams the screen starts the
// stream and sends its first frame; it may ask the user first). Raises when
// the screen cannot be had for the series. `lost` runs later, as an event
// handler, when the desktop takes the screen back during the series, with
// the reason.
void HoldScreenForSeries(std::function<void(const std::string& why)> lost);
void ReleaseScreenAfterSeries();

}  // namespace platform
