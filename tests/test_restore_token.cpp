// The screen cast's restore token as Kaplo keeps it between runs: only a
// token as desktops make them is read or kept, only from a plain file of its
// own, and never by waiting on what stands in the file's place.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/desktop/restore_token.h"
#include "support.h"

using namespace platform;
using namespace testing_support;

namespace {

// A state folder of the test's own, as XDG_STATE_HOME.
class StateFolder {
 public:
  StateFolder() {
    char pattern[] = "/tmp/kaplo-state.XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    mkdir((folder_ + "/kaplo").c_str(), 0700);
  }
  ~StateFolder() { RunCommand("rm -rf '" + folder_ + "'"); }
  std::string TokenPath() const { return folder_ + "/kaplo/screencast-restore-token"; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

constexpr const char* kUuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

TEST(RestoreToken, OnlyATokenAsDesktopsMakeThemIsReadOrKept) {
  struct Case {
    const char* name;
    std::string text;
    bool isToken;
  };
  const Case cases[] = {
      {"a UUID", kUuid, true},
      {"letters, digits, - _ .", "Ab9-_.z", true},
      {"empty", "", false},
      {"with a slash", "3f2504e0/../../x", false},
      {"with a space", "3f2504e0 4f89", false},
      {"with a quote", "3f2504e0'4f89", false},
      {"with a control character", std::string("3f2504e0\x01", 9), false},
      {"non-ASCII", "3f2504e0\xc3\xa9", false},
      {"257 characters", std::string(257, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateFolder state;
    WriteText(state.TokenPath(), c.text + "\n");
    EXPECT_EQ(ReadRestoreToken(), c.isToken ? c.text : "");
    unlink(state.TokenPath().c_str());
    EXPECT_EQ(KeepRestoreToken(c.text), c.isToken);
    EXPECT_EQ(FileExists(state.TokenPath()), c.isToken);
    if (c.isToken) {
      EXPECT_EQ(ReadRestoreToken(), c.text);
    }
  }
}

// Something else in the token's place is never read, nor waited on; a new
// token replaces it where it can (never writing through a link), and says
// where it cannot.
TEST(RestoreToken, OnlyAPlainFileIsReadAndNothingWaits) {
  struct Case {
    const char* name;
    const char* make;  // a shell command that puts it in the token's place, $T
    bool replaced;     // a new token takes its place
  };
  const Case cases[] = {
      {"a named pipe", "mkfifo \"$T\"", true},
      {"a folder", "mkdir \"$T\"", false},
      {"a link to a token", "printf %s 3f2504e0 > \"$T.real\" && ln -s \"$T.real\" \"$T\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateFolder state;
    RunCommand("T='" + state.TokenPath() + "'; " + c.make);
    // A read that waited on the pipe would never come back.
    EXPECT_EQ(ReadRestoreToken(), "");
    EXPECT_EQ(KeepRestoreToken(kUuid), c.replaced);
    EXPECT_EQ(ReadRestoreToken(), c.replaced ? kUuid : "");
    // What a link pointed to is left as it was.
    if (FileExists(state.TokenPath() + ".real")) {
      EXPECT_EQ(RunCommand("cat '" + state.TokenPath() + ".real'"), "3f2504e0");
    }
  }
}

TEST(RestoreToken, AKeptTokenIsTheUsersAlone) {
  StateFolder state;
  rmdir((state.Folder() + "/kaplo").c_str());  // the folder is made as needed
  ASSERT_TRUE(KeepRestoreToken(kUuid));
  struct stat info {};
  ASSERT_EQ(stat(state.TokenPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadRestoreToken(), kUuid);
}

}  // namespace
