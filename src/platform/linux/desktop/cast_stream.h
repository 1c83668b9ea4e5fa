// The PipeWire stream of a screen cast: connects to the remote the desktop
// opened for us, takes the monitor's node in a 32-bit format in shared
// memory, and hands every frame to CastFrames on PipeWire's own thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/linux/desktop/cast_frames.h"

namespace platform {

class CastStream {
 public:
  // `remote`: the descriptor of the PipeWire remote (taken over);
  // `node`: the monitor's node; `news`: an eventfd written when the stream
  // ends on its own. Raises EOutOfResources when PipeWire cannot be reached.
  CastStream(int remote, uint32_t node, CastFrames* frames, int news);
  ~CastStream();
  CastStream(const CastStream&) = delete;
  CastStream& operator=(const CastStream&) = delete;

  struct State;

 private:
  // Ends the stream, the connection and PipeWire's thread.
  static void Release(State& state);

  std::unique_ptr<State> state_;
};

}  // namespace platform
