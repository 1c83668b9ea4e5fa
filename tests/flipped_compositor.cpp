// A Wayland compositor of the least kind, for the tests: one output of a
// known picture, offered through wl_shm and wlr screen copy, whose frames
// come bottom row first with the Y_INVERT flag set, as a GL compositor's do.
// (wlroots' headless backend never sets the flag.)
//   flipped_compositor SOCKET WIDTH HEIGHT [SHORT_COPIES]
// SHORT_COPIES: how many copies (the first ones; -1: every one) fill one
// row and one column less than the buffer, as a compositor does that copies
// a frame of a smaller mode it has not told yet.
// SOCKET: the socket's name in XDG_RUNTIME_DIR. The picture: red = x, green = y, blue = (x ^ y),
// each modulo 256, as TestPicturePixel says.
#include <wayland-server.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlr-screencopy-unstable-v1-server-protocol.h"

namespace {

int width = 0;
int height = 0;
int shortCopies = 0;
wl_resource* theOutput = nullptr;

// The picture's pixel in XRGB8888, as the tests expect it.
uint32_t TestPicturePixel(int x, int y) {
  return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) |
         static_cast<uint32_t>((x ^ y) & 0xFF);
}

void BindOutput(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* output = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  static const struct wl_output_interface kOutput = {
      [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }};
  wl_resource_set_implementation(output, &kOutput, nullptr, nullptr);
  wl_output_send_geometry(output, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Kaplo", "Flipped",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, width, height,
                      60000);
  if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(output, 1);
  if (version >= WL_OUTPUT_NAME_SINCE_VERSION) wl_output_send_name(output, "FLIPPED-1");
  if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(output);
  theOutput = output;
}

// A frame: described at once; copied bottom row first into the client's buffer.
void Copy(wl_client*, wl_resource* frame, wl_resource* bufferResource) {
  wl_shm_buffer* buffer = wl_shm_buffer_get(bufferResource);
  if (buffer == nullptr || wl_shm_buffer_get_width(buffer) != width ||
      wl_shm_buffer_get_height(buffer) != height) {
    zwlr_screencopy_frame_v1_send_failed(frame);
    return;
  }
  const int stride = wl_shm_buffer_get_stride(buffer);
  const bool cut = shortCopies != 0;
  if (shortCopies > 0) --shortCopies;
  const int rows = cut ? height - 1 : height, columns = cut ? width - 1 : width;
  wl_shm_buffer_begin_access(buffer);
  auto* data = static_cast<uint8_t*>(wl_shm_buffer_get_data(buffer));
  for (int row = 0; row < rows; ++row) {
    auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
    const int y = rows - 1 - row;  // the frame holds the picture upside down
    for (int x = 0; x < columns; ++x) pixels[x] = TestPicturePixel(x, y);
  }
  wl_shm_buffer_end_access(buffer);
  zwlr_screencopy_frame_v1_send_flags(frame, ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT);
  zwlr_screencopy_frame_v1_send_ready(frame, 0, 0, 0);
}

const struct zwlr_screencopy_frame_v1_interface kFrame = {
    Copy, [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    [](wl_client* client, wl_resource* frame, wl_resource* buffer) { Copy(client, frame, buffer); },
};

void CaptureOutput(wl_client* client, wl_resource* manager, uint32_t id, int32_t, wl_resource*) {
  wl_resource* frame = wl_resource_create(client, &zwlr_screencopy_frame_v1_interface,
                                          wl_resource_get_version(manager), id);
  wl_resource_set_implementation(frame, &kFrame, nullptr, nullptr);
  zwlr_screencopy_frame_v1_send_buffer(frame, WL_SHM_FORMAT_XRGB8888, static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height),
                                       static_cast<uint32_t>(width * 4));
  if (wl_resource_get_version(frame) >= ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION) {
    zwlr_screencopy_frame_v1_send_buffer_done(frame);
  }
}

const struct zwlr_screencopy_manager_v1_interface kManager = {
    CaptureOutput,
    [](wl_client*, wl_resource*, uint32_t, int32_t, wl_resource*, int32_t, int32_t, int32_t,
       int32_t) {},
    [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
};

void BindManager(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* manager =
      wl_resource_create(client, &zwlr_screencopy_manager_v1_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(manager, &kManager, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: flipped_compositor SOCKET WIDTH HEIGHT [SHORT_COPIES]\n");
    return 2;
  }
  width = std::atoi(argv[2]);
  height = std::atoi(argv[3]);
  if (argc == 5) shortCopies = std::atoi(argv[4]);
  wl_display* display = wl_display_create();
  if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
    std::fprintf(stderr, "flipped_compositor: cannot listen on %s\n", argv[1]);
    return 1;
  }
  wl_display_init_shm(display);
  wl_global_create(display, &wl_output_interface, 4, nullptr, BindOutput);
  wl_global_create(display, &zwlr_screencopy_manager_v1_interface, 3, nullptr, BindManager);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
