#include "platform/linux/window/window_system.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/linux/capture/session_environment.h"

namespace platform {

namespace {

// Qt's X backing store draws right on true-colour visuals of 15 bits or more
// only: on an 8-bit colour-mapped screen it paints nothing, then crashes, and
// on a direct-colour one it leaves the colour map black.
bool QtCanDraw(const Visual* visual, int depth) {
  return depth >= 15 && visual->c_class == TrueColor;
}

// Fills in the X visual for Qt; gives the problem when the screen has none
// it can use, else nothing.
std::string ChooseVisual(::Display* dpy, WindowSystem* choice) {
  const int screen = DefaultScreen(dpy);
  if (QtCanDraw(DefaultVisual(dpy, screen), DefaultDepth(dpy, screen))) return "";
  XVisualInfo wanted{};
  wanted.screen = screen;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* visuals = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &wanted, &count);
  const XVisualInfo* best = nullptr;
  std::string problem;
  for (int i = 0; i < count; ++i) {
    // 24 bits where offered; else the deepest (a 32-bit one may be translucent).
    const int depth = visuals[i].depth;
    if (depth < 15 || (best != nullptr && (best->depth == 24 || depth < best->depth))) continue;
    best = &visuals[i];
  }
  if (best != nullptr) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", best->visualid);
    choice->arguments = {"-visual", id};
  } else {
    static const char* const kClassNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                              "PseudoColor", "TrueColor", "DirectColor"};
    const int visualClass = DefaultVisual(dpy, screen)->c_class;
    problem = "the X screen \"" + EnvironmentText("DISPLAY") +
              "\" offers no true-colour visual of 15 bits or more for Kaplo's window (its own is " +
              std::to_string(DefaultDepth(dpy, screen)) + "-bit " +
              (visualClass >= 0 && visualClass <= 5 ? kClassNames[visualClass] : "?") + ")";
  }
  if (visuals != nullptr) XFree(visuals);
  return problem;
}

}  // namespace

WindowSystem ChooseWindowSystem() {
  WindowSystem choice;
  if (WaylandAnswers()) {
    choice.platform = "wayland";
    return choice;
  }
  if (!EnvironmentText("DISPLAY").empty()) {
    if (::Display* dpy = XOpenDisplay(nullptr)) {
      choice.platform = "xcb";
      const std::string problem = ChooseVisual(dpy, &choice);
      XCloseDisplay(dpy);
      if (!problem.empty()) {
        throw ENoDisplay(problem,
                         "Run the X server at a depth of 24 bits (DefaultDepth 24 in its "
                         "configuration, or -screen 0 WIDTHxHEIGHTx24 for Xvfb), or set DISPLAY "
                         "to one that runs so.");
      }
      return choice;
    }
  }
  throw NoDisplay();
}

}  // namespace platform
