/*
 * Keeps messages for recipients who are offline and has online users relay them. For each offline
 * recipient a stored forwarding copy is made and a relay packet goes to every online user. A
 * repeating timer on the main executor calls MessageForForwarding::sendOnTimer.
 */
#include "core/model/relay/MessageRelay.h"

#include <charconv>

#include "core/codec/PacketCodec.h"
#include "core/codec/UnicodeField.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/MessageService.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

namespace {

// The wire time in plain decimals, fraction included when there is one.
std::string wireTimeText(Date time) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, Message::wireTime(time), std::chars_format::fixed)
            .ptr;
    return std::string(text, end);
}

}  // namespace

// The timer is made here and runs every kTimerInterval until the destructor cancels it.
MessageRelay::MessageRelay(Executor& main)
    : timer_(main.repeating(Duration(MessageForForwarding::kTimerInterval),
                            [] { MessageForForwarding::sendOnTimer(); })) {}

MessageRelay::~MessageRelay() {
    timer_.cancel();
}

void MessageRelay::sendOnUserIn(User& user) {
    assertOnMainQueue();
    MessageForForwarding::sendOnUserIn(user);
}

void MessageRelay::SendOfflineMessageIfNeeded(Message& message) {
    assertOnMainQueue();
    auto& services = CoreServices::shared();
    ObjectContext* context = message.context();
    const Me* me = services.userList ? services.userList->me().get() : nullptr;
    // Without a store context or a local user nothing is stored or sent.
    if (!context || !me) {
        return;
    }
    const std::vector<User*> users = message.user();
    std::vector<User*> offline;
    for (User* user : users) {
        if (user->userOffline()) {
            offline.push_back(user);
        }
    }
    // When every recipient is online there is nothing to keep or relay.
    if (offline.empty()) {
        return;
    }
    // A message without a time takes the model clock's now, so the stored copies and the packets
    // carry the same time.
    const Date time = message.time().value_or(services.now());
    // A message to one user keeps its own id. A message to several users gets an id for each
    // recipient from RelayCopyId, so each recipient's copy has its own id.
    const auto copyId = [&](const User& recipient) {
        return users.size() == 1 ? message.messageId()
                                 : RelayCopyId(message.messageId(), recipient.userId());
    };
    for (User* user : offline) {
        // One record per offline recipient; when encryption gives nothing, the record holds empty
        // bytes.
        auto record = context->insert<MessageForForwarding>();
        record->setMass(message.mass());
        record->setMessageId(copyId(*user));
        record->setTime(time);
        record->addRecipientsObject(*user);
        record->setSender(services.userList->me().get());
        record->setMessage(
            PacketCodec::shared().EncryptString(message.message(), true).value_or(Bytes{}));
    }

    // Without a message service the copies are stored, but no packet is sent now.
    if (!services.messages) {
        return;
    }
    // The relays are the online users other than the local user.
    const auto relays = services.userList->allUsersWithoutOffline(true, true);
    Packet packet{message.mass() ? "TSOMM" : "TSOM",
                  "",
                  std::to_string(message.messageId()),
                  me->userId(),
                  wireTimeText(time),
                  "",
                  EncodeUnicodeField(message.message()),
                  me->name()};
    // Fields 1, 2 and 5 are filled in for each pair, so with 2 offline recipients and 3 relays
    // there are 6 TCP sends.
    for (User* recipient : offline) {
        packet[1] = recipient->userId();
        packet[2] = std::to_string(copyId(*recipient));
        for (const auto& relay : relays) {
            packet[5] = relay->userId();
            // A packet the codec cannot encode is skipped for that relay.
            if (auto bytes = PacketCodec::shared().PlainPacket(packet)) {
                services.messages->SendTCPpacket(*bytes, *relay, nullptr);
            }
        }
    }
}

}  // namespace corvaline
