#include "desktop/shortcut/StoredHotKey.h"

#include <nlohmann/json.hpp>

namespace corvaline::desktop {

std::optional<StoredHotKey> StoredHotKey::from(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_array() || value->size() < 2 || !value->front().is_number() ||
        !value->back().is_number()) {
        return std::nullopt;
    }
    return StoredHotKey{static_cast<std::uint32_t>(value->front().get<double>()),
                        static_cast<std::uint16_t>(value->back().get<double>())};
}

nlohmann::json StoredHotKey::stored() const {
    return nlohmann::json::array({flags, code});
}

}  // namespace corvaline::desktop
