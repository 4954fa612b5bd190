#include "core/model/entities/MessageForForwarding.h"

#include "core/model/entities/User.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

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
