#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace corvaline::desktop {

// The shortcut as the settings keep it under "hotKey": [modifier flags, virtual key code]
// (VirtualKeys.h), the form stored settings and peers' defaults use. Any thread.
struct StoredHotKey {
    std::uint32_t flags;
    std::uint16_t code;
    bool operator==(const StoredHotKey&) const = default;

    // The stored value read; anything but two whole numbers in the range of the flags and the
    // code is no shortcut.
    static std::optional<StoredHotKey> from(const std::optional<nlohmann::json>& value);
    nlohmann::json stored() const;
};

}  // namespace corvaline::desktop
