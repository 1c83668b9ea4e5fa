#include "command_line.h"

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  auto wrong = [&line](const std::string& problem) {
    line.action = Action::Wrong;
    line.problem = problem;
    return line;
  };
  bool shot = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      line.action = Action::Help;
      return line;
    }
    if (argument == "--version") {
      line.action = Action::Version;
      return line;
    }
    if (argument == "--shot") {
      shot = true;
    } else if (argument == "--jpeg") {
      if (i + 1 >= arguments.size()) return wrong("--jpeg needs a quality (1 to 100)");
      line.jpeg = true;
      line.jpegQuality = arguments[++i];
    } else if (argument.size() > 1 && argument[0] == '-' && argument[1] != '-') {
      line.windowSystemOptions.push_back(argument);
      // The window system's options that take a value take the next word.
      static const char* const kWithValue[] = {"-platform", "-display", "-name", "-style",
                                               "-stylesheet", "-qwindowgeometry",
                                               "-qwindowtitle", "-qwindowicon", "-visual"};
      for (const char* option : kWithValue) {
        if (argument == option && i + 1 < arguments.size()) {
          line.windowSystemOptions.push_back(arguments[++i]);
          break;
        }
      }
    } else {
      return wrong("unknown option \"" + argument + "\" (kaplo --help lists the options)");
    }
  }
  if (line.jpeg && !shot) return wrong("--jpeg goes with --shot");
  if (shot) {
    if (!line.windowSystemOptions.empty()) {
      return wrong("--shot opens no window: \"" + line.windowSystemOptions[0] +
                   "\" has nothing to act on");
    }
    line.action = Action::Shot;
  }
  return line;
}

std::string HelpText() {
  return R"(Usage: kaplo [--shot [--jpeg QUALITY]]

Kaplo takes pictures of the whole primary screen. Without options it opens
its window: one shot at once (Get NOW!), or a timed series of shots.

  --shot          take one shot at once, without a window, and print the
                  path of the file written; exit code 1 when it fails
  --jpeg QUALITY  with --shot: write a JPEG at QUALITY (1 to 100) instead of
                  a BMP at the display's own depth
  --version       print the version
  --help          print this help

Shots land in drive C, the folder $KAPLO_DRIVE_C or, when it is not set,
your home directory, as yyyymmdd_hhmmss.bmp or .jpeg after the local time; a
shot never replaces a file (a second one in the same second is _2, ...).

The screen is reached the way the session offers: the X server, the
compositor's screen copy (wlroots compositors), or the desktop's portals
(GNOME, KDE): a screen cast where the desktop remembers the choice of
screen, else the Screenshot portal. KAPLO_CAPTURE=x11, screencopy, portal or
screencast chooses it.
Window-system options of one dash (-platform, -display ...) go to the window.
)";
}
