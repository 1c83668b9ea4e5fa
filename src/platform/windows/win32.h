// The Windows API as the platform's Windows half uses it, and the text
// conversions between the program's UTF-8 and the system's UTF-16.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace platform {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The system's own text for an error code (FormatMessage), without the line
// break it ends with; "error N" where the system has none.
std::string SystemErrorText(DWORD code);

// A function of a system DLL that is not among the ones every process has
// (comctl32, dwmapi), loaded from the system's folder on first use; null
// where the system has no such DLL or function.
void* SystemFunction(const wchar_t* library, const char* function);
template <class Function>
Function* SystemFunctionOf(const wchar_t* library, const char* function) {
  return reinterpret_cast<Function*>(SystemFunction(library, function));
}

// GetLastError's text, or `otherwise` when the call left no error code (many
// GDI calls do not).
std::string LastSystemErrorText(const std::string& otherwise = "");

}  // namespace platform
