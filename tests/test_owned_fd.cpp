// OwnedFd closes the descriptor it holds once, on every way it lets go of
// it, and never one it has handed over. Each case holds a pipe's writing
// end: once that is closed, the reading end meets the end of the stream,
// which no later descriptor of the same number can undo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/linux/capture/owned_fd.h"

namespace {

using platform::OwnedFd;

// A pipe whose reading end never blocks.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) read = ends[0], write = ends[1];
  }
  ~Pipe() { close(read); }
  // Whether every writing end is closed: read() then says the stream ended.
  bool WriterClosed() const {
    char byte;
    return ::read(read, &byte, 1) == 0;
  }
};

TEST(OwnedFd, ClosesWhatItHoldsOnEveryWayItLetsGo) {
  struct Row {
    std::string way;
    std::function<void(OwnedFd&)> letGo;
    bool closed;
  };
  const Row rows[] = {
      {"reset()", [](OwnedFd& fd) { fd.reset(); }, true},
      {"reset(another)", [](OwnedFd& fd) { fd.reset(dup(STDERR_FILENO)); }, true},
      {"assigned another", [](OwnedFd& fd) { fd = OwnedFd(dup(STDERR_FILENO)); }, true},
      {"moved out", [](OwnedFd& fd) { OwnedFd taken(std::move(fd)); }, true},
      {"released", [](OwnedFd& fd) { (void)fd.release(); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    Pipe pipe;
    ASSERT_GE(pipe.write, 0);
    {
      OwnedFd fd(pipe.write);
      EXPECT_FALSE(pipe.WriterClosed());
      row.letGo(fd);
      EXPECT_EQ(pipe.WriterClosed(), row.closed);
    }
    EXPECT_EQ(pipe.WriterClosed(), row.closed) << "and nothing more once the owner went";
    if (!row.closed) close(pipe.write);
  }
}

TEST(OwnedFd, ClosesWhatItHoldsAsItGoes) {
  Pipe pipe;
  ASSERT_GE(pipe.write, 0);
  {
    const OwnedFd fd(pipe.write);
    EXPECT_EQ(fd.get(), pipe.write);
    EXPECT_TRUE(fd.valid());
    EXPECT_FALSE(pipe.WriterClosed());
  }
  EXPECT_TRUE(pipe.WriterClosed());
}

}  // namespace
