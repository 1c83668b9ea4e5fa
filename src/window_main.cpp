// Kaplo's window: the application with its one window, shooting the screen
// the way chosen for this session. Started by kaplo, with its command line.
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_line.h"
#include "platform/app_id.h"
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/screen_connection.h"
#include "version.h"

using namespace platform;

int main(int argc, char** argv) {
  LoadLibrariesFromSystemOnly();
  const CommandLine line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != Action::Window) {
    ReportOnStderr("kaplo-window", line.action == Action::Wrong
                                       ? line.problem
                                       : "takes only the window system's options");
    return 2;
  }
  if (!ConnectToScreen(line.display)) return 1;
  SetAppId(KAPLO_APP_ID);
  try {
    Application->SetWindowSystemArguments(line.windowSystemOptions);
    Application->Initialize();
  } catch (const ENoDisplay& none) {
    // Nothing to show the window on: said where Kaplo was started.
    ReportOnStderr("kaplo", none.Message(), none.Detail());
    return 1;
  }
  try {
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
