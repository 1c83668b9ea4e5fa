/*
 * Receives a screen cast through PipeWire. The constructor connects over the given descriptor and
 * offers our formats; from then on PipeWire's thread runs the callbacks in State. The agreed
 * format is noted in State first, and each buffer after it is described with that format and
 * offered to CastFrames. A failure or a disconnect ends the frames and signals `news`, unless
 * Release has set `closing`. Calls from other threads into the stream or the core hold the loop's
 * lock, and Release stops the thread before State is freed.
 */
#include "platform/linux/desktop/cast_stream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/errors.h"
#include "platform/linux/desktop/event_descriptor.h"
#include "platform/linux/capture/owned_fd.h"

namespace platform {

namespace {

struct FormatName {
  spa_video_format spa;
  CastPixelOrder ours;
};
// Read in both directions: EnumFormat offers every row, and OnParamChanged looks the agreed format
// up here. A new row also needs an order that ConvertCastRow can turn into ours.
constexpr FormatName kFormats[] = {
    {SPA_VIDEO_FORMAT_BGRx, CastPixelOrder::BGRx}, {SPA_VIDEO_FORMAT_BGRA, CastPixelOrder::BGRA},
    {SPA_VIDEO_FORMAT_RGBx, CastPixelOrder::RGBx}, {SPA_VIDEO_FORMAT_RGBA, CastPixelOrder::RGBA},
    {SPA_VIDEO_FORMAT_xRGB, CastPixelOrder::xRGB}, {SPA_VIDEO_FORMAT_ARGB, CastPixelOrder::ARGB},
    {SPA_VIDEO_FORMAT_xBGR, CastPixelOrder::xBGR}, {SPA_VIDEO_FORMAT_ABGR, CastPixelOrder::ABGR},
};

// The formats we take, from the one table, in shared memory (no modifier,
// so never a GPU buffer); the first is the one we prefer.
const spa_pod* EnumFormat(spa_pod_builder* builder) {
  // Each triple is a default and the two ends of a range, so a monitor of 2560x1440 is agreed as
  // well as the default. The slowest rate, 0/1, lets in streams of variable rate.
  spa_rectangle size{1920, 1080}, smallest{1, 1}, largest{16384, 16384};
  spa_fraction rate{60, 1}, slowest{0, 1}, fastest{360, 1};
  spa_pod_frame object{};
  spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
  spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_frame choice{};
  spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Enum, 0);
  // An enum choice holds its default first and then the alternatives, so the eight rows make nine
  // ids: BGRx, BGRx again, BGRA and so on.
  spa_pod_builder_id(builder, kFormats[0].spa);  // the default, then every choice
  for (const FormatName& format : kFormats) spa_pod_builder_id(builder, format.spa);
  spa_pod_builder_pop(builder, &choice);
  spa_pod_builder_add(
      builder, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest), 0);
  // The pod lies in the builder's own memory, so it is good only as long as the caller's buffer.
  return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

}  // namespace

// The listeners hold a bare pointer to this, so it must keep its address until Release has stopped
// the thread. `frames` is borrowed and must outlive the stream.
struct CastStream::State {
  CastFrames* frames = nullptr;
  int news = -1;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook coreListener{};
  spa_hook streamListener{};
  // Set on PipeWire's thread by the format it agreed on.
  bool formatKnown = false;
  int width = 0, height = 0;
  CastPixelOrder order = CastPixelOrder::BGRx;
  bool closing = false;  // we end it: nothing to tell

  // The disconnect in Release changes the stream's state too, and without `closing` it would be
  // told as the desktop's doing. The reason is stored before the signal, so that whoever wakes
  // finds it.
  void Ended(const std::string& why) {
    if (closing) return;
    frames->End(why);
    SignalEvent(news);
  }

  static void OnCoreError(void* data, uint32_t id, int, int result, const char* message) {
    auto* state = static_cast<State*>(data);
    if (id == PW_ID_CORE) {
      // A broken connection is PipeWire gone (a crash, a restart), not the
      // desktop's "Stop sharing", which ends the stream or the session.
      state->Ended(result == -EPIPE ? "The screen cast ended because PipeWire stopped"
                                    : std::string("The screen cast failed: ") +
                                          (message != nullptr ? message : ""));
    }
  }

