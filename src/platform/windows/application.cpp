#include "platform/application.h"

#include "platform/form.h"
#include "platform/windows/form_system.h"
#include "platform/windows/win32.h"
// After windows.h, which it builds on.
#include <commctrl.h>

namespace platform {

namespace {

TApplication theApplication;

// A letter that may click a push button: Alt+letter, or a letter typed
// where the focus takes no text (the system's dialog keys would click the
// button by moving the focus onto it).
bool ButtonLetter(const MSG& message) {
  if (message.message == WM_SYSCHAR) return true;
  if (message.message != WM_CHAR) return false;
  const LRESULT wants =
      SendMessageW(message.hwnd, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&message));
  return (wants & (DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTALLKEYS)) == 0;
}

}  // namespace

TApplication* Application = &theApplication;

void LoadLibrariesFromSystemOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Not even the current folder for the DLLs the system loads by name.
  SetDllDirectoryW(L"");
  // The DLLs the system's controls load later, loaded now from the system's
  // folder: a later load by name finds them loaded, also where that load
  // does not follow the default directories (delay-loaded imports under
  // Wine search the program's folder first).
  for (const wchar_t* library : {L"uxtheme.dll", L"msimg32.dll", L"dwmapi.dll"}) {
    LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

void TApplication::Initialize() {
  // Common Controls 6, as the manifest's activation context names it.
  auto* const initialize =
      SystemFunctionOf<decltype(InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
  if (initialize == nullptr) return;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  initialize(&controls);
}

// The executable's version resource says the version to the system.
void TApplication::SetVersion(const std::string&) {}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (mainForm_ == nullptr) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->Show();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The dialog keys of the form the message is for.
    const HWND form = mainForm_->Native();
    const bool forForm = form != nullptr && (message.hwnd == form || IsChild(form, message.hwnd));
    if (forForm && ButtonLetter(message) &&
        mainForm_->OwnSystem().ClickButtonForLetter(static_cast<wchar_t>(message.wParam))) {
      continue;
    }
    if (forForm && mainForm_->OwnSystem().ArrowKey(message)) continue;
    if (forForm && IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::DestroyForms() {
  while (!forms_.empty()) forms_.pop_back();
  mainForm_ = nullptr;
}

void TApplication::Finalize() { DestroyForms(); }

void TApplication::ShowMessageBox(const std::string& caption, const std::string& text,
                                  const std::string& detail) {
  const HWND owner = mainForm_ != nullptr && mainForm_->Visible() ? mainForm_->Native() : nullptr;
  // The message stays the text as designed; the detail line says where and why.
  const std::string shown = detail.empty() ? text : text + "\n\n" + detail;
  MessageBoxW(owner, Wide(shown).c_str(), Wide(caption).c_str(),
              MB_OK | MB_ICONERROR | (owner == nullptr ? MB_TASKMODAL : 0));
}

}  // namespace platform
