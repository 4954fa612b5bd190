#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvaline::desktop {

// The stored combination [modifier flags, virtual key code] as the shortcut text of XDG
// desktops ("LOGO+SHIFT+s"): the modifiers LOGO, CTRL, ALT, SHIFT, then the key's keysym
// name. None for a key code without a key. Any thread.
std::optional<std::string> xdgTrigger(std::uint32_t flags, std::uint16_t code);

}  // namespace corvaline::desktop
