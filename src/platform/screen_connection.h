// Reaching the screen the shots are taken of: once at start, and held open
// for the length of a series.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Chooses how this session's screen is reached and connects to it; where it
// cannot be reached, says why on stderr ("kaplo: ...") and gives false.
// `display`: the X server the window system was told to show the window on
// (-display), which is then also the screen shot; empty when none was.
bool ConnectToScreen(const std::string& display = "");

// A series begins: the screen is held for its shots until
// ReleaseScreenAfterSeries (a desktop that streams the screen starts the
// stream and sends its first frame; it may ask the user first). Raises when
// the screen cannot be had for the series. `lost` runs later, as an event
// handler, when the desktop takes the screen back during the series, with
// the reason.
void HoldScreenForSeries(std::function<void(const std::string& why)> lost);
void ReleaseScreenAfterSeries();

// The program's window has left the screen (the window system has carried
// out its hiding): a screen fed by a stream must not hand out a frame that
// may still show it.
void WindowLeftScreen();

}  // namespace platform
