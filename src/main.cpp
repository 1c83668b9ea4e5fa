// Kaplo's entry: the application with its one window, shooting the screen
// the way chosen for this session.
#include <cstdio>

#include "Unit1.h"
#include "platform/application.h"
#include "platform/display.h"
#include "platform/display_choice.h"
#include "version.h"

using namespace platform;

int main() {
  const DisplayChoice capture = ChooseDisplay();
  if (capture.display == nullptr) {
    std::fprintf(stderr, "kaplo: %s\n", capture.problem.c_str());
    return 1;
  }
  try {
    SelectDisplay(capture.display);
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
