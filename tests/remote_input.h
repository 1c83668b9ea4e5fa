// Keys and clicks for a test's GNOME Shell through mutter's remote desktop
// (gnome_input.py, in a child process), which lives as long as this object.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "gnome_session.h"

namespace testing_support {

class RemoteInput {
 public:
  explicit RemoteInput(const GnomeSession& session);
  ~RemoteInput();
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;

  // "keys NAME...", "click X Y"; true once carried out.
  bool Send(const std::string& order);

 private:
  bool Answered();

  std::string log_;  // what gnome_input.py says on stderr
  pid_t pid_ = -1;
  FILE* orders_ = nullptr;
  FILE* answers_ = nullptr;
};

}  // namespace testing_support
