// What the local user does in a group chat: each action goes to the members one by one.
#include <utility>

#include "core/codec/PacketCodec.h"
#include "core/codec/UnicodeField.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/MemberLine.h"
#include "core/model/services/MessageService.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"
#include "platform/runloop/Executor.h"
#include "platform/trace/DebugTracer.h"

namespace corvaline {

namespace {

// How far back the room's history is searched for somebody to ask who is in it.
constexpr std::size_t kHistoryAsked = 100;
// How long messages wait for that answer: beyond the message service's 10 s time-outs.
constexpr Duration kRoomInfoWait{15.0};

}  // namespace

// Each member gets a packet of its own, with field 5 set to that member's id before it is encoded;
// a member whose packet cannot be encoded, or any member when there is no message service, is
// skipped without notice.
void Chat::sendToMembers(Packet packet, const Members& to) const {
    auto* messages = CoreServices::shared().messages;
    const std::string command(packet.text(0));
    for (const auto& member : to) {
        packet[5] = member->userId();
        DebugTracer::addLogItem("sending TCP packet " + command + " to: " + member->userId(), 0);
        auto bytes = PacketCodec::shared().PlainPacket(packet);
        if (bytes && messages) {
            messages->SendTCPpacket(*bytes, *member, nullptr);
        }
    }
}

// Field 6 carries the whole member list, so each receiver learns every other member; with no
// members known, nothing is sent.
void Chat::informJoin() {
    assertOnMainQueue();
    Packet packet = ChatPacketWithCommand("CRJR", std::to_string(roomId()), "");
    packet[6] = userIDsString();
    sendToMembers(std::move(packet), currentUsers_.value_or(Members{}));
}

void Chat::leaveChat() {
    assertOnMainQueue();
    // The members are told before the room leaves the active chats.
    sendToMembers(ChatPacketWithCommand("CRLR", std::to_string(roomId()), ""),
                  currentUsers_.value_or(Members{}));
    ActiveChats::shared().remove(*this);
}

void Chat::sendMessage(const std::string& text) {
    assertOnMainQueue();
    auto* list = CoreServices::shared().userList;
    const Me* me = list ? list->me().get() : nullptr;
    if (!context() || !me) {
        return;
    }
    auto message = context()->insert<Message>();
    message->setMessage(text);
    message->setIncoming(false);
    message->setOriginalSenderName(me->name());
    message->setChat(this);
    // An empty but known member list still goes to deliver(), which then writes the "nobody
    // reached" line.
    if (currentUsers_) {
        deliver(*message);
    } else {
        // The message is queued before asking, since askWhoIsInTheRoom() tells a first question
        // from a repeated one by the queue's size.
        waiting_.push_back(message);
        askWhoIsInTheRoom();
    }
    // Saving and both events happen whether the message went out or waits.
    SaveAppContextIfChanged();
    ModelEvents::shared().chatHistoryUpdated(*this);
    ModelEvents::shared().chatHistoryAppended(*this, *message);
}

// Every member is attached to the message, but only online ones get the packet: with three members
// and one offline, the message lists three and two packets go out.
void Chat::deliver(Message& message) {
    const Members members = currentUsers_.value_or(Members{});
    Members online;
    for (const auto& member : members) {
        message.addUserObject(*member);
        if (!member->userOffline()) {
            online.push_back(member);
        }
    }
    if (online.empty()) {
        couldNotBeDelivered();
        return;
    }
    Packet packet = ChatPacketWithCommand("CRSM", std::to_string(roomId()), "");
    packet[6] = EncodeUnicodeField(message.message());
    sendToMembers(std::move(packet), online);
}

void Chat::couldNotBeDelivered() {
    writeLine({MemberLine::Kind::nobodyReached, {}}, true);
}

// The queue holds the message just added, so a size of 1 means no question is out yet.
void Chat::askWhoIsInTheRoom() {
    // Asked already: the answer brings every message written meanwhile.
    if (waiting_.size() > 1) {
        return;
    }
    auto* list = CoreServices::shared().userList;
    const Me* me = list ? list->me().get() : nullptr;
    std::shared_ptr<User> asked;
    // The newest entries of the last 100 are searched, and the first online user other than the
    // local one is asked.
    for (const auto& entry : lastLogEntries(kHistoryAsked)) {
        for (User* user : entry->user()) {
            if (user != me && !user->userOffline()) {
                asked = std::static_pointer_cast<User>(user->shared_from_this());
                break;
            }
        }
        if (asked) {
            break;
        }
    }
    auto* main = CoreServices::shared().mainQueue;
    // With nobody to ask, or no main queue for the time limit, every queued message fails at once.
    if (!asked || !main) {
        waitingMessagesFailed();
        return;
    }
    sendToMembers(ChatPacketWithCommand("CRGRI", std::to_string(roomId()), ""), {asked});
    // The weak pointer keeps the timer from holding the chat alive; sendWaitingMessages() cancels
    // it when the answer comes in time.
    askedForMembers_ = main->postAfter(kRoomInfoWait, [weak = weak_from_this()] {
        if (auto chat = std::static_pointer_cast<Chat>(weak.lock()); chat && chat->context()) {
            chat->waitingMessagesFailed();
            saveIfChanged(*chat->context());
            ModelEvents::shared().chatHistoryUpdated(*chat);
        }
    });
}

void Chat::sendWaitingMessages() {
    if (!currentUsers_ || waiting_.empty()) {
        return;
    }
    // The queue is emptied before delivering, and a message no longer in a context is skipped.
    askedForMembers_.cancel();
    for (const auto& message : std::exchange(waiting_, {})) {
        if (message->context()) {
            deliver(*message);
        }
    }
}

void Chat::waitingMessagesFailed() {
    askedForMembers_.cancel();
    // Each queued message that is still in a context adds one "nobody reached" line.
    for (const auto& message : std::exchange(waiting_, {})) {
        if (message->context()) {
            couldNotBeDelivered();
        }
    }
}

// Only the first known member is asked; the answer comes back as room info that fills in the rest.
void Chat::_requestRoomInfo() {
    assertOnMainQueue();
    if (!currentUsers_ || currentUsers_->empty()) {
        return;
    }
    sendToMembers(ChatPacketWithCommand("CRGRI", std::to_string(roomId()), ""),
                  {currentUsers_->front()});
}

}  // namespace corvaline
