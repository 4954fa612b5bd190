/*
 * Keeps a network user's stored state and the reactions to it. A status change drives the offline
 * flag, the status picture, the user's place in the main list and the relay's delivery of held
 * messages. Changes reach the windows through ModelEvents, raised from valueDidChange,
 * updateListing and setTypingReceived. Outgoing traffic (info requests, typing notices and
 * messages) is built as plain packets and handed to the message or presence service. The
 * user-information record is read and applied through one table that maps record keys to UserInfo
 * members.
 */
#include "core/model/entities/User.h"

#include <chrono>
#include <utility>

#include "core/codec/PacketCodec.h"
#include "core/codec/UnicodeField.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/Random.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/MessageService.h"
#include "core/model/services/PresenceService.h"
#include "core/model/services/RelayService.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"
#include "platform/trace/DebugTracer.h"

namespace corvaline {

namespace {

using namespace std::chrono_literals;

// The user-information attributes by their record names, for reading and applying.
struct InfoField {
    std::string_view key;
    std::optional<std::string> UserInfo::*member;
};

// userInfo and applyUserInfo walk the same rows, so an attribute added here is both read and
// applied.
constexpr InfoField kInfoFields[] = {
    {"pc", &UserInfo::pc},
    {"logonUser", &UserInfo::logonUser},
    {"version", &UserInfo::version},
    {"statusString", &UserInfo::statusString},
    {"firstName", &UserInfo::firstName},
    {"lastName", &UserInfo::lastName},
    {"jobTitle", &UserInfo::jobTitle},
    {"additionalInformation", &UserInfo::additionalInformation},
    {"department", &UserInfo::department},
    {"status", &UserInfo::status},
    {"idleTime", &UserInfo::idleTime},
    {"isOnTS", &UserInfo::isOnTS},
    {"oSversion", &UserInfo::oSversion},
    {"tsClientIP", &UserInfo::tsClientIP},
    {"tsServerIP", &UserInfo::tsServerIP},
    {"tsClientPCname", &UserInfo::tsClientPCname},
    {"tsConnectionState", &UserInfo::tsConnectionState},
};

}  // namespace

void User::awakeFromInsert() {
    assertOnMainQueue();
    setPrimitiveValue("isUser", true);
    setSeenLastTime(CoreServices::shared().now());
    updateIcon();
}

void User::awakeFromFetch() {
    assertOnMainQueue();
    // Remembers the group the list already shows the user in, so the first updateListing after a
    // load compares against it; a removed or ungrouped user starts unlisted.
    listedIn_ = removed() || !group() ? std::weak_ptr<ManagedObject>() : group()->weak_from_this();
    // A user that is not removed must sit in a group, so a stray one goes to the general group.
    if (!removed() && !group() && context()) {
        setGroup(Group::general(*context()).get());
    }
    const auto seen = seenLastTime();
    // A record that was never seen, or was seen more than 500 ms before the load, is from an
    // earlier run. It is set Offline, which also redraws the icon; otherwise only the icon is
    // refreshed.
    if (!seen || CoreServices::shared().now() - *seen > 500ms) {
        DebugTracer::addLogItem("User " + userId() + " is offline on awakeFromFetch", 0);
        setUserStatus(UserStatus::Offline);
    } else {
        updateIcon();
    }
}

UserStatus User::userStatus() const {
    assertOnMainQueue();
    if (userOffline()) {
        return UserStatus::Offline;
    }
    // A code that statusFromCode cannot map counts as Busy.
    return statusFromCode(status()).value_or(UserStatus::Busy);
}

void User::valueDidChange(std::string_view key) {
    // Group and removed decide the listing. Every other stored attribute except the frequent
    // seenLastTime is announced as a user change. Keys the entity does not have (index below 0)
    // raise nothing.
    if (key == "group" || key == "removed") {
        updateListing();
    } else if (key != "seenLastTime" && entity().attributeIndex(key) >= 0) {
        ModelEvents::shared().userChanged(*this, UserKey::ofAttribute(key));
    }
}

void User::updateListing() {
    // A removed or deleted user is listed nowhere.
    Group* now = removed() || isDeleted() ? nullptr : group();
    // A group that is gone took its users out of the list with it.
    const auto held = listedIn_.lock();
    auto* before = static_cast<Group*>(held.get());
    // Stored before the events go out, so a change made inside a handler compares against the new
    // listing.
    listedIn_ = now ? now->weak_from_this() : std::weak_ptr<ManagedObject>();
    if (before == now) {
        return;
    }
    // For example: none to General is an insert, General to none a removal, General to another
    // group a move, and an unchanged group returns early.
    auto& events = ModelEvents::shared();
    if (!before) {
        events.userInserted(*this, *now);
    } else if (!now) {
        events.userRemoved(*this, *before);
    } else {
        events.userMoved(*this, *before, *now);
    }
}

void User::updateIcon() {
    assertOnMainQueue();
    switch (userStatus()) {
        case UserStatus::Offline:
            setIcon("Offline");
            break;
        case UserStatus::Available:
            setIcon("Normal");
            break;
        case UserStatus::Away:
            setIcon("Away");
            break;
        case UserStatus::Busy:
            setIcon("Dnd");
            break;
    }
}

void User::setName(std::string name) {
    assertOnMainQueue();
    // The old name is read before the store, so Chat::userRenamed can match entries made under it.
    const std::string before = this->name();
    setValue("name", std::move(name));
    Chat::userRenamed(*this, before);
}

void User::setStatusString(std::optional<std::string> text) {
    assertOnMainQueue();
    // No text clears the attribute instead of storing an empty one.
    setValue("statusString", text ? Value{std::move(*text)} : Value{});
}

void User::setStatus(const std::string& code) {
    assertOnMainQueue();
    // Only a change that takes the user offline is told to the chats; setOfflineAsThisCopyStops
    // bypasses this.
    if (applyStatus(code)) {
        Chat::userWentOffline(*this);
    }
}

void User::setOfflineAsThisCopyStops() {
    assertOnMainQueue();
    applyStatus(std::string(statusCode(UserStatus::Offline)));
}

bool User::applyStatus(const std::string& code) {
    const auto given = statusFromCode(code);
    // Available clears the status text. Every code other than Away, including Offline and unknown
    // codes, clears the idle time, so only Away keeps it.
    if (given == UserStatus::Available) {
        setStatusString(std::nullopt);
    } else if (given != UserStatus::Away) {
        setValue("idleTime", Value{});
    }
    const bool offline = given == UserStatus::Offline;
    const bool wasOffline = userOffline();
    // Only a real change of the offline flag, in either direction, lists a removed user again (in
    // the general group when it has none) and forgets the greeting.
    if (offline != wasOffline) {
        if (removed()) {
            setRemoved(false);
            if (!group() && context()) {
                setGroup(Group::general(*context()).get());
            }
        }
        setValue("userOffline", offline);
        cameOnlineNoticed_ = false;
    }
    // An empty code clears the stored status.
    setValue("status", code.empty() ? Value{} : Value{code});
    updateIcon();
    if (!offline) {
        // Only coming online delivers what is held: a change between online statuses would
        // start another pass and send every held message again.
        if (auto* relay = CoreServices::shared().relay; relay && wasOffline) {
            relay->sendOnUserIn(*this);
        }
        // Any online code refreshes seenLastTime; an offline code leaves the last time the user
        // was heard.
        setSeenLastTime(CoreServices::shared().now());
    }
    // For example, code "0" while the user is online returns true, and the same code while the
    // user is already offline returns false.
    return offline && !wasOffline;
}

void User::RequestUserInfo() {
    assertOnMainQueue();
    if (infoRequested_) {
        infoWanted_ = true;  // the answer to the one in flight is as new as another would be
        return;
    }
    DebugTracer::addLogItem("sending TCP packet TRI to: " + userId(), 0);
    auto& services = CoreServices::shared();
    if (!services.userList || !services.userList->me() || !services.messages) {
        return;
    }
    const auto& me = *services.userList->me();
    const Packet packet{"TRI", "*", me.pc(), me.userId(), "*", userId(), "*", "*"};
    // When no packet can be encoded, nothing is sent and the request flags stay as they were.
    if (auto bytes = PacketCodec::shared().PlainPacket(packet)) {
        infoRequested_ = true;
        infoWanted_ = false;
        // The completion holds a weak reference, so a user deleted meanwhile is skipped.
        services.messages->SendTCPrequest(*bytes, *this, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                auto& user = static_cast<User&>(*self);
                user.infoRequested_ = false;
                // Unanswered while another was asked for: that one goes now, once.
                if (std::exchange(user.infoWanted_, false) && user.userOffline()) {
                    user.RequestUserInfo();
                }
            }
        });
    }
}

