// Kaplo's entry: the application with its one window, on the X display.
#include <memory>

#include "Unit1.h"
#include "platform/application.h"
#include "platform/display.h"
#include "platform/display_x11.h"
#include "version.h"

using namespace platform;

int main() {
  try {
    SelectDisplay(std::make_shared<X11Display>());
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
