// The screen cast's restore token as Kaplo keeps it between runs: only a
// token as desktops make them is read or kept, only from a plain file of its
// own, and never by waiting on what stands in the file's place. What the
// desktop's permission store says of it: only the store's own "not found"
// means the desktop no longer knows the consent.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/desktop/portal_request.h"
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

// A private session bus of the test's own that starts no service, with a
// stand-in permission store on it once StartStore is called; ended by their
// PIDs.
class PrivateBus {
 public:
  PrivateBus() {
    char pattern[] = "/tmp/kaplo-bus.XXXXXX";
    folder_ = mkdtemp(pattern);
    address_ = "unix:path=" + folder_ + "/bus";
    // No services to start on demand: the desktop's own permission store
    // would otherwise answer in the stand-in's place.
    WriteText(folder_ + "/bus.conf",
              "<busconfig><type>session</type><listen>" + address_ +
                  "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                  "<allow receive_sender=\"*\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    daemon_ = Spawn({"dbus-daemon", "--nofork", "--config-file=" + folder_ + "/bus.conf"}, {},
                    folder_ + "/daemon.log");
    for (int i = 0; i < 200 && !FileExists(folder_ + "/bus"); ++i) usleep(20000);
  }
  ~PrivateBus() {
    if (store_ > 0) EndProcess(store_);
    EndProcess(daemon_);
    RunCommand("rm -rf '" + folder_ + "'");
  }
  // The stand-in store, answering as stand_in_permission_store.py says.
  bool StartStore(const std::string& known, const std::string& gone, const std::string& failing) {
    const std::string log = folder_ + "/store.log";
    store_ = Spawn({"/usr/bin/python3", KAPLO_STAND_IN_PERMISSION_STORE, known, gone, failing},
                   {{"DBUS_SESSION_BUS_ADDRESS", address_}}, log);
    for (int i = 0; i < 500; ++i) {
      for (const std::string& line : ReadLines(log)) {
        if (line == "ready") return true;
      }
      usleep(20000);
    }
    return false;
  }
  // A connection of our own to the bus.
  sd_bus* Connect() const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

 private:
  std::string folder_;
  std::string address_;
  pid_t daemon_ = -1;
  pid_t store_ = -1;
};

const char* KnownText(RememberedConsent::Known known) {
  switch (known) {
    case RememberedConsent::Known::kYes:
      return "known";
    case RememberedConsent::Known::kNo:
      return "no longer known";
    case RememberedConsent::Known::kUntold:
      return "untold";
  }
  return "?";
}

// The store's own NotFound alone says the desktop no longer knows the
// consent; its other failures, and a bus without a store, tell nothing, so
// that a token the desktop may still know is not forgotten for them.
TEST(RememberedConsent, OnlyTheStoresNotFoundSaysTheDesktopNoLongerKnowsIt) {
  const std::string known = kUuid;
  const std::string gone = "5a1c0f3e-8d2b-4c6a-9e7f-1b2c3d4e5f60";
  const std::string failing = "0b9d8c7a-6e5f-4a3b-8c2d-1e0f9a8b7c6d";
  PrivateBus bus;
  sd_bus* connection = bus.Connect();
  ASSERT_NE(connection, nullptr);
  const BusConnection owner(connection);
  EXPECT_STREQ(KnownText(RememberedConsent(connection, known).State()), "untold")
      << "a bus without a permission store tells nothing";
  ASSERT_TRUE(bus.StartStore(known, gone, failing));
  struct Row {
    std::string token;
    RememberedConsent::Known state;
  };
  const Row rows[] = {
      {known, RememberedConsent::Known::kYes},
      {gone, RememberedConsent::Known::kNo},
      {failing, RememberedConsent::Known::kUntold},
      {"not a token", RememberedConsent::Known::kUntold},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.token);
    EXPECT_STREQ(KnownText(RememberedConsent(connection, row.token).State()), KnownText(row.state));
  }
}

}  // namespace
