// Tells what the system knows of the top-level windows of one title, for the
// end-to-end tests on Wine: each window's place, client area and state, and
// each of its controls' class, text, state and focus, one line each.
//   window_probe.exe TITLE
//   window_probe.exe --screen FILE.ppm   (the primary screen as GDI sees it)
//   window_probe.exe --accessible TITLE  (what a screen reader is told)
// window <class> visible=<0|1> x=<left> y=<top> client=<width>x<height> at=<x>,<y>
//   control <class> id=<id> visible=<0|1> enabled=<0|1> focused=<0|1> checked=<0|1>
//           rect=<l>,<t>,<r>,<b> text=<text>   (on one line)
// (checked: a check box or radio button that is checked; a control's
// rectangle in its window's client area, in pixels).
// Texts are UTF-8, with line breaks written as \n.
// With --accessible, the window and each of its controls in the windows'
// order, as the system's accessibility (MSAA, oleacc) presents them:
// <role> "<name>", the role in the system's own words (GetRoleText).
#include <windows.h>
// After windows.h, which they build on.
#include <ole2.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), count,
                      nullptr, nullptr);
  return utf8;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// WM_GETTEXT, which the system carries to the other process (GetWindowText
// would not ask an edit control there).
std::string TextOf(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, &length);
  return Escaped(Utf8(text));
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return Utf8(name);
}

struct Search {
  std::wstring title;
};

BOOL CALLBACK PrintControl(HWND control, LPARAM focus) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  const std::string cls = ClassOf(control);
  DWORD_PTR check = BST_UNCHECKED;
  if (cls == "Button") {
    SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &check);
  }
  std::printf(
      "  control %s id=%d visible=%d enabled=%d focused=%d checked=%d rect=%ld,%ld,%ld,%ld "
      "text=%s\n",
      cls.c_str(), GetDlgCtrlID(control), IsWindowVisible(control) ? 1 : 0,
      IsWindowEnabled(control) ? 1 : 0, reinterpret_cast<HWND>(focus) == control ? 1 : 0,
      check == BST_CHECKED ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom,
      TextOf(control).c_str());
  return TRUE;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM searchParameter) {
  const auto* search = reinterpret_cast<const Search*>(searchParameter);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  if (search->title != title) return TRUE;
  RECT frame{};
  GetWindowRect(window, &frame);
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::printf("window %s visible=%d x=%ld y=%ld client=%ldx%ld at=%ld,%ld\n",
              ClassOf(window).c_str(), IsWindowVisible(window) ? 1 : 0, frame.left, frame.top,
              client.right, client.bottom, origin.x, origin.y);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
  EnumChildWindows(window, PrintControl, reinterpret_cast<LPARAM>(thread.hwndFocus));
  return TRUE;
}

// The primary screen read through GDI into 32-bit rows, written as a PPM.
int WriteScreen(const wchar_t* path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ before = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  FILE* out = _wfopen(path, L"wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", width, height);
  const auto* pixels = static_cast<const unsigned char*>(bits);
  for (int i = 0; i < width * height; ++i) {
    const unsigned char rgb[3] = {pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]};
    std::fwrite(rgb, 1, 3, out);
  }
  std::fclose(out);
  SelectObject(memory, before);
  DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return 0;
}

// The role and name the system's accessibility gives `window`'s client
// object, as a screen reader reads them.
std::string Accessible(HWND window) {
  // The system's own object for a standard control, as AccessibleObjectFromWindow
  // gives for a window that has none of its own (Wine answers that call
  // with its UI Automation object instead).
  IAccessible* accessible = nullptr;
  // IAccessible's own id, spelt out: the import libraries' copy does not match.
  static const IID kAccessible = {
      0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  const HRESULT got = CreateStdAccessibleObject(window, OBJID_CLIENT, kAccessible,
                                                reinterpret_cast<void**>(&accessible));
  if (got != S_OK || accessible == nullptr) {
    char code[32];
    std::snprintf(code, sizeof code, "none 0x%08lx", static_cast<unsigned long>(got));
    return code;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role;
  VariantInit(&role);
  std::string roleText = "?";
  if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
    wchar_t text[128] = {};
    GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
    roleText = Utf8(text);
  }
  BSTR name = nullptr;
  std::string nameText;
  if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
    nameText = Escaped(Utf8(std::wstring(name, SysStringLen(name))));
    SysFreeString(name);
  }
  accessible->Release();
  return roleText + " \"" + nameText + "\"";
}

BOOL CALLBACK PrintAccessibleWindow(HWND window, LPARAM searchParameter) {
  const auto* search = reinterpret_cast<const Search*>(searchParameter);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  if (search->title != title || ClassOf(window) == "#32770") return TRUE;
  std::printf("%s\n", Accessible(window).c_str());
  // The controls in the windows' order, which is the order the system reads them in.
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    std::printf("  %s%s\n", Accessible(child).c_str(), IsWindowVisible(child) ? "" : " hidden");
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--screen") return WriteScreen(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"--accessible") {
    CoInitialize(nullptr);
    Search search{argv[2]};
    EnumWindows(PrintAccessibleWindow, reinterpret_cast<LPARAM>(&search));
    std::fflush(stdout);
    CoUninitialize();
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_probe TITLE | --screen FILE.ppm\n");
    return 2;
  }
  Search search{argv[1]};
  EnumWindows(PrintWindow, reinterpret_cast<LPARAM>(&search));
  std::fflush(stdout);
  return 0;
}
