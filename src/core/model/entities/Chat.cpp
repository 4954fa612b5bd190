/*
 * Creates and finds group-chat rooms in the application's object context, builds their request
 * packets, keeps each chat's in-memory member set, and tracks which chats are in use. Room ids
 * arrive as text and pass through roomIdValue. createWithUsers inserts the Chat, sets its members,
 * and then either joins a known room or picks a fresh id and announces it. Member changes go
 * through setCurrentUsers, addCurrentUsersObject and removeCurrentUsersObject, which raise
 * chatMembersChanged only when the set really changes. ActiveChats holds shared pointers in order
 * of entry and prunes chats whose context has gone before add, contains and chats.
 */
#include "core/model/entities/Chat.h"

#include <algorithm>
#include <charconv>

#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/Random.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

namespace {

// Room ids made here lie below this.
constexpr std::int64_t kRoomIdBound = 999999;

// The leading decimal integer of the text; none when it does not start with one, so that a
// garbled id never stands for room 0.
std::optional<std::int64_t> roomIdValue(std::string_view text) {
    std::int64_t value = 0;
    // from_chars takes a leading '-' but no blanks or '+', and ignores trailing text. "42x" gives
    // 42, while "x42" and out-of-range numbers give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::shared_ptr<Chat> Chat::createWithUsers(Members users,
                                            const std::optional<std::string>& roomId) {
    assertOnMainQueue();
    ObjectContext* context = AppManagedObjectContext();
    const std::optional<std::int64_t> id = roomId ? roomIdValue(*roomId) : std::nullopt;
    // An id that is given but is not a number makes no chat at all, rather than a fresh room.
    if (!context || (roomId && !id)) {
        return nullptr;
    }
    const Me* me = localUser();
    // Null entries and the local user are dropped, so the member set never holds me.
    std::erase_if(users, [me](const auto& user) { return !user || user.get() == me; });
    auto chat = context->insert<Chat>();
    chat->setCurrentUsers(std::move(users));
    if (id) {
        chat->setRoomId(*id);
        // With only one member known, that member is asked for the rest.
        if (chat->currentUsers()->size() == 1) {
            chat->_requestRoomInfo();
        }
    } else {
        chat->setRoomId(uniformRandomBelow(kRoomIdBound));
        chat->informJoin();
    }
    // A room is in use whether it was joined or created fresh.
    ActiveChats::shared().add(chat);
    return chat;
}

std::shared_ptr<Chat> Chat::findByChatRoomId(std::string_view roomId) {
    assertOnMainQueue();
    ObjectContext* context = AppManagedObjectContext();
    const auto id = roomIdValue(roomId);
    if (!context || !id) {
        return nullptr;
    }
    // If several stored chats share the id, the first one the fetch returns is used.
    const auto chats = context->fetch<Chat>([&](const Chat& chat) { return chat.roomId() == *id; });
    return chats.empty() ? nullptr : chats.front();
}

std::string Chat::userIDsString() const {
    assertOnMainQueue();
    const Me* me = localUser();
    // Without a local user the list starts empty, so each member still gets a leading comma,
    // giving ",b,c".
    std::string list = me ? me->userId() : "";
    for (const auto& user : currentUsers_.value_or(Members{})) {
        list += "," + user->userId();
    }
    return list;
}

Packet Chat::ChatPacketWithCommand(std::string command, std::string roomId, std::string field5) {
    const Me* me = localUser();
    // Empty texts become "*". For example, ("CRLR", "", "") gives ["CRLR", "*", pc, id, "*", "*",
    // "*", "*"].
    const auto field = [](std::string text) { return text.empty() ? std::string("*") : text; };
    return Packet{std::move(command),
                  field(std::move(roomId)),
                  field(me ? me->pc() : ""),
                  field(me ? me->userId() : ""),
                  "*",
                  field(std::move(field5)),
                  "*",
                  "*"};
}

std::optional<Date> Chat::firstMessageDate() const {
    assertOnMainQueue();
    // A chat that is no longer in a context has no history to ask.
    if (!context()) {
        return std::nullopt;
    }
    // This asks for this chat's messages keyed on "time" and keeps one, through readStore.
    const FetchRequest first{std::string(Message::kEntityName),
                             {FetchCondition::relatedTo("chat", *this)},
                             "time",
                             true,
                             1};
    auto* store = context();
    const auto found = readStore(*store, [&] { return store->execute(first); });
    if (found && !found->empty()) {
        return std::static_pointer_cast<Message>(found->front())->time();
    }
    return std::nullopt;
}

void Chat::setCurrentUsers(std::optional<Members> users) {
    assertOnMainQueue();
    if (users) {
        // Nulls and duplicates are dropped while first-seen order is kept: [a, b, a, null] becomes
        // [a, b].
        Members unique;
        for (auto& user : *users) {
            if (user && std::find(unique.begin(), unique.end(), user) == unique.end()) {
                unique.push_back(std::move(user));
            }
        }
        users = std::move(unique);
    }
    // The pointers are compared by identity, and an unknown set (none) differs from an empty one,
    // so learning an empty set still raises the event.
    if (currentUsers_ != users) {
        currentUsers_ = std::move(users);
        ModelEvents::shared().chatMembersChanged(*this);
    }
}

void Chat::addCurrentUsersObject(User& user) {
    assertOnMainQueue();
    if (hasCurrentUser(user)) {
        return;
    }
    // An unknown set becomes a set that holds only this user.
    if (!currentUsers_) {
        currentUsers_.emplace();
    }
    currentUsers_->push_back(std::static_pointer_cast<User>(user.shared_from_this()));
    ModelEvents::shared().chatMembersChanged(*this);
}

void Chat::removeCurrentUsersObject(const User& user) {
    assertOnMainQueue();
    // Members are removed by identity, and the event is raised only when one was actually there.
    if (currentUsers_ && std::erase_if(*currentUsers_, [&](const auto& member) {
                             return member.get() == &user;
                         }) > 0) {
        ModelEvents::shared().chatMembersChanged(*this);
    }
}

bool Chat::hasCurrentUser(const User& user) const {
    assertOnMainQueue();
    return currentUsers_ && std::any_of(currentUsers_->begin(), currentUsers_->end(),
                                        [&](const auto& member) { return member.get() == &user; });
}

ActiveChats& ActiveChats::shared() {
    assertOnMainQueue();
    static ActiveChats chats;
    return chats;
}

void ActiveChats::prune() {
    // Chats of a closed store leave here without a chatInUseChanged event.
    std::erase_if(chats_, [](const auto& chat) { return !chat->context(); });
}

void ActiveChats::add(const std::shared_ptr<Chat>& chat) {
    assertOnMainQueue();
    prune();
    // A null or already-present chat is ignored, so the event fires only on first entry.
    if (chat && std::find(chats_.begin(), chats_.end(), chat) == chats_.end()) {
        chats_.push_back(chat);
        ModelEvents::shared().chatInUseChanged(*chat, true);
    }
}

void ActiveChats::remove(Chat& chat) {
    assertOnMainQueue();
    if (std::erase_if(chats_, [&](const auto& member) { return member.get() == &chat; }) > 0) {
        ModelEvents::shared().chatInUseChanged(chat, false);
    }
}

bool ActiveChats::contains(const Chat& chat) {
    assertOnMainQueue();
    prune();
    return std::any_of(chats_.begin(), chats_.end(),
                       [&](const auto& member) { return member.get() == &chat; });
}

std::vector<std::shared_ptr<Chat>> ActiveChats::chats() {
    assertOnMainQueue();
    prune();
    // A copy is returned, so callers can add or remove chats while looping over it.
    return chats_;
}

}  // namespace corvaline
