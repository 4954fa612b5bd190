#include "core/model/entities/Message.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/codec/PacketCodec.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/PresenceService.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runloop/Executor.h"

namespace corvaline {

namespace {

// The leading decimal integer of a field ("123.75" gives 123), 0 when there is none.
std::int64_t integerValue(std::string_view text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

long currentZoneOffset() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

long& zoneOffset() {
    static long offset = currentZoneOffset();
    return offset;
}

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
    for (auto candidate : types) {
        if (type == candidate) {
            return true;
        }
    }
    return false;
}

Packet receiptFor(const Packet& packet, const Me* me) {
    auto field = [](std::string text) { return text.empty() ? std::string("*") : text; };
    return Packet{"TMR",
                  "*",
                  field(me ? me->pc() : ""),
                  field(me ? me->userId() : ""),
                  "*",
                  field(std::string(packet.text(3))),
                  "*",
                  "*"};
}

// A relayed copy of a mass message travels under an id of its own for each recipient, so a
// copy that comes after the message itself came directly (its receipt lost on the way back)
// escapes the check by id. It is the same message when the same author sent a mass message
// of the same text to this copy, either under the id whose copies for the local user carry
// this id (as this program forms them), or, from programs that draw copy ids at random, when
// the one kept came directly at about the time the copy was written: the author's time of
// writing and the arrival differ by the failed exchange and the two clocks. Two relayed
// copies are never taken for one by time alone: the same words may well be sent twice.
constexpr auto kSameMassMessageWithin = std::chrono::minutes(2);

// Nothing when the store cannot tell.
std::optional<bool> massCopyAlreadyKept(ObjectContext& context, const User& sender,
                                        std::string_view text, std::int64_t copyId, Date written,
                                        std::string_view localUserId) {
    const FetchRequest sameText{
        std::string(Message::kEntityName),
        {FetchCondition::isNull("chat"), FetchCondition::contains("user", sender),
         FetchCondition::equals("mass", true), FetchCondition::equals("incoming", true),
         FetchCondition::equals("message", std::string(text))},
        "timeReceived",
        false,
        0};
    const auto kept = readStore(context, [&] { return context.execute(sameText); });
    if (!kept) {
        return std::nullopt;
    }
    for (const auto& object : *kept) {
        const auto& message = static_cast<const Message&>(*object);
        const auto time = message.time();
        if (RelayCopyId(message.messageId(), localUserId) == copyId ||
            (!message.offline() && time && *time - written <= kSameMassMessageWithin &&
             written - *time <= kSameMassMessageWithin)) {
            return true;
        }
    }
    return false;
}

}  // namespace

long Message::localTimeOffset() {
    assertOnMainQueue();
    return zoneOffset();
}

void Message::recomputeLocalTimeOffset() {
    assertOnMainQueue();
    zoneOffset() = currentZoneOffset();
}

double Message::wireTime(Date date) {
    const std::chrono::duration<double> sinceEpoch = date.time_since_epoch();
    return sinceEpoch.count() + static_cast<double>(localTimeOffset());
}

std::optional<Date> Message::dateFromWireTime(std::int64_t localSeconds) {
    // A date holds some 292 years either side of 1970 (a day is kept for the zone offset); a
    // peer's time beyond that would overflow the conversion.
    constexpr std::int64_t kLimit =
        std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count() - 86400;
    if (localSeconds > kLimit || localSeconds < -kLimit) {
        return std::nullopt;
    }
    return Date(std::chrono::seconds(localSeconds - localTimeOffset()));
}

StoredId MessageIdAlreadyStored(ObjectContext& context, std::int64_t messageId) {
    const FetchRequest messages{std::string(Message::kEntityName),
                                {FetchCondition::equals("messageId", messageId)},
                                "messageId",
                                true,
                                1};
    const auto count = readStore(context, [&] { return context.count(messages); });
    if (!count) {
        return StoredId::unknown;
    }
    if (*count > 0) {
        return StoredId::stored;
    }
    return context.fetch<MessageForForwarding>([&](const MessageForForwarding& record) {
                      return record.messageId() == messageId;
                  })
                   .empty()
               ? StoredId::absent
               : StoredId::stored;
}

std::optional<Packet> Message::gotMessage(const Packet& p, const std::string& ip) {
    assertOnMainQueue();
    auto& services = CoreServices::shared();
    UserList* list = services.userList;
    ObjectContext* context = AppManagedObjectContext();
    Me* me = list ? list->me().get() : nullptr;
    const Packet receipt = receiptFor(p, me);
    if (!me || !context) {
        return receipt;
    }

    const std::string_view type = p.text(0);
    const bool mass = isOneOf(type, {"TMM", "TSOMM", "TSFMM"});
    const bool forwarded = isOneOf(type, {"TSFM", "TSFMM"});
    const bool offline = isOneOf(type, {"TSOM", "TSOMM"});
    const std::int64_t id = integerValue(p.text(offline ? 2 : 1));

    const StoredId known = MessageIdAlreadyStored(*context, id);
    if (known == StoredId::unknown) {
        return std::nullopt;  // the store cannot tell: the sender keeps it and tries again
    }
    if (known == StoredId::stored || p.text(5) != me->userId()) {
        return receipt;
    }
    // Users a relayed packet names that this copy has never seen are made from what the packet
    // tells (as any new contact): a copy for them is held, a delivered message from them
    // kept, never answered and dropped.
    std::shared_ptr<User> madeRecipient;
    std::shared_ptr<User> madeSender;
    auto recipient = list->getUserById(p.text(offline ? 1 : 5), std::nullopt);
    if (!recipient && offline) {
        recipient = madeRecipient = list->addUserKnownOnlyById(p.text(1), "");
    }
    if (!recipient) {
        return receipt;
    }
    if (recipient->name().empty()) {
        recipient->setRemoved(true);
    }
    const bool plain = type == "TSM" || type == "TMM";
    const std::string_view senderId = p.text(forwarded ? 7 : 3);
    auto sender =
        list->getUserById(senderId, plain ? std::optional<std::string>(ip) : std::nullopt);
    if (!sender && !plain) {
        sender = madeSender = list->addUserKnownOnlyById(senderId, p.text(offline ? 7 : 4));
    }
    if (!sender) {
        return receipt;
    }
    if (sender->userOffline()) {
        const std::string_view name = p.text(offline ? 7 : 4);
        if (!name.empty() && name != "*" && name != sender->name()) {
            sender->setName(std::string(name));
        }
    }
    // A relayed time that is no date counts as the time of arrival.
    const Date time = (offline     ? dateFromWireTime(integerValue(p.text(4)))
                       : forwarded ? dateFromWireTime(integerValue(p.text(2)))
                                   : std::nullopt)
                          .value_or(services.now());
    if (forwarded && mass) {
        const auto kept = massCopyAlreadyKept(*context, *sender, p.text(6), id, time, me->userId());
        if (!kept) {
            return std::nullopt;  // the store cannot tell: the holder keeps it and tries again
        }
        if (*kept) {
            return receipt;
        }
    }

    if (offline) {
        auto record = context->insert<MessageForForwarding>();
        record->setTime(time);
        record->setMass(mass);
        record->setMessageId(id);
        record->setMessage(PacketCodec::shared().EncryptString(p.text(6), true).value_or(Bytes{}));
        record->setSender(sender.get());
        record->addRecipientsObject(*recipient);
        // A copy held for somebody else is taken only once it is on disk: refused, it stays
        // with its author, who holds it anyway, instead of with a copy that might lose it.
        if (!SaveAppContextOrReport()) {
            context->deleteObject(*record);
            for (auto* made : {&madeRecipient, &madeSender}) {
                if (*made) {
                    context->deleteObject(**made);
                }
            }
            return std::nullopt;
        }
    } else {
        auto message = context->insert<Message>();
        message->setTime(time);
        message->setMass(mass);
        message->setMessageId(id);
        message->setIncoming(true);
        message->setOffline(forwarded);
        message->setMessage(std::string(p.text(6)));
        message->setOriginalSenderName(sender->name());
        message->addUserObject(*sender);
        // On disk before the receipt makes the sender (or the arrival notice every holder) drop
        // its copy. When the store cannot be written the message is kept in memory with the
        // person's own changes, shown and answered all the same, and saved with them once it
        // can be: without a receipt every sender would take the person for gone.
        SaveAppContextOrReport();
        if (services.mainQueue) {
            services.mainQueue->post([sender, message] {
                sender->MessageReceived();
                ModelEvents::shared().userHistoryAppended(*sender, *message);
                message->playSoundAndPopupWindow();
            });
        }
    }

    if (forwarded && services.presence) {
        const Packet arrived{"UOMFR",
                             std::string(p.text(1)),
                             me->pc(),
                             me->userId(),
                             "*",
                             "*",
                             "*",
                             "*",
                             std::to_string(me->sessionId().value_or(0))};
        if (auto bytes = PacketCodec::shared().PlainPacket(arrived)) {
            services.presence->SendPacketToEveryone(*bytes);
        }
    }
    return receipt;
}

void Message::playSoundAndPopupWindow() {
    assertOnMainQueue();
    auto* list = CoreServices::shared().userList;
    const Me* me = list ? list->me().get() : nullptr;
    const auto users = user();
    std::shared_ptr<ConversationWindow> window;
    if (Chat* room = chat()) {
        window = room->conversationWindow();
    } else if (me && std::find(users.begin(), users.end(), me) != users.end()) {
        window = me->conversationWindow();
    } else if (!users.empty()) {
        window = users.front()->conversationWindow();
    }
    auto& defaults = UserDefaults::standard();
    if (defaults.integerForKey(defaults::kSoundsAnyTime) == 0 && window && window->isMainWindow() &&
        window->isKeyWindow()) {
        return;
    }
    popupWindow(window);
    if (!defaults.boolForKey(defaults::kSoundsEnabled)) {
        return;
    }
    auto* windows = CoreServices::shared().windows;
    if (!windows) {
        return;
    }
    if (mass()) {
        if (defaults.boolForKey(defaults::kSoundsOnBroadcast)) {
            windows->Play("Broadcast");
        }
    } else if (defaults.boolForKey(defaults::kSoundsOnIncoming)) {
        windows->Play("Message");
    }
}

}  // namespace corvaline
