// Kaplo's entry: the application with its one window, shooting the screen
// the way chosen for this session; or, from the command line, one shot
// without a window.
#include <cstdio>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_line.h"
#include "platform/application.h"
#include "platform/display.h"
#include "platform/display_choice.h"
#include "platform/file_stream.h"
#include "screenshot.h"
#include "version.h"

using namespace platform;

namespace {

// One shot, as the window's Get NOW! takes it, with nothing of a window
// started; the file's path on stdout, or the report on stderr.
int TakeOneShot(const CommandLine& line) {
  try {
    SetShotNameFormats();
    TakeScreenShot(!line.jpeg, line.jpegQuality);
  } catch (const Exception& error) {
    std::fprintf(stderr, "kaplo: %s\n", TApplication::ReportText(error.Message()).c_str());
    if (!error.Detail().empty()) std::fprintf(stderr, "%s\n", error.Detail().c_str());
    return 1;
  }
  std::printf("%s\n", LastWrittenPath().c_str());
  return 0;
}

int RunWindow(const CommandLine& line) {
  try {
    Application->SetWindowSystemArguments(line.windowSystemOptions);
    Application->Initialize();
    Application->SetTitle("Kaplo");
    Application->SetVersion(KAPLO_PRODUCT_VERSION);
    Application->CreateForm(&Form1);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  }
  Application->Finalize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case Action::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case Action::Version:
      std::printf("kaplo %s\n", KAPLO_FILE_VERSION);
      return 0;
    case Action::Wrong:
      std::fprintf(stderr, "kaplo: %s\n", line.problem.c_str());
      return 2;
    case Action::Shot:
    case Action::Window:
      break;
  }
  const DisplayChoice capture = ChooseDisplay();
  if (capture.display == nullptr) {
    std::fprintf(stderr, "kaplo: %s\n", capture.problem.c_str());
    return 1;
  }
  SelectDisplay(capture.display);
  Application->SetAppId(KAPLO_APP_ID);
  return line.action == Action::Shot ? TakeOneShot(line) : RunWindow(line);
}
