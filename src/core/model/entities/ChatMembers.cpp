// Who is in a group chat, and when a conversation writes a line about its people. The windows
// and the windowless node give such a line its words and show what is decided here.
#include <algorithm>
#include <functional>
#include <optional>

#include "core/model/entities/Chat.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/SystemMessage.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

namespace {

// Those of `users` that are neither the local user nor `besides`, each once, in order.
std::vector<User*> newcomers(const std::vector<User*>& users,
                             const std::function<bool(const User&)>& besides) {
    std::vector<User*> found;
    for (auto* user : users) {
        if (user && user != localUser() && !besides(*user) &&
            std::find(found.begin(), found.end(), user) == found.end()) {
            found.push_back(user);
        }
    }
    return found;
}

MemberLine joinedLine(const std::vector<User*>& added) {
    MemberLine line{MemberLine::Kind::added, {}};
    for (const auto* user : added) {
        line.names.push_back(user->name());
    }
    return line;
}

// The line in the words of the windows; none without windows, where nothing is shown.
std::optional<std::string> wordsOf(const MemberLine& line) {
    const auto* windows = CoreServices::shared().windows;
    if (!windows) {
        return std::nullopt;
    }
    return windows->memberLineText(line);
}

// The chats shown in a window that have the user among their members.
std::vector<std::shared_ptr<Chat>> shownChatsWith(const User& user) {
    auto chats = ActiveChats::shared().chats();
    std::erase_if(chats, [&](const auto& chat) {
        return !chat->conversationWindow() || !chat->hasCurrentUser(user);
    });
    return chats;
}

}  // namespace

bool Chat::writeLine(const MemberLine& line, bool error) {
    const auto text = wordsOf(line);
    if (!context() || !text) {
        return false;
    }
    SystemMessage::addText(*context(), *text, this, nullptr, error);
    return true;
}

void Chat::addLine(const MemberLine& line, bool error) {
    if (writeLine(line, error)) {
        SaveAppContextIfChanged();
        ModelEvents::shared().chatHistoryUpdated(*this);
    }
}

void Chat::addMembers(const std::vector<User*>& users) {
    const auto added = newcomers(users, [this](const User& user) { return hasCurrentUser(user); });
    if (added.empty()) {
        return;
    }
    for (auto* user : added) {
        addCurrentUsersObject(*user);
    }
    addLine(joinedLine(added), false);
}

void Chat::membersArrived(Members users) {
    if (conversationWindow_) {
        std::vector<User*> arrived;
        for (const auto& user : users) {
            arrived.push_back(user.get());
        }
        addMembers(arrived);
        return;
    }
    setCurrentUsers(std::move(users));
    ActiveChats::shared().add(std::static_pointer_cast<Chat>(shared_from_this()));
}

void Chat::invite(const std::vector<User*>& users) {
    assertOnMainQueue();
    const std::size_t before = currentUsers_.value_or(Members{}).size();
    addMembers(users);
    if (currentUsers_.value_or(Members{}).size() > before) {
        informJoin();
    }
}

std::shared_ptr<Chat> Chat::inviteInto(User& with, const std::vector<User*>& invited) {
    assertOnMainQueue();
    const auto added = newcomers(invited, [&](const User& user) { return &user == &with; });
    if (added.empty()) {
        return nullptr;
    }
    Members members{std::static_pointer_cast<User>(with.shared_from_this())};
    for (auto* user : added) {
        members.push_back(std::static_pointer_cast<User>(user->shared_from_this()));
    }
    auto chat = createWithUsers(std::move(members), std::nullopt);  // tells every member
    if (chat) {
        chat->addLine(joinedLine(added), false);
    }
    return chat;
}

void Chat::memberLeft(User& user) {
    if (!conversationWindow_) {
        removeCurrentUsersObject(user);
        if (currentUsers_.value_or(Members{}).empty()) {
            ActiveChats::shared().remove(*this);
        }
        return;
    }
    if (!hasCurrentUser(user)) {
        return;
    }
    // A room left to nobody stays in use while its window shows it: it is closed there.
    removeCurrentUsersObject(user);
    addLine({deserted() ? MemberLine::Kind::leftLast : MemberLine::Kind::left, {user.name()}},
            false);
}

bool Chat::deserted() const {
    assertOnMainQueue();
    return currentUsers_ && currentUsers_->empty();
}

void Chat::userRenamed(User& user, const std::string& before) {
    assertOnMainQueue();
    if (before.empty() || before == user.name()) {
        return;
    }
    const MemberLine line{MemberLine::Kind::renamed, {before, user.name()}};
    for (const auto& chat : shownChatsWith(user)) {
        chat->addLine(line, false);
    }
    const auto text = wordsOf(line);
    if (user.conversationWindow() && user.context() && text) {
        SystemMessage::addText(*user.context(), *text, nullptr, &user, false);
        SaveAppContextIfChanged();
        ModelEvents::shared().userHistoryUpdated(user);
    }
}

void Chat::userWentOffline(User& user) {
    assertOnMainQueue();
    for (const auto& chat : shownChatsWith(user)) {
        chat->addLine({MemberLine::Kind::wentOffline, {user.name()}}, true);
    }
}

}  // namespace corvaline
