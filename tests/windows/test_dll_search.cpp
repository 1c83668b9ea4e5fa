// Where kaplo.exe looks for DLLs it loads by name once its first act is
// done: the system's folder alone, never the program's own, where a
// download folder may hold anything. planted.dll lies beside this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/application.h"

namespace {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

TEST(DllSearch, AfterTheFirstActADllBesideTheProgramIsNotFoundByName) {
  ASSERT_NE(GetFileAttributesW((ProgramFolder() + L"planted.dll").c_str()),
            INVALID_FILE_ATTRIBUTES)
      << "planted.dll lies beside the test program";
  platform::LoadLibrariesFromSystemOnly();
  EXPECT_EQ(LoadLibraryW(L"planted.dll"), nullptr);
  EXPECT_EQ(LoadLibraryExW(L"planted.dll", nullptr, 0), nullptr);
  // A system DLL is still found by name.
  EXPECT_NE(LoadLibraryW(L"version.dll"), nullptr);
}

}  // namespace
