// Reaching the screen the shots are taken of, once at start.
#pragma once

namespace platform {

// Chooses how this session's screen is reached and connects to it; where it
// cannot be reached, says why on stderr ("kaplo: ...") and gives false.
bool ConnectToScreen();

}  // namespace platform
