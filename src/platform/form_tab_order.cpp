// The order the focus moves in by Tab, Shift+Tab and the arrow keys, alike
// on every system.
#include <algorithm>

#include "platform/controls.h"
#include "platform/form.h"

namespace platform {

// Controls with a negative tab order are left out of the sequence altogether.
std::vector<TControl*> TForm::TabSequence() const {
  std::vector<TControl*> sequence;
  for (TControl* control : controls_) {
    if (control->TabOrder() >= 0) sequence.push_back(control);
  }
  // Stable, so controls that share a tab order keep their order in controls_.
  std::stable_sort(sequence.begin(), sequence.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  return sequence;
}

TControl* TForm::NextInTabOrder(TControl* from, bool forward, bool tabStopsOnly) const {
  const std::vector<TControl*> sequence = TabSequence();
  const int n = static_cast<int>(sequence.size());
  if (n == 0) return nullptr;
  const auto at = std::find(sequence.begin(), sequence.end(), from);
  // A control outside the sequence, or null, starts one place beyond an end: the first step then
  // lands on 0 going forward, on n - 1 going back.
  int index = at == sequence.end() ? (forward ? -1 : n) : static_cast<int>(at - sequence.begin());
  for (int step = 0; step < n; ++step) {
    // Adding n keeps the index from going negative: back from 0 with n = 5, -1 % 5 is -1, and -1 +
    // 5 gives 4. After n steps the search is back at the start, so a lone usable control is its
    // own successor.
    index = ((forward ? index + 1 : index - 1) % n + n) % n;
    TControl* candidate = sequence[index];
    if (candidate->Enabled() && candidate->Visible() && (!tabStopsOnly || candidate->TabStop())) {
      return candidate;
    }
  }
  return nullptr;
}

bool TForm::MoveFocusByArrow(TControl* focused, bool forward) {
  using Kind = TControl::Kind;
  const Kind kind = focused != nullptr ? focused->ControlKind() : Kind::Other;
  // False means the arrow was not used here; true is given even when no control can take the
  // focus.
  if (kind != Kind::Button && kind != Kind::CheckBox && kind != Kind::RadioButton) return false;
  TControl* next = NextInTabOrder(focused, forward, false);
  if (next == nullptr) return true;
  next->SetFocus();
  if (next->ControlKind() == Kind::RadioButton) static_cast<TRadioButton*>(next)->SetChecked(true);
  return true;
}

}  // namespace platform
