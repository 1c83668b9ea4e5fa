#include "remote_input.h"

#include <unistd.h>

#include <stdexcept>

#include "support.h"

namespace testing_support {

RemoteInput::RemoteInput(const GnomeSession& session) {
  int orders[2], answers[2];
  if (pipe(orders) != 0 || pipe(answers) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    session.Enter();
    dup2(orders[0], 0);
    dup2(answers[1], 1);
    close(orders[1]);
    close(answers[0]);
    execl("/usr/bin/python3", "python3", KAPLO_GNOME_INPUT, nullptr);
    _exit(127);
  }
  close(orders[0]);
  close(answers[1]);
  orders_ = fdopen(orders[1], "w");
  answers_ = fdopen(answers[0], "r");
  if (!Answered()) throw std::runtime_error("mutter's remote desktop does not answer");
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
