// Creating and writing output files: the drive C mapping and every way
// creation or writing can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/display_virtual.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/graphics.h"
#include "support.h"
#include "writers/bmp_writer.h"

using namespace platform;
using namespace testing_support;

namespace {

// Runs `body` in a child process; gives its exit code (99: it threw).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      _exit(body());
    } catch (...) {
      _exit(99);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string CreateErrorOf(const std::string& name) {
  try {
    TFileStream stream(name);
  } catch (const EFCreateError& e) {
    return e.Message();
  }
  return "";
}

TEST(DriveC, DosNamesMapIntoTheDriveFolder) {
  TempDriveC drive;
  EXPECT_EQ(MapDosPath("c:\\x.bmp"), drive.Path() + "/x.bmp");
  EXPECT_EQ(MapDosPath("C:\\x.bmp"), drive.Path() + "/x.bmp");
  EXPECT_EQ(MapDosPath("d:\\x.bmp"), "");
  EXPECT_EQ(MapDosPath("x.bmp"), "");
}

TEST(DriveC, HomeIsTheDriveWhenNoFolderIsSet) {
  unsetenv("KAPLO_DRIVE_C");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(MapDosPath("c:\\a.bmp"), std::string(home) + "/a.bmp");
}

TEST(FileCreation, FailuresGiveCannotCreateFileWithTheNameAsHandedIn) {
  TempDriveC drive;
  WriteText(drive.File("plain"), "not a folder");
  const char* names[] = {"d:\\20020307_090503.bmp", "c:\\missing\\20020307_090503.bmp",
                         "c:\\plain\\20020307_090503.bmp"};
  for (const char* name : names) {
    EXPECT_EQ(CreateErrorOf(name), std::string("Cannot create file ") + name);
  }
  setenv("KAPLO_DRIVE_C", (drive.Path() + "/no-such-drive").c_str(), 1);
  EXPECT_EQ(CreateErrorOf("c:\\a.bmp"), "Cannot create file c:\\a.bmp");
}

TEST(FileCreation, AFileHeldOpenByAnotherProcessIsLeftUnchanged) {
  TempDriveC drive;
  const std::string path = drive.File("held.bmp");
  WriteText(path, "precious");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    (void)!write(ready[1], "x", 1);
    pause();
    close(fd);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(CreateErrorOf("c:\\held.bmp"), "Cannot create file c:\\held.bmp");
  kill(holder, SIGTERM);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(ReadBytes(path).size(), 8u);
  // Once the other process has let go, the file can be replaced.
  EXPECT_EQ(CreateErrorOf("c:\\held.bmp"), "");
  EXPECT_EQ(ReadBytes(path).size(), 0u);
}

TEST(FileCreation, AFileTheUserMayNotWriteIsLeftUnchanged) {
  TempDriveC drive;
  const std::string path = drive.File("readonly.bmp");
  WriteText(path, "precious");
  chmod(path.c_str(), 0644);  // owned by root: read-only to anyone else
  const std::string locked = drive.Path() + "/locked";
  mkdir(locked.c_str(), 0755);
  // As an unprivileged user, since root may write anything.
  const int code = InChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    if (CreateErrorOf("c:\\readonly.bmp") != "Cannot create file c:\\readonly.bmp") return 11;
    if (CreateErrorOf("c:\\locked\\new.bmp") != "Cannot create file c:\\locked\\new.bmp") return 12;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(path).size(), 8u);
  EXPECT_FALSE(FileExists(locked + "/new.bmp"));
}

TEST(FileWriting, AWriteCutShortGivesStreamWriteErrorAndKeepsWhatWasWritten) {
  TempDriveC drive;
  SelectDisplay(std::make_shared<VirtualDisplay>(100, 100, PixelFormat{}));
  // A file size limit stands in for a full disk.
  const int code = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    TImage image;
    image.SetWidth(100);
    image.SetHeight(100);
    image.Canvas();
    try {
      WriteBmpFile(image.Picture()->Bitmap(), "c:\\short.bmp");
    } catch (const EWriteError& e) {
      return e.Message() == "Stream write error" ? 0 : 2;
    }
    return 1;
  });
  SelectDisplay(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(drive.File("short.bmp")).size(), 1000u);
}

TEST(FileWriting, AnImageWithoutPixelsLeavesAnEmptyFile) {
  TempDriveC drive;
  TBitmap empty;
  WriteBmpFile(&empty, "c:\\empty.bmp");
  EXPECT_TRUE(FileExists(drive.File("empty.bmp")));
  EXPECT_EQ(ReadBytes(drive.File("empty.bmp")).size(), 0u);
}

}  // namespace
