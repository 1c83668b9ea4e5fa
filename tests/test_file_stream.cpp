// Creating and writing output files: the drive C mapping, names that never
// replace an earlier file, every way creation or writing can fail, and what
// such a failure leaves behind (nothing of its own, earlier files untouched).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

#include "platform/linux/capture/display_virtual.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/graphics.h"
#include "support.h"
#include "writers/bmp_writer.h"
#include "writers/jpeg_writer.h"

using namespace platform;
using namespace testing_support;

namespace {

// The system's words for a failure: the first line of its detail. What the
// user can do about it follows on the lines below (the shot's own tests
// read that).
std::string ReasonLine(const std::string& detail) { return detail.substr(0, detail.find('\n')); }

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

struct CreateFailure {
  std::string message;
  std::string detail;
};

CreateFailure CreateErrorOf(const std::string& name) {
  try {
    TFileStream stream(name);
  } catch (const EFCreateError& e) {
    return {e.Message(), e.Detail()};
  }
  return {};
}

std::string CreatedName(const std::string& name) {
  TFileStream stream(name);
  stream.WriteBuffer("shot", 4);
  stream.Finish();
  return stream.FileName();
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

TEST(DriveC, ARelativeFolderIsTakenFromTheWorkingDirectory) {
  TempDriveC drive;
  mkdir(drive.File("shots").c_str(), 0755);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(drive.Path().c_str()), 0);
  setenv("KAPLO_DRIVE_C", "shots", 1);
  EXPECT_EQ(MapDosPath("c:\\a.bmp"), drive.Path() + "/shots/a.bmp");
  EXPECT_EQ(ReasonLine(CreateErrorOf("c:\\missing\\a.bmp").detail),
            drive.Path() + "/shots/missing/a.bmp: No such file or directory");
  ASSERT_EQ(chdir(here), 0);
}

TEST(FileNames, TheNumberGoesBeforeTheExtension) {
  EXPECT_EQ(NumberedName("c:\\20020307_090503.bmp", 2), "c:\\20020307_090503_2.bmp");
  EXPECT_EQ(NumberedName("c:\\20020307_090503.jpeg", 13), "c:\\20020307_090503_13.jpeg");
  EXPECT_EQ(NumberedName("c:\\dir.d\\plain", 3), "c:\\dir.d\\plain_3");
}

// The same name again is what two shots in one second, another Kaplo, or a
// clock set back give: each time a new file, the earlier ones untouched.
TEST(FileNames, ATakenNameGivesTheNextFreeNumber) {
  TempDriveC drive;
  WriteText(drive.File("20020307_090503_3.bmp"), "someone else's");
  EXPECT_EQ(CreatedName("c:\\20020307_090503.bmp"), "c:\\20020307_090503.bmp");
  EXPECT_EQ(CreatedName("c:\\20020307_090503.bmp"), "c:\\20020307_090503_2.bmp");
  EXPECT_EQ(CreatedName("c:\\20020307_090503.bmp"), "c:\\20020307_090503_4.bmp");
  EXPECT_EQ(ReadBytes(drive.File("20020307_090503_3.bmp")).size(), 14u);
  EXPECT_EQ(drive.Files().size(), 4u);
}

// On a local folder the file has no name until it takes its own; on a FUSE
// folder it has a hidden one first: either way no process's shot replaces another's.
class RacingNames : public ::testing::TestWithParam<bool> {};

TEST_P(RacingNames, ProcessesRacingForOneNameEachGetTheirOwn) {
  TempDriveC drive;
  std::string folder = drive.Path();
  std::string dosFolder = "c:\\";
  std::unique_ptr<FolderWithoutUnnamedFiles> fuse;
  if (GetParam()) {
    mkdir(drive.File("source").c_str(), 0777);
    fuse = std::make_unique<FolderWithoutUnnamedFiles>(drive.File("source"), drive.File("fuse"));
    ASSERT_TRUE(fuse->Mounted()) << "bindfs cannot mount here";
    folder = drive.File("fuse");
    dosFolder = "c:\\fuse\\";
  }
  constexpr int kProcesses = 8;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // all start together when the pipe closes
      try {
        TFileStream stream(dosFolder + "20020307_090503.bmp");
        const std::string mark = std::to_string(i);
        stream.WriteBuffer(mark.data(), mark.size());
        stream.Finish();
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> names = NamesIn(folder);
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses));  // no hidden name left either
  std::set<std::string> marks;
  for (const std::string& name : names) {
    const auto bytes = ReadBytes(folder + "/" + name);
    marks.insert(std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(marks.size(), static_cast<size_t>(kProcesses));
}

INSTANTIATE_TEST_SUITE_P(LocalAndFuse, RacingNames, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fuse" : "Local"; });

TEST(FileNames, AFileHeldOpenByAnotherProcessIsLeftAlone) {
  TempDriveC drive;
  const std::string path = drive.File("held.bmp");
  WriteText(path, "precious");
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(CreatedName("c:\\held.bmp"), "c:\\held_2.bmp");
  close(fd);
  EXPECT_EQ(ReadBytes(path).size(), 8u);
}

namespace {

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace

// A shot's permissions are the user's: 0666 less the umask, as every program
// that creates a file gives, on a local folder (an unnamed file first) and on
// a FUSE folder (a hidden name first, its mode set by hand).
TEST(FileCreation, AShotsModeFollowsTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  const Case cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}, {0, 0666}};
  TempDriveC drive;
  FolderWithoutUnnamedFiles fuse(drive.File("source"), drive.File("fuse"));
  ASSERT_TRUE(fuse.Mounted()) << "bindfs cannot mount here";
  // The local folder takes an unnamed file, the FUSE one does not.
  const int unnamed = open(drive.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  EXPECT_GE(unnamed, 0) << "the local folder takes no unnamed file: " << std::strerror(errno);
  close(unnamed);
  EXPECT_LT(open(drive.File("fuse").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600), 0)
      << "the FUSE folder takes unnamed files";
  const mode_t before = umask(0);
  for (const char* folder : {"c:\\", "c:\\fuse\\"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(folder) + " under umask " + Octal(c.umask));
      umask(c.umask);
      const std::string name = CreatedName(std::string(folder) + "20020307_090503.bmp");
      umask(0);
      std::string path = name.substr(3);
      for (char& ch : path) {
        if (ch == '\\') ch = '/';
      }
      struct stat info {};
      ASSERT_EQ(stat(drive.File(path).c_str(), &info), 0) << drive.File(path);
      EXPECT_EQ(Octal(info.st_mode & 07777), Octal(c.mode));
    }
  }
  umask(before);
}

TEST(FileCreation, FailuresGiveCannotCreateFileWithTheRealPathAndReason) {
  TempDriveC drive;
  WriteText(drive.File("plain"), "not a folder");
  struct Case {
    const char* name;
    std::string detail;
  };
  const Case cases[] = {
      {"c:\\missing\\20020307_090503.bmp",
       drive.Path() + "/missing/20020307_090503.bmp: No such file or directory"},
      {"c:\\plain\\20020307_090503.bmp",
       drive.Path() + "/plain/20020307_090503.bmp: Not a directory"},
      {"d:\\20020307_090503.bmp",
       "d:\\20020307_090503.bmp: only drive C stands for a folder (" + drive.Path() + ")"},
  };
  for (const Case& c : cases) {
    const CreateFailure failure = CreateErrorOf(c.name);
    EXPECT_EQ(failure.message, std::string("Cannot create file ") + c.name);
    EXPECT_EQ(ReasonLine(failure.detail), c.detail);
  }
  setenv("KAPLO_DRIVE_C", (drive.Path() + "/no-such-drive").c_str(), 1);
  EXPECT_EQ(ReasonLine(CreateErrorOf("c:\\a.bmp").detail),
            drive.Path() + "/no-such-drive/a.bmp: No such file or directory");
}

TEST(FileCreation, AFolderTheUserMayNotWriteGivesPermissionDenied) {
  TempDriveC drive;
  const std::string locked = drive.Path() + "/locked";
  mkdir(locked.c_str(), 0755);
  // As an unprivileged user, since root may write anything.
  const int code = InChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    const CreateFailure failure = CreateErrorOf("c:\\locked\\new.bmp");
    if (failure.message != "Cannot create file c:\\locked\\new.bmp") return 11;
    if (ReasonLine(failure.detail) != locked + "/new.bmp: Permission denied") return 12;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(FileExists(locked + "/new.bmp"));
}

// A shot whose writing is cut short, by a file size limit or a full file
// system, leaves no file of its own and keeps an earlier file byte for byte.
class CutShortWrite : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    SelectDisplay(std::make_shared<VirtualDisplay>(200, 150, PixelFormat{}));
    auto* screen = static_cast<VirtualDisplay*>(&CurrentDisplay());
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) screen->SetPixel(x, y, (x * 7919u + y * 104729u) & 0xFFFFFF);
  }
  void TearDown() override { SelectDisplay(nullptr); }

  // Writes one shot in the format asked for; gives the message and detail of the failure.
  static std::pair<std::string, std::string> WriteShot(bool bmp, const std::string& name) {
    TImage image;
    image.SetWidth(200);
    image.SetHeight(150);
    BitBlt(image.Canvas()->Handle(), 0, 0, 200, 150,
           CreateDCA("DISPLAY", nullptr, nullptr, nullptr), 0, 0, SRCCOPY);
    try {
      if (bmp)
        WriteBmpFile(image.Picture()->Bitmap(), name);
      else
        WriteJpegFile(image.Picture()->Bitmap(), name, "100");
    } catch (const EWriteError& e) {
      return {e.Message(), e.Detail()};
    }
    return {};
  }
};

