/*
 * Reads and writes a held message's stored values, its recipient set and its sender, each on the
 * main queue, and forms the id that a recipient's copy travels under. A record lives only while
 * someone still awaits it: delivered drops one recipient and deletes the record once none is left.
 */
#include "core/model/entities/MessageForForwarding.h"

#include <string>

#include "core/model/entities/User.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

std::int64_t RelayCopyId(std::int64_t messageId, std::string_view recipientId) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    // The hashed text is the message id and the recipient id joined by a slash, for example
    // "42/abc".
    for (const char c : std::to_string(messageId) + "/" + std::string(recipientId)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    constexpr std::uint64_t kBound = 9999999;
    // The low part comes first: with hash % kBound = 12 and the next part 345, the text "12345"
    // gives 12345. Two parts below 9999999 make at most 14 digits, well within int64.
    return std::stoll(std::to_string(hash % kBound) + std::to_string(hash / kBound % kBound));
}

std::vector<std::uint8_t> MessageForForwarding::message() const {
    assertOnMainQueue();
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value("message"));
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::vector<User*> MessageForForwarding::recipients() const {
    assertOnMainQueue();
    std::vector<User*> users;
    for (auto* object : toMany("recipients")) {
        users.push_back(static_cast<User*>(object));
    }
    return users;
}

void MessageForForwarding::addRecipientsObject(User& user) {
    assertOnMainQueue();
    addToMany("recipients", &user);
}

void MessageForForwarding::removeRecipientsObject(User& user) {
    assertOnMainQueue();
    removeFromMany("recipients", &user);
}

void MessageForForwarding::delivered(User& recipient) {
    assertOnMainQueue();
    removeRecipientsObject(recipient);
    // The check runs after the removal, so the last recipient's receipt deletes the record.
    if (recipients().empty() && context()) {
        context()->deleteObject(*this);
    }
}

User* MessageForForwarding::sender() const {
    assertOnMainQueue();
    return static_cast<User*>(toOne("sender"));
}

void MessageForForwarding::setSender(User* sender) {
    assertOnMainQueue();
    setToOne("sender", sender);
}

}  // namespace corvaline
