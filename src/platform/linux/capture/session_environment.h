// The session as its environment names it: the variables Kaplo reads, and
// whether the Wayland compositor named there answers. The window, the
// choice of a way to the screen and the command line all ask here.
#pragma once

#include <string>

#include "platform/errors.h"

namespace platform {

// The value of the environment variable `name`; empty where it is unset.
std::string EnvironmentText(const char* name);

// The socket WAYLAND_DISPLAY names: a relative name lives in
// XDG_RUNTIME_DIR. Empty where WAYLAND_DISPLAY is unset.
std::string WaylandSocketPath();

// Whether a Wayland compositor answers at WAYLAND_DISPLAY: its socket takes
// a connection, as the Wayland library would reach it, without loading it.
bool WaylandAnswers();

// What is said where the session names no display at all.
extern const char kNoDisplayNamed[];

// Where neither the Wayland compositor nor the X server the environment
// names can be reached: what is missing, in one line, and under it how to
// reach a display. The window and the command line say it alike.
ENoDisplay NoDisplay();

}  // namespace platform