// Where the shot goes: the drive itself, or a FUSE folder in it over
// `source` (which has no unnamed files: the shot has a hidden name until
// whole, and that name must go too). Gives its DOS and its real folder.
struct ShotFolder {
  std::string dos;
  std::string real;
  std::unique_ptr<FolderWithoutUnnamedFiles> fuse;
};

ShotFolder FolderFor(bool onFuse, const TempDriveC& drive, const std::string& source,
                     const std::string& dosLocal, const std::string& realLocal) {
  ShotFolder folder{dosLocal, realLocal, nullptr};
  if (onFuse) {
    folder.fuse = std::make_unique<FolderWithoutUnnamedFiles>(source, drive.File("fuse"));
    folder.dos = "c:\\fuse\\";
    folder.real = drive.File("fuse");
  }
  return folder;
}

TEST_P(CutShortWrite, AFileSizeLimitLeavesNoPartialFile) {
  const auto [bmp, onFuse] = GetParam();
  TempDriveC drive;
  const ShotFolder folder =
      FolderFor(onFuse, drive, drive.File("source"), "c:\\", drive.Path());
  ASSERT_TRUE(!onFuse || folder.fuse->Mounted()) << "bindfs cannot mount here";
  const std::string earlier = folder.real + "/20020307_090503.bmp";
  WriteText(earlier, "an earlier shot");
  const int code = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto failure =
        WriteShot(bmp, folder.dos + (bmp ? "20020307_090503.bmp" : "x.jpeg"));
    if (failure.first != "Stream write error") return 2;
    const std::string path = folder.real + (bmp ? "/20020307_090503_2.bmp" : "/x.jpeg");
    return failure.second == path + ": File too large" ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  // Nothing of the shot, not even a hidden name.
  EXPECT_EQ(NamesIn(folder.real), std::vector<std::string>{"20020307_090503.bmp"});
  EXPECT_EQ(ReadBytes(earlier).size(), 15u);
}