void User::StartConversation(bool incoming) {
    assertOnMainQueue();
    if (conversationWindow_) {
        // An incoming entry is followed by its pop-up, which brings the window forward as
        // the settings say, without the keyboard.
        if (!incoming) {
            conversationWindow_->makeKeyAndFront();
        }
        return;
    }
    if (auto* windows = CoreServices::shared().windows) {
        setConversationWindow(windows->openConversation({this}, nullptr, incoming));
    }
}

void User::sendIsTyping() {
    assertOnMainQueue();
    const Date now = CoreServices::shared().now();
    // For example, keystrokes at 0, 1.5 and 2.5 s send notices at 0 and 2.5 s. The time is stored
    // even when no presence service sends.
    if (typingSent_ && now - *typingSent_ <= 2s) {
        return;
    }
    if (auto* presence = CoreServices::shared().presence) {
        presence->SendTyping(*this);
    }
    typingSent_ = now;
}

void User::SendMessage(const std::string& text,
                       const std::optional<std::vector<User*>>& recipients) {
    assertOnMainQueue();
    auto& services = CoreServices::shared();
    const Me* me = services.userList ? services.userList->me().get() : nullptr;
    if (!context() || !me) {
        return;
    }
    // Any recipient list, even an empty one, makes a mass message; without a list the message goes
    // to this user alone.
    const bool mass = recipients.has_value();
    auto message = context()->insert<Message>();
    message->setMessage(text);
    message->setIncoming(false);
    message->setMass(mass);
    message->setMessageId(genInt64random());
    message->setOriginalSenderName(me->name());
    for (User* user : recipients ? *recipients : std::vector<User*>{this}) {
        message->addUserObject(*user);
    }
    // Offline recipients are handed to the relay before the direct sends below.
    SendOfflineMessageIfNeeded(*message);
    const std::string type = mass ? "TMM" : "TSM";
    // Field 5 is left empty here and filled with each recipient's id in the loop.
    Packet packet{type,
                  std::to_string(message->messageId()),
                  me->pc(),
                  me->userId(),
                  "*",
                  "",
                  EncodeUnicodeField(text),
                  "*"};
    // The connections are opened before the save so that they are made while the store
    // writes; their receipts are handled on this thread, after the save.
    for (User* user : message->user()) {
        // Offline recipients are skipped; their copy goes through the relay.
        if (user->userOffline() || !services.messages) {
            continue;
        }
        packet[5] = user->userId();
        DebugTracer::addLogItem("sending TCP packet " + type + " to: " + userId(), 0);
        if (auto bytes = PacketCodec::shared().PlainPacket(packet)) {
            services.messages->SendTCPpacket(*bytes, *user, message);
        }
    }
    // The history events below fire only after the save.
    saveIfChanged(*context());

    bool toMe = false;
    for (User* user : message->user()) {
        ModelEvents::shared().userHistoryUpdated(*user);
        ModelEvents::shared().userHistoryAppended(*user, *message);
        toMe = toMe || user == me;
    }
    // A message that includes the local user is also received by it, so the receive path runs for
    // it.
    if (toMe) {
        services.userList->me()->MessageReceived();
        message->playSoundAndPopupWindow();
    }
}

