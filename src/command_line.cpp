/*
 * Turns the argument list into one CommandLine, reading left to right and then checking that the
 * options given fit together. The reading loop tries Kaplo's own options first and looks in the
 * window system's table only for what is left, so a word found in neither is refused. The first
 * problem met ends the reading with Action::Wrong and its message. Rules that join several options
 * wait until the loop is over, so "--count 3 --every 5 --shot" means the same as with --shot
 * first.
 */
#include "command_line.h"

#include <cstdint>

namespace {

// The window system's own options (Qt's, and those of its X11 platform), and
// whether each takes a value.
struct WindowSystemOption {
  const char* name;
  bool takesValue;
};
// The flag keeps the reading in step: were -style marked as taking no value, the "fusion" of
// "-style fusion" would be read as an argument of its own and refused. Names match whole and with
// one dash, so "--platform" is not found here.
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

// The result points into the constant table and stays valid for the whole run; null means the name
// is not one of these options.
const WindowSystemOption* WindowSystemOptionNamed(const std::string& name) {
  for (const WindowSystemOption& option : kWindowSystemOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A whole number from 1 to `largest` as the command line takes it: digits
// alone, no sign, no blank, no more digits than `largest` has.
bool ReadWholeNumber(const std::string& text, int largest, int* value) {
  // The length limit comes before the conversion, so std::stoll never meets a number too long for
  // it. With `largest` 100, three digits may pass: "007" reads as 7, while "0100" is refused for
  // its fourth digit.
  if (text.empty() || text.size() > std::to_string(largest).size()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long long read = std::stoll(text);
  // The digit count alone still lets through "0" and, for a largest of 100, "101" to "999".
  if (read < 1 || read > largest) return false;
  *value = static_cast<int>(read);
  return true;
}

// An option that takes a value, as "--name VALUE" or "--name=VALUE": true
// where arguments[*i] is it, *i then at the last argument it took; *value
// is its value, and *missing is true where "--name" ends the command line.
bool OptionWithValue(const std::vector<std::string>& arguments, size_t* i, const std::string& name,
                     std::string* value, bool* missing) {
  const std::string& argument = arguments[*i];
  *missing = false;
  // The "=" is part of the prefix, so "--counter=5" is not taken for --count. "--count=" matches
  // with an empty value, which ReadWholeNumber then refuses.
  if (argument.rfind(name + "=", 0) == 0) {
    *value = argument.substr(name.size() + 1);
    return true;
  }
  if (argument != name) return false;
  *missing = *i + 1 >= arguments.size();
  // The next argument is the value whatever it looks like: "--jpeg --shot" takes "--shot" as the
  // quality, which is then refused as no number. Moving *i here keeps the caller's loop from
  // reading the value again.
  if (!*missing) *value = arguments[++*i];
  return true;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  // Changes `line` itself and also returns a copy of it, so the reading can end with "return
  // wrong(...)". The two lambdas below drop that copy and return false, and their caller then
  // returns the changed `line`.
  auto wrong = [&line](const std::string& problem) {
    line.action = Action::Wrong;
    line.problem = problem;
    return line;
  };
  auto quality = [&](const std::string& text) {
    int value = 0;
    if (!ReadWholeNumber(text, 100, &value)) {
      wrong("--jpeg takes a whole number from 1 to 100, not \"" + text + "\"");
      return false;
    }
    line.jpeg = true;
    // The text is kept as typed, so "090" stays "090"; the number read from it serves only for the
    // range check.
    line.jpegQuality = text;
    return true;
  };
  // The series' count and interval: up to the largest number the window's fields hold.
  auto seriesNumber = [&](const std::string& option, const std::string& text, int* value) {
    if (!ReadWholeNumber(text, INT32_MAX, value)) {
      wrong(option + " takes a whole number from 1 to " + std::to_string(INT32_MAX) + ", not \"" +
            text + "\"");
      return false;
    }
    return true;
  };
  // Remembered apart from line.action, which stays Window until the checks after the loop have
  // passed.
  bool shot = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string value;
    bool missing = false;
    if (argument == "--") {
      // The end of the options; Kaplo takes nothing else.
      if (i + 1 < arguments.size()) {
        return wrong("unexpected argument \"" + arguments[i + 1] +
                     "\" (kaplo --help lists the options)");
      }
      break;
    }
    // Ends the reading at once: nothing after --help is looked at, but a mistake before it is
    // still reported as wrong.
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
    } else if (OptionWithValue(arguments, &i, "--jpeg", &value, &missing)) {
      if (missing) return wrong("--jpeg needs a quality (1 to 100)");
      if (!quality(value)) return line;
    } else if (OptionWithValue(arguments, &i, "--count", &value, &missing)) {
      if (missing) return wrong("--count needs a number of shots");
      if (!seriesNumber("--count", value, &line.count)) return line;
    } else if (OptionWithValue(arguments, &i, "--every", &value, &missing)) {
      if (missing) return wrong("--every needs a number of seconds");
      if (!seriesNumber("--every", value, &line.every)) return line;
    } else if (const WindowSystemOption* option = WindowSystemOptionNamed(argument)) {
      line.windowSystemOptions.push_back(argument);
      if (option->takesValue) {
        if (i + 1 >= arguments.size()) return wrong(argument + " needs a value");
        // `argument` still refers to the option's name after i has moved on to the value, which
        // the test for -display relies on. When -display is repeated, each pair is kept in the
        // list and the last value stands in line.display.
        line.windowSystemOptions.push_back(arguments[++i]);
        if (argument == "-display") line.display = arguments[i];
      }
    } else {
      // The size test keeps argument[0] off an empty string, and makes a lone "-" an "argument"
      // rather than an "option".
      const char* what = argument.size() > 1 && argument[0] == '-' ? "option" : "argument";
      return wrong(std::string("unknown ") + what + " \"" + argument +
                   "\" (kaplo --help lists the options)");
    }
  }
  if (line.jpeg && !shot) return wrong("--jpeg goes with --shot");
  // Zero stands for "not given" in count and every, which works because seriesNumber accepts
  // nothing below 1.
  if (line.count > 0 && !shot) return wrong("--count goes with --shot");
  if (line.every > 0 && !shot) return wrong("--every goes with --shot");
  if (line.count > 0 && line.every == 0) {
    return wrong("--count goes with --every: N shots, one every T seconds");
  }
  if (line.every > 0 && line.count == 0) {
    return wrong("--every goes with --count: N shots, one every T seconds");
  }
  if (shot) {
    if (!line.windowSystemOptions.empty()) {
      return wrong("--shot opens no window: \"" + line.windowSystemOptions[0] +
                   "\" has nothing to act on");
    }
    // Count and every are now both zero or both set, so looking at count alone tells a series from
    // one shot.
    line.action = line.count > 0 ? Action::Series : Action::Shot;
  }
  return line;
}

std::string HelpText() {
  // The text begins right after the opening parenthesis, so no blank line comes first, and it ends
  // with its own newline. Its ranges and option names are written out by hand and must follow the
  // checks above.
  return R"(Usage: kaplo [--shot [--jpeg QUALITY] [--count N --every T]]

Kaplo takes pictures of the whole primary screen. Without options it opens
its window: one shot at once (Get NOW!), or a timed series of shots.

  --shot          take one shot at once, without a window, and print the
                  path of the file written; exit code 1 when it fails
  --jpeg QUALITY  with --shot: write a JPEG at QUALITY (a whole number from
                  1 to 100) instead of a BMP at the display's own depth;
                  also --jpeg=QUALITY
  --count N --every T
                  with --shot: a timed series, N shots one every T seconds
                  (whole numbers from 1), the first at once, each path
                  printed as it is written; Ctrl+C or SIGTERM ends it after
                  the shot in progress, saying on stderr after how many of
                  the N shots (exit code 130 for Ctrl+C, 143 for SIGTERM);
                  a failed shot ends it (exit code 1); also --count=N,
                  --every=T
  --version       print the version
  --help, -h      print this help

Shots land in drive C, the folder $KAPLO_DRIVE_C or, when it is not set,
your home directory, as yyyymmdd_hhmmss.bmp or .jpeg after the local time; a
shot never replaces a file (a second one in the same second is _2, ...).

The screen is reached the way the session offers: the X server, the
compositor's screen copy (wlroots compositors), or the desktop's portals
(GNOME, KDE): a screen cast where the desktop remembers the choice of
screen, else the Screenshot portal; a series holds one screen cast for all
its shots, the desktop asking which screen to share where it remembers
nothing. KAPLO_CAPTURE=x11, screencopy, portal or screencast chooses it.
Window-system options of one dash (-platform, -display ...) go to the window;
-display also names the X server whose screen is shot. -- ends the options.
)";
}