TEST_P(CutShortWrite, AFullFileSystemLeavesNoPartialFile) {
  const auto [bmp, onFuse] = GetParam();
  TempDriveC drive;
  const std::string small = drive.File("small");
  mkdir(small.c_str(), 0777);
  // 64 KiB holds the earlier file but not a 200 x 150 shot (BMP 120 KB, JPEG at quality 100 more
  // than 64 KB).
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  {
    const ShotFolder folder = FolderFor(onFuse, drive, small, "c:\\small\\", small);
    ASSERT_TRUE(!onFuse || folder.fuse->Mounted()) << "bindfs cannot mount here";
    const std::string earlier = folder.real + "/20020307_090503.bmp";
    WriteText(earlier, std::string(20000, 'e'));
    const auto failure =
        WriteShot(bmp, folder.dos + (bmp ? "20020307_090503.bmp" : "20020307_090503.jpeg"));
    EXPECT_EQ(failure.first, "Stream write error");
    const std::string path =
        folder.real + (bmp ? "/20020307_090503_2.bmp" : "/20020307_090503.jpeg");
    EXPECT_EQ(ReasonLine(failure.second), path + ": No space left on device");
    // Nothing of the shot, not even a hidden name.
    EXPECT_EQ(NamesIn(folder.real), std::vector<std::string>{"20020307_090503.bmp"});
    EXPECT_EQ(ReadBytes(earlier), std::vector<uint8_t>(20000, 'e'));
  }
  umount(small.c_str());
}

INSTANTIATE_TEST_SUITE_P(BmpAndJpegLocalAndFuse, CutShortWrite,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Bmp" : "Jpeg") +
                                  (std::get<1>(info.param) ? "OnFuse" : "Local");
                         });

TEST(FileWriting, AnImageWithoutPixelsLeavesAnEmptyFile) {
  TempDriveC drive;
  TBitmap empty;
  WriteBmpFile(&empty, "c:\\empty.bmp");
  EXPECT_TRUE(FileExists(drive.File("empty.bmp")));
  EXPECT_EQ(ReadBytes(drive.File("empty.bmp")).size(), 0u);
}

}  // namespace
