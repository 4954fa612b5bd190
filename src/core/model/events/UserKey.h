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
    static const UserKey kIdleTime;
    static const UserKey kUserId;
    static const UserKey kPc;
    // The profile and system details of the user-information record.
    static const UserKey kFirstName;
    static const UserKey kLastName;
    static const UserKey kDepartment;
    static const UserKey kJobTitle;
    static const UserKey kAdditionalInformation;
    static const UserKey kLogonUser;
    static const UserKey kOSversion;
    static const UserKey kVersion;
    static const UserKey kIsOnTS;
    static const UserKey kTsClientIP;
    static const UserKey kTsClientPCname;
    static const UserKey kTsServerIP;
    static const UserKey kTsConnectionState;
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
inline constexpr UserKey UserKey::kIdleTime{"idleTime"};
inline constexpr UserKey UserKey::kUserId{"userId"};
inline constexpr UserKey UserKey::kPc{"pc"};
inline constexpr UserKey UserKey::kFirstName{"firstName"};
inline constexpr UserKey UserKey::kLastName{"lastName"};
inline constexpr UserKey UserKey::kDepartment{"department"};
inline constexpr UserKey UserKey::kJobTitle{"jobTitle"};
inline constexpr UserKey UserKey::kAdditionalInformation{"additionalInformation"};
inline constexpr UserKey UserKey::kLogonUser{"logonUser"};
inline constexpr UserKey UserKey::kOSversion{"oSversion"};
inline constexpr UserKey UserKey::kVersion{"version"};
inline constexpr UserKey UserKey::kIsOnTS{"isOnTS"};
inline constexpr UserKey UserKey::kTsClientIP{"tsClientIP"};
inline constexpr UserKey UserKey::kTsClientPCname{"tsClientPCname"};
inline constexpr UserKey UserKey::kTsServerIP{"tsServerIP"};
inline constexpr UserKey UserKey::kTsConnectionState{"tsConnectionState"};
inline constexpr UserKey UserKey::kTypingReceived{"typingReceived"};

}  // namespace corvaline
