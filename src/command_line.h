// What the command line asks of Kaplo: its window (the default), one shot
// or a timed series of shots without a window, the help or the version. The window system's own
// options of one dash (-platform, -display ...) are handed on to it; any other option is wrong.
#pragma once

#include <string>
#include <vector>

enum class Action { Window, Shot, Series, Help, Version, Wrong };

struct CommandLine {
  Action action = Action::Window;
  bool jpeg = false;
  std::string jpegQuality;                       // the text given after --jpeg
  int count = 0;                                 // with Action::Series: --count, the shots
  int every = 0;                                 // with Action::Series: --every, in seconds
  std::vector<std::string> windowSystemOptions;  // for the window
  std::string display;                           // what -display names, if given
  std::string problem;                           // with Action::Wrong
};

CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// What --help prints.
std::string HelpText();