  // Connecting, paused and streaming pass without a word: a paused stream may go on, and only the
  // two states below end the cast.
  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state now, const char* error) {
    auto* state = static_cast<State*>(data);
    if (now == PW_STREAM_STATE_ERROR) {
      state->Ended(std::string("The screen cast failed: ") + (error != nullptr ? error : ""));
    } else if (now == PW_STREAM_STATE_UNCONNECTED) {
      state->Ended("The desktop stopped sharing the screen");
    }
  }

  // Runs again whenever the format is agreed anew, as when the picture's size changes; OnProcess
  // reads later buffers by what is set here.
  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* state = static_cast<State*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0) {
      return;
    }
    // Cleared before the search, so that a format outside the table does not pass under the
    // previous one's byte order; OnProcess then hands buffers back unread.
    state->formatKnown = false;
    for (const FormatName& name : kFormats) {
      if (name.spa == info.format) {
        state->order = name.ours;
        state->formatKnown = true;
      }
    }
    state->width = static_cast<int>(info.size.width);
    state->height = static_cast<int>(info.size.height);
    // Buffers in memory we can map, with the header that marks damaged ones.
    uint8_t space[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
    const spa_pod* params[2];
    // The types are a mask of bits, one for each kind of memory. DMA-BUF is left out, as the
    // pixels are read by the CPU.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(struct spa_meta_header))));
    pw_stream_update_params(state->stream, params, 2);
  }

  // Only the newest buffer waiting matters; the others go straight back.
  static void OnProcess(void* data) {
    auto* state = static_cast<State*>(data);
    pw_buffer* newest = nullptr;
    // With A, B and C waiting, taking B returns A, taking C returns B, and C is left to read. A
    // buffer not returned would be lost to the producer's pool.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(state->stream)) {
      if (newest != nullptr) pw_stream_queue_buffer(state->stream, newest);
      newest = buffer;
    }
    if (newest == nullptr) return;
    const spa_buffer* buffer = newest->buffer;
    if (state->formatKnown && buffer->n_datas > 0 && buffer->datas[0].data != nullptr &&
        buffer->datas[0].chunk != nullptr) {
      const spa_data& plane = buffer->datas[0];
      const auto* header = static_cast<const spa_meta_header*>(
          spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
      CastBuffer offered;
      offered.data = static_cast<const uint8_t*>(plane.data);
      // The room in the memory, not the bytes written: those are in the chunk's size. Offer needs
      // both to check that the rows lie inside.
      offered.size = plane.maxsize;
      offered.offset = plane.chunk->offset;
      offered.stride = plane.chunk->stride;
      offered.filled = plane.chunk->size;
      offered.width = state->width;
      offered.height = state->height;
      offered.order = state->order;
      // The header was asked for, but a producer may leave it out; 0 then stands for a time not
      // said.
      offered.painted = header != nullptr ? header->pts : 0;
      offered.damaged =
          (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 ||
          (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0);
      state->frames->Offer(offered);
    }
    // Only after Offer is done with the pixels, since the producer may write into this memory
    // again from here on.
    pw_stream_queue_buffer(state->stream, newest);
  }

  // PipeWire keeps the pointer to the table rather than a copy, so the table is static. Events not
  // set stay null and are not called.
  static const pw_core_events& CoreEvents() {
    static const pw_core_events events = [] {
      pw_core_events made{};
      made.version = PW_VERSION_CORE_EVENTS;
      made.error = OnCoreError;
      return made;
    }();
    return events;
  }

  static const pw_stream_events& StreamEvents() {
    static const pw_stream_events events = [] {
      pw_stream_events made{};
      made.version = PW_VERSION_STREAM_EVENTS;
      made.state_changed = OnStateChanged;
      made.param_changed = OnParamChanged;
      made.process = OnProcess;
      return made;
    }();
    return events;
  }
};

CastStream::CastStream(int remote, uint32_t node, CastFrames* frames, int news)
    : state_(std::make_unique<State>()) {
  static std::once_flag initialised;
  // Casts may be opened on several threads, and PipeWire must be initialised before the first call
  // below.
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  State& state = *state_;
  state.frames = frames;
  state.news = news;
  // Held here so that the descriptor is closed if we throw before PipeWire takes it.
  OwnedFd ownRemote(remote);
  state.loop = pw_thread_loop_new("kaplo-cast", nullptr);
  if (state.loop != nullptr) {
    state.context = pw_context_new(pw_thread_loop_get_loop(state.loop), nullptr, 0);
  }
  // A constructor that throws runs no destructor, so Release is called by hand, here and below. It
  // copes with whatever was not made yet.
  if (state.context == nullptr || pw_thread_loop_start(state.loop) < 0) {
    Release(state);
    throw EOutOfResources("PipeWire cannot be started");
  }
  // The thread already runs; the lock holds the callbacks off until the listeners and the stream
  // are in place.
  pw_thread_loop_lock(state.loop);
  // PipeWire owns the remote from here, and closes it whatever comes.
  state.core = pw_context_connect_fd(state.context, ownRemote.release(), nullptr, 0);
  bool connected = state.core != nullptr;
  if (connected) {
    pw_core_add_listener(state.core, &state.coreListener, &State::CoreEvents(), &state);
    state.stream =
        pw_stream_new(state.core, "Kaplo",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    connected = state.stream != nullptr;
  }
  if (connected) {
    pw_stream_add_listener(state.stream, &state.streamListener, &State::StreamEvents(), &state);
    uint8_t space[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
    const spa_pod* params[1] = {EnumFormat(&builder)};
    // Mapping gives OnProcess a pointer it can read, and without reconnecting a vanished node ends
    // the stream instead of moving it to another source. Success here means only that connecting
    // began: the format and the frames come through the callbacks.
    connected = pw_stream_connect(state.stream, PW_DIRECTION_INPUT, node,
                                  static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                               PW_STREAM_FLAG_MAP_BUFFERS |
                                                               PW_STREAM_FLAG_DONT_RECONNECT),
                                  params, 1) >= 0;
  }
  // Let go before Release, which waits for the thread to finish; the thread needs this lock to do
  // so.
  pw_thread_loop_unlock(state.loop);
  if (!connected) {
    Release(state);
    throw EOutOfResources("The desktop's screen cast cannot be received through PipeWire");
  }
}

CastStream::~CastStream() { Release(*state_); }

void CastStream::Release(State& state) {
  if (state.loop == nullptr) return;
  pw_thread_loop_lock(state.loop);
  // Set under the lock and before the disconnect, whose state change would otherwise be reported
  // as an end.
  state.closing = true;
  if (state.stream != nullptr) {
    pw_stream_disconnect(state.stream);
    pw_stream_destroy(state.stream);
  }
  if (state.core != nullptr) pw_core_disconnect(state.core);
  pw_thread_loop_unlock(state.loop);
  pw_thread_loop_stop(state.loop);  // nothing to stop where it never started
  // The context runs on the loop, so it goes after the thread has stopped and before the loop is
  // destroyed.
  if (state.context != nullptr) pw_context_destroy(state.context);
  pw_thread_loop_destroy(state.loop);
  // Makes a second Release return at once.
  state.loop = nullptr;
}

}  // namespace platform
