// corvaline-kwin-input: a person's pointer and keys through KWin's fake-input protocol, for the
// end-to-end tests.
//
//   WAYLAND_DISPLAY=NAME corvaline-kwin-input
//
// Says "ok" once it may give input. Reads commands, one a line, and answers each with "ok" or
// "error TEXT":
//   motion DX DY   moves the pointer by DX, DY
//   keys CODE...   presses the keys (Linux input codes) in order and lets them go in reverse,
//                  as a combination is typed
// Ends at the end of its input. One thread.
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <ranges>
#include <sstream>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

// The protocol's first version with keys.
constexpr std::uint32_t kKeysVersion = 4;

// Keeps the compositor's fake-input global in `data`, an org_kde_kwin_fake_input*.
void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto*& found = *static_cast<org_kde_kwin_fake_input**>(data);
    if (!found && std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        found = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, std::min(version, kKeysVersion)));
    }
}

// Presses the keys of a line's words and lets them go; false where the compositor has no keys.
bool typeCombination(org_kde_kwin_fake_input* input, std::istringstream& words) {
    if (org_kde_kwin_fake_input_get_version(input) < kKeysVersion) {
        return false;
    }
    std::vector<std::uint32_t> codes;
    for (std::uint32_t code = 0; words >> code;) {
        codes.push_back(code);
    }
    for (const auto code : codes) {
        org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    for (const auto code : std::views::reverse(codes)) {
        org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    return !codes.empty();
}

void withdrawn(void*, wl_registry*, std::uint32_t) {}

}  // namespace

int main() {
    std::unique_ptr<wl_display, void (*)(wl_display*)> display(wl_display_connect(nullptr),
                                                               wl_display_disconnect);
    if (!display) {
        std::cout << "error no Wayland display" << std::endl;
        return 1;
    }
    static const wl_registry_listener listener{announced, withdrawn};
    wl_registry* registry = wl_display_get_registry(display.get());
    org_kde_kwin_fake_input* found = nullptr;
    wl_registry_add_listener(registry, &listener, &found);
    if (wl_display_roundtrip(display.get()) < 0 || !found) {
        std::cout << "error the compositor offers no fake input" << std::endl;
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(found, "corvaline tests", "a person's input");
    if (wl_display_roundtrip(display.get()) < 0) {
        std::cout << "error connection lost" << std::endl;
        return 1;
    }
    std::cout << "ok" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "keys") {
            if (!typeCombination(found, words)) {
                std::cout << "error the compositor takes no keys this way" << std::endl;
                continue;
            }
        } else if (verb == "motion") {
            double dx = 0;
            double dy = 0;
            words >> dx >> dy;
            org_kde_kwin_fake_input_pointer_motion(found, wl_fixed_from_double(dx),
                                                   wl_fixed_from_double(dy));
        } else {
            std::cout << "error unknown command" << std::endl;
            continue;
        }
        std::cout << (wl_display_roundtrip(display.get()) < 0 ? "error connection lost" : "ok")
                  << std::endl;
    }
    org_kde_kwin_fake_input_destroy(found);
    wl_registry_destroy(registry);
    return 0;
}