void User::MessageReceived() {
    assertOnMainQueue();
    // An incoming entry does not take the keyboard.
    StartConversation(true);
    setTypingReceived(std::nullopt);
    ModelEvents::shared().userHistoryUpdated(*this);
}

void User::SendOfflineMessageIfNeeded(Message& message) {
    assertOnMainQueue();
    if (auto* relay = CoreServices::shared().relay) {
        relay->SendOfflineMessageIfNeeded(message);
    }
}

// For example, 123 and 4567 give 1234567. At most 14 digits fit in int64.
std::int64_t User::genInt64random() {
    const auto first = uniformRandomBelow(9999999);
    const auto second = uniformRandomBelow(9999999);
    return std::stoll(std::to_string(first) + std::to_string(second));
}

UserInfo User::userInfo() const {
    assertOnMainQueue();
    UserInfo info;
    for (const auto& field : kInfoFields) {
        info.*field.member = optionalText(field.key);
    }
    return info;
}

void User::applyUserInfo(const UserInfo& info) {
    assertOnMainQueue();
    for (const auto& field : kInfoFields) {
        std::optional<std::string> value = info.*field.member;
        if (value && (*value == "*" || value->empty())) {
            value.reset();
        }
        // Unchanged attributes are skipped, so no events or status effects run for them.
        if (optionalText(field.key) == value) {
            continue;
        }
        // The status goes through setStatus so that offline changes reach the chats and the relay;
        // a missing status becomes the empty code.
        if (field.key == "status") {
            setStatus(value.value_or(std::string()));
        } else if (field.key == "statusString") {
            setStatusString(value);
        } else {
            setValue(field.key, value ? Value{*value} : Value{});
        }
    }
}

Group* User::group() const {
    assertOnMainQueue();
    return static_cast<Group*>(toOne("group"));
}

void User::setGroup(Group* group) {
    assertOnMainQueue();
    setToOne("group", group);
}

void User::setTypingReceived(std::optional<Date> when) {
    assertOnMainQueue();
    // Compared before the assignment, so only a real change raises an event.
    const bool changed = typingReceived_ != when;
    typingReceived_ = when;
    if (changed) {
        ModelEvents::shared().userChanged(*this, UserKey::kTypingReceived);
    }
}

void User::setConversationWindow(std::shared_ptr<ConversationWindow> window) {
    assertOnMainQueue();
    conversationWindow_ = std::move(window);
}

}  // namespace corvaline
