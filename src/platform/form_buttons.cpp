// What Enter and Esc press on a form, alike on every system.
#include "platform/controls.h"
#include "platform/form.h"

namespace platform {

void TForm::ClickFirstEnabledButton(bool (TButton::*flag)() const) {
  for (TControl* control : controls_) {
    auto* button = dynamic_cast<TButton*>(control);
    if (button != nullptr && (button->*flag)() && button->Enabled() && button->Visible()) {
      button->Click();
      return;
    }
  }
}

}  // namespace platform
