/*
 * Runs a Python helper inside the GNOME session and talks to it over two pipes, one for orders and
 * one for answers. The constructor waits for a first "ok", so the helper is ready before any order
 * is sent. After that each order is one line and gets one line back.
 */
#include "remote_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support.h"

namespace testing_support {

RemoteInput::RemoteInput(const GnomeSession& session)
    : log_(session.Folder() + "/remote-input.log") {
  int orders[2], answers[2];
  if (pipe(orders) != 0 || pipe(answers) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    session.Enter();
    dup2(orders[0], 0);
    dup2(answers[1], 1);
    const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) dup2(log, 2);
    close(orders[1]);
    close(answers[0]);
    execl("/usr/bin/python3", "python3", KAPLO_GNOME_INPUT, nullptr);
    _exit(127);
  }
  // With the parent's copy of the write end closed, a helper that dies gives end of file, and
  // Answered() returns false instead of waiting for ever.
  close(orders[0]);
  close(answers[1]);
  orders_ = fdopen(orders[1], "w");
  answers_ = fdopen(answers[0], "r");
  if (!Answered()) {
    // Its session needs PipeWire: say how PipeWire fares too.
    throw std::runtime_error("mutter's remote desktop does not answer: " +
                             RunCommand("tail -n 20 '" + log_ + "' 2>&1 || true") + "PipeWire: " +
                             session.Run("pw-cli info 0 2>&1 | head -n 3; tail -n 10 '" +
                                         session.Folder() + "/pipewire.log' 2>&1 || true"));
  }
}

RemoteInput::~RemoteInput() {
  fclose(orders_);
  fclose(answers_);
  EndProcess(pid_);
}

bool RemoteInput::Send(const std::string& order) {
  std::fprintf(orders_, "%s\n", order.c_str());
  std::fflush(orders_);
  return Answered();
}

bool RemoteInput::Answered() {
  char line[64];
  return std::fgets(line, sizeof line, answers_) != nullptr && std::string(line) == "ok\n";
}

}  // namespace testing_support
