/*
 * Implements a history entry's behaviour over its stored record. It stamps the entry's times on
 * insertion, picks the sender name a line shows, and brings a conversation window forward for a
 * new entry. popupWindow reads the "minimizeMessages" and "keepFocus" settings on every call. The
 * relation accessors read and write the record's "user" and "chat" relations and cast the results
 * to the entity types.
 */
#include "core/model/entities/LogEntry.h"

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/User.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/UserInterface.h"
#include "platform/defaults/UserDefaults.h"

namespace corvaline {

namespace {

// The highest window level the window system offers (2^31 - 17): above every other window.
constexpr long kMaximumWindowLevel = 2147483631;

}  // namespace

void LogEntry::awakeFromInsert() {
    assertOnMainQueue();
    const Date now = CoreServices::shared().now();
    // Both times take one value of now, so a new entry's sending and receipt times start out
    // equal.
    setPrimitiveValue("timeReceived", now);
    setPrimitiveValue("time", now);
}

std::string LogEntry::senderName() const {
    assertOnMainQueue();
    // An outgoing entry shows the local user's current name; with no user list or no local user,
    // the recorded name is shown.
    if (!incoming()) {
        auto* list = CoreServices::shared().userList;
        if (list && list->me()) {
            return list->me()->name();
        }
    } else if (const auto users = user(); !users.empty()) {
        return users.front()->name();
    }
    return originalSenderName();
}

void LogEntry::popupWindow(const std::shared_ptr<ConversationWindow>& given) {
    assertOnMainQueue();
    std::shared_ptr<ConversationWindow> window = given;
    // With no window given, the first of the entry's users that has a conversation window supplies
    // it.
    if (!window) {
        for (auto* user : user()) {
            if (user->conversationWindow()) {
                window = user->conversationWindow();
                break;
            }
        }
    }
    if (!window) {
        return;
    }
    auto& defaults = UserDefaults::standard();
    const auto minimize = defaults.integerForKey(defaults::kMinimizeMessages);
    // Only "minimizeMessages" 0 shows a hidden window; with 1 the method also stops before
    // deminiaturising or raising.
    if (!window->isVisible() && minimize == 0) {
        window->showWindow();
    }
    if (messagesWaitMinimised()) {
        return;
    }
    if (window->isMiniaturized()) {
        window->deminiaturize();
    }
    // A window that takes the keyboard while the person types elsewhere gets the rest of the
    // sentence: it comes forward and asks for attention instead.
    if (defaults.boolForKey(defaults::kKeepFocus) && !window->personTypesElsewhere()) {
        window->makeKeyAndFront();
    } else if (!window->isKeyWindow()) {
        // A window without focus is raised above all others and asks for attention without taking
        // the keyboard.
        window->raiseToLevel(kMaximumWindowLevel);
        window->requestAttention();
    }
}

bool LogEntry::messagesWaitMinimised() {
    return UserDefaults::standard().integerForKey(defaults::kMinimizeMessages) == 1;
}

std::vector<User*> LogEntry::user() const {
    assertOnMainQueue();
    std::vector<User*> users;
    for (auto* object : toMany("user")) {
        users.push_back(static_cast<User*>(object));
    }
    return users;
}

void LogEntry::addUserObject(User& user) {
    assertOnMainQueue();
    addToMany("user", &user);
}

Chat* LogEntry::chat() const {
    assertOnMainQueue();
    return static_cast<Chat*>(toOne("chat"));
}

void LogEntry::setChat(Chat* chat) {
    assertOnMainQueue();
    setToOne("chat", chat);
}

}  // namespace corvaline
