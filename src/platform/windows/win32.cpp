/*
 * Converts text between UTF-8 and UTF-16, turns system error codes into readable messages and
 * looks up functions in system DLLs. Error texts arrive as UTF-16 and go through Utf8, so callers
 * handle UTF-8 only.
 */
#include "platform/windows/win32.h"

namespace platform {

std::wstring Wide(const std::string& utf8) {
  // The API treats a length of 0 as an error, so empty text returns before the call.
  if (utf8.empty()) return L"";
  // This first call only measures. The length is passed explicitly, so the count includes no
  // terminating null: "é", two bytes of UTF-8, gives 1.
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), count,
                      nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree has to release it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : Utf8(message);
}

void* SystemFunction(const wchar_t* library, const char* function) {
  // Loaded once and kept for the life of the process, as a static import would be.
  const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, function));
}

std::string LastSystemErrorText(const std::string& otherwise) {
  // Read before anything else here, as a further API call may replace the thread's code.
  const DWORD code = GetLastError();
  return code == 0 ? otherwise : SystemErrorText(code);
}

}  // namespace platform
