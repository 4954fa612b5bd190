/*
 * Keeps two JSON objects: the stored values, read from the file at construction and written back
 * after changes, and the registered defaults, held only in memory; lookups check stored values
 * before registered ones. Every setter goes through store, which touches stored_ only when the
 * value really differs, then calls changed to write at once or through one block posted to the
 * write queue, and notifies observers only when the value objectForKey answers has moved. A file
 * that does not parse as a JSON object is renamed aside at load; if the rename fails, writable_
 * stays false and no save ever overwrites it.
 */
#include "platform/defaults/UserDefaults.h"

#include <climits>
#include <cmath>
#include <ctime>

#include "platform/defaults/AtomicFile.h"
#include "platform/paths/Folders.h"
#include "platform/paths/TextFile.h"
#include "platform/trace/DebugTracer.h"

namespace corvaline {

namespace {

// NaN gives 0. 9223372036854775808.0 is 2^63, the first double beyond LLONG_MAX, so anything at or
// past either end is pinned to the limit instead of cast out of range. Otherwise the cast
// truncates toward zero: 1e19 gives LLONG_MAX and -3.7 gives -3.
long long clampedInteger(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return LLONG_MAX;
    if (value <= -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(value);
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    // The format always makes fifteen characters, so the 32-byte buffer never truncates it.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(configFolder() / kBundleIdentifier / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file, Writer writer)
    : file_(std::move(file)), writer_(writer ? std::move(writer) : Writer(writeFileAtomically)) {
    load();
}

UserDefaults::~UserDefaults() {
    synchronize();
}

void UserDefaults::coalesceWritesOn(std::weak_ptr<Executor> queue) {
    synchronize();  // a write posted to the queue before may never run
    writeQueue_ = std::move(queue);
}

void UserDefaults::synchronize() {
    // The flag is cleared before saving, so a change made after this point posts a new write
    // rather than relying on this one.
    if (std::exchange(writePending_, false)) {
        save();
    }
}

void UserDefaults::changed() {
    const auto queue = writeQueue_.lock();
    // Without a live queue, each change is written immediately.
    if (!queue) {
        save();
        return;
    }
    if (std::exchange(writePending_, true)) {
        return;  // the write already posted takes this change too
    }
    // The block holds a weak pointer to self_, not this: once the database is destroyed, self_
    // expires and the block does nothing.
    queue->post([weak = std::weak_ptr<UserDefaults*>(self_)] {
        if (const auto self = weak.lock()) {
            (*self)->synchronize();
        }
    });
}

void UserDefaults::load() {
    std::error_code error;
    // A missing file is not damage: the database starts empty, and the first save creates the
    // file.
    if (!std::filesystem::exists(file_, error))
        return;
    if (auto text = readWholeFile(file_)) {
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        // Valid JSON that is not an object, such as an array, is treated as damaged too.
        if (!parsed.is_discarded() && parsed.is_object()) {
            stored_ = std::move(parsed);
            return;
        }
    }
    moveAside();
}

void UserDefaults::moveAside() {
    const std::string base = file_.string() + ".damaged-" + timestamp();
    std::filesystem::path target = base;
    std::error_code error;
    // A name already taken gets "-1", "-2" and so on, e.g. when two damaged files are moved aside
    // within the same second.
    for (int n = 1; std::filesystem::exists(target, error); ++n) {
        target = base + "-" + std::to_string(n);
    }
    std::filesystem::rename(file_, target, error);
    if (error) {
        // Set only here, so for the rest of this instance's life nothing is written.
        writable_ = false;
        writeError_ = error;
        DebugTracer::addLogItem("User defaults file " + file_.string() +
                                    " is damaged and could not be moved aside: " + error.message(),
                                0);
        return;
    }
    damagedMovedTo_ = target;
    DebugTracer::addLogItem(
        "User defaults file " + file_.string() + " was damaged and moved to " + target.string(), 0);
}

void UserDefaults::save() {
    if (!writable_)
        return;
    std::error_code error;
    if (file_.has_parent_path())
        std::filesystem::create_directories(file_.parent_path(), error);
    // If the folder cannot be made, the write is not tried and that error is recorded instead.
    if (!error) {
        // Invalid UTF-8 in a stored text must not stop the write.
        error = writer_(
            file_, stored_.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }
    // A good write clears the previous error.
    writeError_ = error;
    if (error) {
        DebugTracer::addLogItem(
            "Could not write user defaults file " + file_.string() + ": " + error.message(), 0);
    }
}

const nlohmann::json* UserDefaults::find(std::string_view key) const {
    // Stored values come first, so they hide registered defaults for the same key.
    for (const nlohmann::json* values : {&stored_, &registered_}) {
        if (auto found = values->find(key); found != values->end())
            return &*found;
    }
    return nullptr;
}

void UserDefaults::store(std::string_view key, std::optional<nlohmann::json> value) {
    // Captured so observers are told only when the effective value moves: storing a value equal to
    // the registered default still writes the file but notifies nobody.
    const auto before = objectForKey(key);
    auto found = stored_.find(key);
    if (!value) {
        // Removing a key that was never stored neither writes nor notifies.
        if (found == stored_.end())
            return;
        stored_.erase(found);
    } else if (found == stored_.end()) {
        stored_.emplace(std::string(key), std::move(*value));
    } else if (*found == *value) {
        return;
    } else {
        *found = std::move(*value);
    }
    changed();
    if (objectForKey(key) != before)
        observers_.notify(key);
}

void UserDefaults::registerDefaults(const nlohmann::json& defaults) {
    if (!defaults.is_object())
        return;
    for (const auto& [key, value] : defaults.items()) {
        const auto before = objectForKey(key);
        // A later registration of the same key replaces the earlier one; observers hear of it only
        // when no stored value hides it.
        registered_[key] = value;
        if (objectForKey(key) != before)
            observers_.notify(key);
    }
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Strings, arrays and objects answer false; a float counts as true when non-zero, e.g. 0.5.
    if (value->is_number_float())
        return value->get<double>() != 0.0;
    if (value->is_number())
        return value->get<long long>() != 0;
    return false;
}

long long UserDefaults::integerForKey(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned()) {
        const auto number = value->get<unsigned long long>();
        // An unsigned number above LLONG_MAX, such as 18446744073709551615, is pinned to
        // LLONG_MAX.
        return number > LLONG_MAX ? LLONG_MAX : static_cast<long long>(number);
    }
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float())
        return clampedInteger(value->get<double>());
    return 0;
}

std::string UserDefaults::stringForKey(std::string_view key) const {
    const nlohmann::json* value = find(key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<nlohmann::json> UserDefaults::arrayForKey(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_array())
        return std::nullopt;
    return *value;
}

std::optional<nlohmann::json> UserDefaults::objectForKey(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

void UserDefaults::setBool(std::string_view key, bool value) {
    store(key, nlohmann::json(value));
}

void UserDefaults::setInteger(std::string_view key, long long value) {
    store(key, nlohmann::json(value));
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
    store(key, nlohmann::json(value));
}

void UserDefaults::setObject(std::string_view key, nlohmann::json value) {
    store(key, std::move(value));
}

void UserDefaults::removeObject(std::string_view key) {
    store(key, std::nullopt);
}

ObservationToken UserDefaults::observe(std::string_view key, std::function<void()> callback) {
    return observers_.add(key, std::move(callback));
}

}  // namespace corvaline
