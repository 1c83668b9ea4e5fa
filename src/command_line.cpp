#include "command_line.h"

namespace {

// The window system's own options (Qt's, and those of its X11 platform), and
// whether each takes a value.
struct WindowSystemOption {
  const char* name;
  bool takesValue;
};
constexpr WindowSystemOption kWindowSystemOptions[] = {
    {"-platform", true},    {"-platformpluginpath", true}, {"-platformtheme", true},
    {"-plugin", true},      {"-qmljsdebugger", true},      {"-qwindowgeometry", true},
    {"-qwindowicon", true}, {"-qwindowtitle", true},       {"-reverse", false},
    {"-session", true},     {"-style", true},              {"-stylesheet", true},
    {"-widgetcount", false}, {"-display", true},           {"-geometry", true},
    {"-name", true},        {"-title", true},              {"-visual", true},
    {"-ncols", true},       {"-cmap", false},              {"-im", true},
    {"-inputstyle", true},  {"-nograb", false},            {"-dograb", false},
    {"-sync", false},
};

const WindowSystemOption* WindowSystemOptionNamed(const std::string& name) {
  for (const WindowSystemOption& option : kWindowSystemOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A JPEG quality as the command line takes it: a whole number from 1 to 100.
bool IsQuality(const std::string& text) {
  if (text.empty() || text.size() > 3) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int value = std::stoi(text);
  return value >= 1 && value <= 100;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  auto wrong = [&line](const std::string& problem) {
    line.action = Action::Wrong;
    line.problem = problem;
    return line;
  };
  auto quality = [&](const std::string& text) {
    if (!IsQuality(text)) {
      wrong("--jpeg takes a whole number from 1 to 100, not \"" + text + "\"");
      return false;
    }
    line.jpeg = true;
    line.jpegQuality = text;
    return true;
  };
  bool shot = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // The end of the options; Kaplo takes nothing else.
      if (i + 1 < arguments.size()) {
        return wrong("unexpected argument \"" + arguments[i + 1] +
                     "\" (kaplo --help lists the options)");
      }
      break;
    }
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
      if (!quality(arguments[++i])) return line;
    } else if (argument.rfind("--jpeg=", 0) == 0) {
      if (!quality(argument.substr(7))) return line;
    } else if (const WindowSystemOption* option = WindowSystemOptionNamed(argument)) {
      line.windowSystemOptions.push_back(argument);
      if (option->takesValue) {
        if (i + 1 >= arguments.size()) return wrong(argument + " needs a value");
        line.windowSystemOptions.push_back(arguments[++i]);
        if (argument == "-display") line.display = arguments[i];
      }
    } else {
      const char* what = argument.size() > 1 && argument[0] == '-' ? "option" : "argument";
      return wrong(std::string("unknown ") + what + " \"" + argument +
                   "\" (kaplo --help lists the options)");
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
  --jpeg QUALITY  with --shot: write a JPEG at QUALITY (a whole number from
                  1 to 100) instead of a BMP at the display's own depth;
                  also --jpeg=QUALITY
  --version       print the version
  --help, -h      print this help

Shots land in drive C, the folder $KAPLO_DRIVE_C or, when it is not set,
your home directory, as yyyymmdd_hhmmss.bmp or .jpeg after the local time; a
shot never replaces a file (a second one in the same second is _2, ...).

The screen is reached the way the session offers: the X server, the
compositor's screen copy (wlroots compositors), or the desktop's portals
(GNOME, KDE): a screen cast where the desktop remembers the choice of
screen, else the Screenshot portal. KAPLO_CAPTURE=x11, screencopy, portal or
screencast chooses it.
Window-system options of one dash (-platform, -display ...) go to the window;
-display also names the X server whose screen is shot. -- ends the options.
)";
}
