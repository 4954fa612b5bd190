#pragma once

#include <string_view>

namespace corvaline {

// A user attribute whose changes ModelEvents reports. Observers name one only through the
// constants below, so a misspelt key does not compile; `text()` is the attribute's name in
// the store. A value: any thread.
class UserKey {
  public:
    static const UserKey kName;
    static const UserKey kIcon;
    static const UserKey kStatus;
    static const UserKey kStatusString;
    static const UserKey kUserOffline;
    static const UserKey kIp;
    // Not stored: the time the user was last seen typing.
    static const UserKey kTypingReceived;

    constexpr std::string_view text() const { return text_; }
    friend constexpr bool operator==(const UserKey&, const UserKey&) = default;

  private:
    // Only the user makes a key of a stored attribute's name, as it reports the change.
    friend class User;
    static constexpr UserKey ofAttribute(std::string_view name) { return UserKey(name); }

    constexpr explicit UserKey(std::string_view text) : text_(text) {}

    std::string_view text_;
};

inline constexpr UserKey UserKey::kName{"name"};
inline constexpr UserKey UserKey::kIcon{"icon"};
inline constexpr UserKey UserKey::kStatus{"status"};
inline constexpr UserKey UserKey::kStatusString{"statusString"};
inline constexpr UserKey UserKey::kUserOffline{"userOffline"};
inline constexpr UserKey UserKey::kIp{"ip"};
inline constexpr UserKey UserKey::kTypingReceived{"typingReceived"};

}  // namespace corvaline
