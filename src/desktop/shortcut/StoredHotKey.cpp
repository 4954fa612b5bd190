#include "desktop/shortcut/StoredHotKey.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace corvaline::desktop {

namespace {

// A whole number that `Number` holds, or none: the settings file may hold anything, and a
// number out of range must not become another key by conversion.
template <class Number>
std::optional<Number> wholeNumber(const nlohmann::json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double number = value.get<double>();
    if (number != std::floor(number) || number < 0 ||
        number > static_cast<double>(std::numeric_limits<Number>::max())) {
        return std::nullopt;
    }
    return static_cast<Number>(number);
}

}  // namespace

std::optional<StoredHotKey> StoredHotKey::from(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_array() || value->size() < 2) {
        return std::nullopt;
    }
    const auto flags = wholeNumber<std::uint32_t>(value->front());
    const auto code = wholeNumber<std::uint16_t>(value->back());
    if (!flags || !code) {
        return std::nullopt;
    }
    return StoredHotKey{*flags, *code};
}

nlohmann::json StoredHotKey::stored() const {
    return nlohmann::json::array({flags, code});
}

}  // namespace corvaline::desktop
