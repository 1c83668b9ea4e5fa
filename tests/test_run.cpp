// What every test process does before its tests and after them, so that two
// test runs on one machine (two trees, or a developer's beside CI's) share
// nothing and a test that dies leaves nothing running:
// - a home of its own, which the XDG folders follow (settings, dconf, the
//   permission store, caches), in a folder of its own;
// - everything it starts carries that folder's name in its environment
//   (KAPLO_TEST_RUN), as services a bus started and daemons that forked
//   away do too; once its tests are done every such process still running
//   is ended by its PID;
// - a guard, outside the test's own process tree (so that a test runner's
//   time-out does not end it with the test), does the same once the test
//   process is gone, however it ended (a crash, a kill), and removes the
//   folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace testing_support {

namespace {

// The guard: waits for the test process to end, then ends what still carries
// the tag by PID (politely, then surely), unmounts what was mounted in the
// folder, and removes it.
// clang-format off
constexpr const char* kGuard = R"guard(
test=$1 folder=$2
tail --pid="$test" -f /dev/null
tagged() {
  for environ in /proc/[0-9]*/environ; do
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "KAPLO_TEST_RUN=$folder" &&
      basename "$(dirname "$environ")"
  done
}
pids=$(tagged)
if [ -n "$pids" ]; then
  kill -TERM $pids 2>/dev/null
  sleep 2
  pids=$(tagged)
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
fi
awk -v folder="$folder" 'index($2, folder "/") == 1 { print $2 }' /proc/mounts |
  while read -r mount; do umount -l "$mount" 2>/dev/null; done
rm -rf "$folder"
)guard";
// clang-format on

// Starts the guard as a grandchild that leaves our session and process tree,
// without the tag in its own environment (it is not ours to end).
void StartGuard(const std::string& folder) {
  const std::string test = std::to_string(getpid());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "KAPLO_TEST_RUN=", 15) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {"/bin/sh",    "-c",           kGuard, "kaplo-test-guard",
                        test.c_str(), folder.c_str(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      execve(argv[0], const_cast<char* const*>(argv), envp.data());
    }
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

// A folder and those above it, as mkdir -p makes them.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

class TestRun : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/kaplo-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    // The XDG folders are left to follow HOME, here and in every session a
    // test makes with a home of its own.
    const std::string home = folder_ + "/home";
    MakeFolders(home);
    setenv("HOME", home.c_str(), 1);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      unsetenv(name);
    }
    setenv("KAPLO_TEST_RUN", folder_.c_str(), 1);
    StartGuard(folder_);
  }

  void TearDown() override {
    if (folder_.empty()) return;
    // A test ends what it started; what it left is said, and ended here.
    for (const pid_t pid : TaggedProcesses("KAPLO_TEST_RUN=" + folder_ + '\0')) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
      std::string command((std::istreambuf_iterator<char>(in)), {});
      for (char& c : command) c = c == '\0' ? ' ' : c;
      std::fprintf(stderr, "left running by the test, now ended: %d %s\n", static_cast<int>(pid),
                   command.c_str());
      EndProcess(pid);
    }
  }

 private:
  std::string folder_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new TestRun);

}  // namespace

}  // namespace testing_support
