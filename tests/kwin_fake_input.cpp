// Input for a headless KWin, through its fake-input protocol, which KWin
// offers only to a program a desktop entry names for it:
//   kwin_fake_input tap X Y     a touch tap at (X, Y), which also hides the pointer
//   kwin_fake_input keys K ...  presses the keys in order, then releases them
//                               backwards (alt, ctrl, shift, g, return, ...)
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

// Connects to the compositor as a Wayland client, finds its fake-input object and sends it one tap
// or one chord of keys. The registry listener stores the object in this global during the first
// roundtrip, so it stays null until then and afterwards if the compositor did not announce it.
// main then authenticates, turns the arguments into coordinates or key codes, and sends the events
// with roundtrips between them, so that the compositor has handled one step before the next is
// sent.
org_kde_kwin_fake_input* fakeInput = nullptr;

// Called once for each global the compositor announces; the others are passed over. The version
// bound is the smaller of the offered one and 4, because binding above the offer is a protocol
// error: an offer of 6 gives 4, an offer of 3 gives 3. Version 4 is the one that brings
// keyboard_key.
void OnGlobal(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, id, &org_kde_kwin_fake_input_interface, std::min(version, 4u)));
  }
}
// Does nothing, but must exist: libwayland calls the listener's entry when a global goes away, and
// an empty slot there would abort the program.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// Gives evdev codes, which stand for key positions and not for characters. What "a" types
// therefore depends on the compositor's keyboard layout. Names are matched exactly, in lower case,
// and an unknown one gives -1, which is no key's code.
int KeyCode(const std::string& name) {
  static const std::map<std::string, int> kCodes = {{"alt", KEY_LEFTALT},
                                                    {"ctrl", KEY_LEFTCTRL},
                                                    {"shift", KEY_LEFTSHIFT},
                                                    {"return", KEY_ENTER},
                                                    {"tab", KEY_TAB},
                                                    {"escape", KEY_ESC},
                                                    {"space", KEY_SPACE},
                                                    {"backspace", KEY_BACKSPACE},
                                                    {"0", KEY_0},
                                                    {"1", KEY_1},
                                                    {"2", KEY_2},
                                                    {"3", KEY_3},
                                                    {"a", KEY_A},
                                                    {"b", KEY_B},
                                                    {"c", KEY_C},
                                                    {"d", KEY_D},
                                                    {"e", KEY_E},
                                                    {"f", KEY_F},
                                                    {"g", KEY_G},
                                                    {"h", KEY_H},
                                                    {"i", KEY_I},
                                                    {"j", KEY_J},
                                                    {"k", KEY_K},
                                                    {"l", KEY_L},
                                                    {"m", KEY_M},
                                                    {"n", KEY_N},
                                                    {"o", KEY_O},
                                                    {"p", KEY_P},
                                                    {"q", KEY_Q},
                                                    {"r", KEY_R},
                                                    {"s", KEY_S},
                                                    {"t", KEY_T},
                                                    {"u", KEY_U},
                                                    {"v", KEY_V},
                                                    {"w", KEY_W},
                                                    {"x", KEY_X},
                                                    {"y", KEY_Y},
                                                    {"z", KEY_Z}};
  const auto found = kCodes.find(name);
  return found == kCodes.end() ? -1 : found->second;
}

}  // namespace

// Exits with 0 when the events were sent, 1 when there is no display or no fake input, and 2 for
// arguments it can't use.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kwin_fake_input tap X Y | keys KEY...\n");
    return 2;
  }
  // With nullptr the display comes from the environment (WAYLAND_DISPLAY), so the caller picks the
  // compositor there.
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kwin_fake_input: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};
  wl_registry_add_listener(registry, &kListener, nullptr);
  // The globals arrive only as events. This waits until the compositor has answered, by which time
  // OnGlobal has run for all those announced so far.
  wl_display_roundtrip(display);
  if (fakeInput == nullptr) {
    std::fprintf(stderr, "kwin_fake_input: the compositor offers no fake input to this program\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "kaplo tests", "typing for the tests");
  const std::string command = argv[1];
  if (command == "tap" && argc == 4) {
    // Wayland's fixed-point numbers have 8 fractional bits: 100 becomes 25600.
    const wl_fixed_t x = wl_fixed_from_int(std::atoi(argv[2]));
    const wl_fixed_t y = wl_fixed_from_int(std::atoi(argv[3]));
    org_kde_kwin_fake_input_touch_down(fakeInput, 0, x, y);
    org_kde_kwin_fake_input_touch_frame(fakeInput);
    // Down and up go out as separate frames with a roundtrip between, so the compositor has seen
    // the finger down before it is lifted.
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input_touch_up(fakeInput, 0);
    org_kde_kwin_fake_input_touch_frame(fakeInput);
  } else if (command == "keys") {
    std::vector<int> codes;
    // All names are looked up before the first press, so a misspelt one ends the program without
    // leaving a key held down.
    for (int i = 2; i < argc; ++i) {
      const int code = KeyCode(argv[i]);
      if (code < 0) {
        std::fprintf(stderr, "kwin_fake_input: no key \"%s\"\n", argv[i]);
        return 2;
      }
      codes.push_back(code);
    }
    for (const int code : codes) {
      org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_roundtrip(display);
    }
    // Backwards, so that a modifier outlasts the key it modifies: "alt g" sends alt down, g down,
    // g up, alt up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
      org_kde_kwin_fake_input_keyboard_key(fakeInput, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
      wl_display_roundtrip(display);
    }
  } else {
    std::fprintf(stderr, "usage: kwin_fake_input tap X Y | keys KEY...\n");
    return 2;
  }
  // Requests are only buffered until something flushes them. Without this roundtrip the disconnect
  // could drop the last ones, such as the end of a tap.
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
