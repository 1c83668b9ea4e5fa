// Kaplo's entry. From the command line: one shot or a timed series without
// a window, the help or the version, none of which loads anything of a
// window system. Otherwise the window, which is a program of its own
// (kaplo-window) that this one becomes, so that a shot from a keyboard
// shortcut starts in a few milliseconds instead of loading the window's
// libraries first.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/linux/capture/display.h"
#include "platform/linux/capture/installed_files.h"
#include "platform/linux/capture/owned_fd.h"
#include "screenshot.h"
#include "shot_command.h"
#include "shot_series.h"
#include "version.h"

using namespace platform;

namespace {

// Standard input, output and error that a launcher left closed are opened on
// /dev/null before anything else is opened, so that no connection or file
// takes their numbers and receives what is printed.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      OwnedFd opened(open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
      if (opened.get() == fd) opened.release();  // it stands in for the closed one from now on
    }
  }
}

// One shot, as the window's Get NOW! takes it; the file's path on stdout,
// or the report on stderr.
int TakeOneShot(const CommandLine& line) {
  const std::shared_ptr<Display> display = DisplayForShots();
  if (display == nullptr) return 1;
  try {
    display->PrepareForOneShot();
    SetShotNameFormats();
    TakeScreenShot(!line.jpeg, line.jpegQuality);
  } catch (const Exception& error) {
    SayFailure(error);
    return 1;
  }
  // The shot stays written; a path that cannot be told is a failure.
  return Print(LastWrittenPath() + "\n") ? 0 : 1;
}

// The window program: beside this one (a build tree), else where it is installed.
std::string WindowProgram() { return KaploFile("kaplo-window", X_OK, KAPLO_WINDOW_PROGRAM); }

int OpenWindow(const CommandLine& line, char** argv) {
  // The screen shot is the one the window is shown on.
  if (!line.display.empty()) setenv("DISPLAY", line.display.c_str(), 1);
  signal(SIGPIPE, SIG_DFL);
  const std::string program = WindowProgram();
  execv(program.c_str(), argv);  // argv[0] stays "kaplo", the name the window system sees
  ReportOnStderr("kaplo", "cannot start the window (" + program + "): " + std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // A closed pipe is an error to say, not a signal that ends Kaplo unsaid.
  signal(SIGPIPE, SIG_IGN);
  const CommandLine line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case Action::Help:
      return Print(HelpText()) ? 0 : 1;
    case Action::Version:
      return Print(std::string("kaplo ") + KAPLO_VERSION + "\n") ? 0 : 1;
    case Action::Wrong:
      ReportOnStderr("kaplo", line.problem);
      return 2;
    case Action::Shot: {
      // Once the file is named and its path told, nothing is left to tidy:
      // the process ends at once rather than take its libraries apart.
      const int code = TakeOneShot(line);
      std::fflush(nullptr);
      _exit(code);
    }
    case Action::Series:
      return TakeSeries(line.count, line.every, !line.jpeg, line.jpegQuality);
    case Action::Window:
      break;
  }
  return OpenWindow(line, argv);
}
