/*
 * Checks how messages for offline users are held and delivered. MessageRelay keeps a
 * MessageForForwarding record for each offline recipient and hands a copy to online users. A later
 * timer pass, or the recipient coming online, then sends held records on. DeliveryRecorder takes
 * the message service's place in CoreServices and keeps, for every request, the packet, the
 * recipient, the object awaiting a receipt and the virtual time it went out, so tests can check
 * fields, order and spacing. The fixture builds the relay on the test loop in SetUp, and settle()
 * forgets the sends that users coming online started, so each test counts only its own.
 */
#include "core/model/relay/MessageRelay.h"

#include <charconv>
#include <cmath>
#include <map>

#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/net/NetTest.h"

namespace corvaline::testing {
namespace {

using namespace std::chrono_literals;

// Requests as the message service would send them, with the pending object and the loop's
// time of each.
class DeliveryRecorder : public RecordingMessages {
  public:
    // The loop is held by reference to stamp each request with its time. It is the base fixture's
    // loop, which is built before the recorder and outlives it.
    explicit DeliveryRecorder(const Executor& loop) : loop_(loop) {}
    // The base class records the packet and recipient in sent, and pending and at grow alongside,
    // so index i of each of the three lists describes the same request.
    void SendTCPpacket(const std::vector<std::uint8_t>& packet, User& to,
                       std::shared_ptr<ManagedObject> object) override {
        RecordingMessages::SendTCPpacket(packet, to, object);
        pending.push_back(std::move(object));
        at.push_back(loop_.now());
    }
    // All three lists are cleared together to keep their indexes in step.
    void clear() {
        sent.clear();
        pending.clear();
        at.clear();
    }
    // What each request carries for its receipt: the held record for a delivery, or null for a
    // copy handed to a relay.
    std::vector<std::shared_ptr<ManagedObject>> pending;
    // The loop's time at each request, read by secondsSinceStart.
    std::vector<Clock::time_point> at;

  private:
    const Executor& loop_;
};

// Reads the digits at the start of text. from_chars stops at the first non-digit, so
// "1765370000.75" gives 1765370000, and it leaves value at -1 when no digit leads.
std::int64_t leadingInteger(std::string_view text) {
    std::int64_t value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

class MessageRelayTest : public NetTest {
  protected:
    // The relay and the recorder go into the shared services before any test sends. started_ is
    // taken last, so secondsSinceStart counts from here, and the timer tests expect the first pass
    // 70 s after it.
    void SetUp() override {
        NetTest::SetUp();
        me_ = userList_->me();
        relay_ = std::make_unique<MessageRelay>(loop_);
        auto& services = CoreServices::shared();
        services.relay = relay_.get();
        services.messages = &recorder_;
        started_ = loop_.now();
    }
    void TearDown() override {
        // The relay is destroyed before the base fixture's teardown, while the loop it was built
        // on still exists.
        relay_.reset();
        NetTest::TearDown();
    }

    // Runs the loop (virtual time) until `count` requests have gone out, at most `seconds`.
    void runUntilSent(std::size_t count, double seconds) {
        // Stops as soon as count requests have gone out, or else after the given seconds of
        // virtual time.
        loop_.runUntil([&] { return recorder_.sent.size() >= count; }, Duration(seconds));
    }
    // Lets the passes that users coming online asked for run out, and forgets their sends.
    void settle() {
        // Ten seconds is more than a pass started by a user coming online needs, since the
        // coming-online test sees its first send within 3 s.
        runFor(10);
        recorder_.clear();
    }
    // Inserts a record held for recipients from sender, with its text encrypted as the relay
    // stores it. The deliveries carry the decrypted text, as their text fields show.
    std::shared_ptr<MessageForForwarding> hold(std::int64_t id, const std::string& text, Date time,
                                               User& sender, const std::vector<User*>& recipients) {
        auto record = context_->insert<MessageForForwarding>();
        record->setMessageId(id);
        record->setTime(time);
        record->setSender(&sender);
        record->setMessage(PacketCodec::shared().EncryptString(text, true).value());
        for (User* user : recipients) {
            record->addRecipientsObject(*user);
        }
        return record;
    }
    std::vector<std::shared_ptr<MessageForForwarding>> records() {
        return context_->fetch<MessageForForwarding>();
    }
    double secondsSinceStart(std::size_t send) const {
        // send is an index into the recorder's lists, and the answer is in seconds of virtual time
        // since SetUp.
        return Duration(recorder_.at[send] - started_).count();
    }

    // The local user, which is the sender of what SendMessage holds and the relay named in a copy
    // it receives.
    std::shared_ptr<Me> me_;
    DeliveryRecorder recorder_{loop_};
    std::unique_ptr<MessageRelay> relay_;
    // The loop's time at SetUp, the zero of secondsSinceStart.
    Clock::time_point started_;
};

TEST_F(MessageRelayTest, AMessageForOneOfflineUserIsKeptHereAndGivenToEveryOnlineUser) {
    // Status "10" leaves Bob offline and "0" puts Carol and Dave online, as the sends below show:
    // copies go to them and none goes to Bob.
    const auto bob = addUser("A2", "10");
    const auto carol = addUser("A3", "0");
    const auto dave = addUser("A4", "0");
    settle();

    // The text holds a non-ASCII symbol and an emoji, so every UTF-8 byte must survive encryption
    // and the packet.
    bob->SendMessage("for Bob ¦ 🦊");
    const auto held = records();
    ASSERT_EQ(held.size(), 1u);
    const auto messages = bob->lastLogEntries(0);
    ASSERT_EQ(messages.size(), 1u);
    const auto& message = static_cast<const Message&>(*messages.front());
    EXPECT_EQ(held[0]->messageId(), message.messageId());
    EXPECT_EQ(held[0]->recipients(), std::vector<User*>{bob.get()});
    EXPECT_EQ(held[0]->sender(), me_.get());
    EXPECT_LT(std::chrono::abs(*held[0]->time() - *message.time()), 1ms) << "as stored";
    EXPECT_EQ(PacketCodec::shared().DecryptString(held[0]->message(), true), "for Bob ¦ 🦊");

    ASSERT_EQ(recorder_.sent.size(), 2u) << "one copy per relay and nothing to Bob";
    std::vector<std::string> relays;
    for (std::size_t i = 0; i < recorder_.sent.size(); ++i) {
        const Packet& p = recorder_.sent[i].packet;
        relays.push_back(recorder_.sent[i].to);
        // The copy's fields, in order: type, recipient, message id, sender, wire time, the relay
        // it goes to, plain text, and the sender's name.
        EXPECT_EQ(p.text(0), "TSOM");
        EXPECT_EQ(p.text(1), bob->userId());
        EXPECT_EQ(p.text(2), std::to_string(message.messageId()));
        EXPECT_EQ(p.text(3), me_->userId());
        // Only whole seconds are compared: leadingInteger drops any fraction the wire time
        // carries, and trunc cuts it off the expected value.
        EXPECT_EQ(leadingInteger(p.text(4)),
                  static_cast<std::int64_t>(std::trunc(Message::wireTime(*message.time()))));
        EXPECT_EQ(p.text(5), recorder_.sent[i].to);
        EXPECT_EQ(p.text(6), "for Bob ¦ 🦊");
        EXPECT_EQ(p.text(7), me_->name());
        // No record waits on a copy handed to a relay.
        EXPECT_EQ(recorder_.pending[i], nullptr);
    }
    // Copies go to the online users in the order they were added, with Bob left out.
    EXPECT_EQ(relays, (std::vector<std::string>{carol->userId(), dave->userId()}));
}

TEST_F(MessageRelayTest, EachOfflineRecipientOfAMassMessageHasOneIdHereAndAtTheRelays) {
    const auto bob = addUser("A2", "10");
    const auto carol = addUser("A3", "10");
    // Only Dave is online, so he is the sole relay and also one of the recipients.
    const auto dave = addUser("A4", "0");
    settle();

    // A mass message to three users: Dave gets it directly, while Bob and Carol have theirs held.
    dave->SendMessage("to all", std::vector<User*>{bob.get(), carol.get(), dave.get()});
    // lastLogEntries(1) gives the newest entry, which is the message just sent.
    const auto message = std::static_pointer_cast<Message>(dave->lastLogEntries(1).front());
    // The id of each record, by its recipient.
    const auto heldIds = [&] {
        std::map<std::string, std::vector<std::int64_t>> ids;
        for (const auto& record : records()) {
            // Each record is a mass one with a single recipient, so every offline user of a mass
            // message has a record of its own.
            EXPECT_TRUE(record->mass());
            EXPECT_EQ(record->recipients().size(), 1u);
            ids[record->recipients().front()->userId()].push_back(record->messageId());
        }
        return ids;
    };
    // The id of each copy given to the relay, by its recipient.
    const auto relayedIds = [&] {
        std::map<std::string, std::vector<std::int64_t>> ids;
        for (const auto& sent : recorder_.sent) {
            // The mass message itself, sent to Dave as a recipient, is not a relay copy.
            if (sent.packet.text(0) == "TMM") {
                EXPECT_EQ(sent.to, dave->userId());
                continue;
            }
            EXPECT_EQ(sent.packet.text(0), "TSOMM");
            EXPECT_EQ(sent.to, dave->userId());
            EXPECT_EQ(sent.packet.text(5), dave->userId());
            // Field 1 names the recipient the copy is for, and field 2 carries its id.
            ids[std::string(sent.packet.text(1))].push_back(leadingInteger(sent.packet.text(2)));
        }
        return ids;
    };
    const auto held = heldIds();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(relayedIds(), held) << "the sender's copy and the relay's copy are one message";
    const std::int64_t forBob = held.at(bob->userId()).front();
    const std::int64_t forCarol = held.at(carol->userId()).front();
    // Each held copy has an id of its own, which differs from the other copy's id and from the
    // message's id.
    EXPECT_NE(forBob, forCarol);
    EXPECT_NE(forBob, message->messageId());
    EXPECT_NE(forCarol, message->messageId());

    // The same message failing again hands out the same ids: still one message for each.
    recorder_.clear();
    // Holding the message again adds one more record per recipient under the same id, and the
    // relay again gets one copy for each. For example, Bob's records become {forBob, forBob}.
    relay_->SendOfflineMessageIfNeeded(*message);
    const std::map<std::string, std::vector<std::int64_t>> twice{
        {bob->userId(), {forBob, forBob}}, {carol->userId(), {forCarol, forCarol}}};
    EXPECT_EQ(heldIds(), twice);
    EXPECT_EQ(relayedIds(), (std::map<std::string, std::vector<std::int64_t>>{
                                {bob->userId(), {forBob}}, {carol->userId(), {forCarol}}}));
}

TEST_F(MessageRelayTest, TheTimerPassSendsOldestFirstThreeHundredFiftyMillisecondsApart) {
    // Bob is online, and Carol, the sender, is offline.
    const auto bob = addUser("A2", "0");
    const auto carol = addUser("A3", "10");
    settle();
    const Date now = this->now();
    // The records are inserted out of time order, so the pass must sort them by time, not by
    // insertion.
    const auto middle = hold(2, "second", now - 2h, *carol, {bob.get()});
    const auto newest = hold(3, "third", now - 1h, *carol, {bob.get()});
    const auto oldest = hold(1, "first", now - 3h, *carol, {bob.get()});
    hold(4, "for Carol", now - 4h, *bob, {carol.get()});  // offline: not due

    // The first pass comes about 70 s after SetUp, and runFor(5) then shows that no fourth send
    // follows at once.
    runUntilSent(3, 80);
    runFor(5);
    ASSERT_EQ(recorder_.sent.size(), 3u);
    const std::shared_ptr<MessageForForwarding> order[] = {oldest, middle, newest};
    for (std::size_t i = 0; i < 3; ++i) {
        const Packet& p = recorder_.sent[i].packet;
        // Send i goes out at 70 + 0.35·i seconds, so the third goes at 70.70 s.
        EXPECT_NEAR(secondsSinceStart(i), 70.0 + 0.35 * static_cast<double>(i), 1e-6);
        EXPECT_EQ(recorder_.sent[i].to, bob->userId());
        EXPECT_EQ(recorder_.pending[i], order[i]) << "the receipt clears the record";
        // The delivery's fields: type, id, whole-second time, the local user as holder, sender
        // name, recipient, text, and sender id.
        EXPECT_EQ(p.text(0), "TSFM");
        EXPECT_EQ(p.text(1), std::to_string(order[i]->messageId()));
        EXPECT_EQ(p.text(2), std::to_string(static_cast<std::int64_t>(
                                 std::trunc(Message::wireTime(*order[i]->time())))));
        EXPECT_EQ(p.text(3), me_->userId());
        EXPECT_EQ(p.text(4), carol->name());
        EXPECT_EQ(p.text(5), bob->userId());
        EXPECT_EQ(p.text(7), carol->userId());
    }
    EXPECT_EQ(recorder_.sent[0].packet.text(6), "first");
    EXPECT_EQ(records().size(), 4u) << "only receipts and arrival notices clear records";

    runUntilSent(6, 75);
    // 140 s is twice the 70 s of the first pass: the timer fires again and sends the same three
    // records, which no receipt has cleared.
    EXPECT_NEAR(secondsSinceStart(3), 140.0, 1e-6) << "the timer repeats";
}

TEST_F(MessageRelayTest, ARecordThatCannotBeSentIsDeletedAndLeavesATraceLine) {
    const auto bob = addUser("A2", "0");
    const auto nameless = addUser("A3", "10");
    // An empty sender name makes the record with id 5 impossible to encode, as the empty text does
    // for id 6.
    nameless->setName("");
    const auto carol = addUser("A4", "10");
    settle();
    startTrace();
    const Date now = this->now();
    hold(5, "lost", now - 2h, *nameless, {bob.get()});
    hold(6, "", now - 1h, *carol, {bob.get()});
    const auto kept = hold(7, "kept", now, *carol, {bob.get()});

    // The pass is started directly, ten seconds after SetUp, because settle() ran for that long.
    MessageForForwarding::sendOnTimer();
    runFor(5);
    ASSERT_EQ(recorder_.sent.size(), 1u);
    EXPECT_EQ(recorder_.sent[0].packet.text(6), "kept");
    // Worked example: records 5, 6 and 7 go oldest first in 0.35 s slots. The two that fail still
    // use slots 0 and 0.35, so kept goes out at 10 + 0.70 s.
    EXPECT_NEAR(secondsSinceStart(0) - 10, 0.7, 1e-6) << "the lost ones keep their places";
    EXPECT_EQ(records(), std::vector{kept});
    // Each deleted record leaves exactly one trace line naming its id.
    EXPECT_EQ(traced("message for forwarding 5 cannot be encoded and is deleted"), 1);
    EXPECT_EQ(traced("message for forwarding 6 cannot be encoded and is deleted"), 1);
}

TEST_F(MessageRelayTest, ComingOnlineDeliversWhatIsHeldForThatNameWithinASecondPerOnlineUser) {
    const auto bob = addUser("A2", "10");
    // The namesake is online and shares Bob's name, so a record held for that name reaches it too.
    const auto namesake = addUser("A3", "0");
    namesake->setName(bob->name());
    const auto carol = addUser("A4", "0");
    const auto dave = addUser("A5", "10");
    settle();
    const Date now = this->now();
    hold(1, "for Bob", now - 3h, *dave, {bob.get()});
    hold(2, "for the namesake and Carol", now - 2h, *dave, {namesake.get(), carol.get()});
    hold(3, "for Carol alone", now - 1h, *dave, {carol.get()});

    const auto before = loop_.now();
    bob->setStatus("0");  // three users online now
    runUntilSent(3, 10);
    runFor(5);
    ASSERT_EQ(recorder_.sent.size(), 3u);
    // The first delivery comes less than 3 s after Bob's change, which is at most a second for
    // each of the three online users.
    const Duration delay = recorder_.at[0] - before;
    EXPECT_GE(delay.count(), 0.0);
    EXPECT_LT(delay.count(), 3.0);
    std::vector<std::pair<std::string, std::string>> delivered;
    for (const auto& sent : recorder_.sent) {
        delivered.emplace_back(sent.to, sent.packet.text(6));
    }
    // The pass delivers only records with a recipient of Bob's name, oldest first, to every
    // recipient of each record, while "for Carol alone" waits.
    EXPECT_EQ(delivered, (std::vector<std::pair<std::string, std::string>>{
                             {bob->userId(), "for Bob"},
                             {namesake->userId(), "for the namesake and Carol"},
                             {carol->userId(), "for the namesake and Carol"}}));
}

// Nothing held for a user coming online: no pass of its own; what is held for them later goes
// with the timer's next pass.
TEST_F(MessageRelayTest, ComingOnlineWithNothingHeldLeavesLaterRecordsToTheTimer) {
    const auto bob = addUser("A2", "10");
    const auto dave = addUser("A5", "10");
    addUser("A4", "0");
    settle();
    // Bob comes online while nothing is held for him.
    bob->setStatus("0");
    hold(1, "later", now(), *dave, {bob.get()});
    // Three seconds go by with no send, so no pass was started.
    runFor(3);
    EXPECT_TRUE(recorder_.sent.empty());
    // The record goes out with the next timer pass, within one timer interval.
    runUntilSent(1, MessageForForwarding::kTimerInterval);
    ASSERT_EQ(recorder_.sent.size(), 1u);
    EXPECT_EQ(recorder_.sent[0].packet.text(6), "later");
}

// A user flipping status: only coming online starts a pass, and a record a receipt cleared
// while a pass was under way is not sent again.
TEST_F(MessageRelayTest, StatusFlipsDeliverEachHeldMessageOnce) {
    const auto bob = addUser("A2", "10");
    const auto carol = addUser("A4", "0");
    const auto dave = addUser("A5", "10");
    settle();
    const Date now = this->now();
    hold(1, "first", now - 2h, *dave, {bob.get()});
    const auto second = hold(2, "second", now - 1h, *dave, {bob.get()});

    // Only the first status puts Bob online and the rest keep him online, so a single pass starts
    // and "first" goes out once.
    for (const char* status : {"0", "2", "3", "0", "2"}) {
        bob->setStatus(status);  // online throughout, after the first
    }
    runUntilSent(1, 10);
    ASSERT_EQ(recorder_.sent.size(), 1u);
    second->removeRecipientsObject(*bob);  // its receipt came back meanwhile
    runFor(10);
    // The pass under way skips the record that lost its recipient, so there is still one send.
    ASSERT_EQ(recorder_.sent.size(), 1u);
    EXPECT_EQ(recorder_.sent[0].packet.text(6), "first");

    // Going offline with "10" and online again is a real coming online, so a new pass starts.
    bob->setStatus("10");
    bob->setStatus("0");
    runFor(10);
    EXPECT_EQ(recorder_.sent.size(), 2u);  // offline and back: "first" again (no receipt yet)
}

TEST_F(MessageRelayTest, AHeldCopyKeepsTheWholeSecondsOfAFractionalWireTime) {
    const auto bob = addUser("A2", "10");
    const auto carol = addUser("A3", "0");
    settle();
    // A message inserted by hand, to control its id and to give it a time 750 ms past a whole
    // second.
    auto message = context_->insert<Message>();
    message->setMessage("when?");
    message->setMessageId(31337);
    message->setTime(*Message::dateFromWireTime(1765370000) + 750ms);
    message->addUserObject(*bob);
    // Bob is offline, so the relay makes one copy, for Carol, the only online user.
    relay_->SendOfflineMessageIfNeeded(*message);
    ASSERT_EQ(recorder_.sent.size(), 1u);
    EXPECT_EQ(recorder_.sent[0].to, carol->userId());
    const std::string_view sentTime = recorder_.sent[0].packet.text(4);
    EXPECT_EQ(leadingInteger(sentTime), 1765370000);
    // The copy keeps the fraction: 1765370000.75 less its whole seconds leaves 0.75.
    EXPECT_NEAR(std::stod(std::string(sentTime)) - 1765370000, 0.75, 1e-3);

    // Another copy, as a relay here receives it: the fraction is cut off, not rounded.
    const auto dave = addUser("A5", "0");
    // A copy from Dave for Bob relayed through the local user, with fields in the order checked in
    // the first test and a time that carries a fraction.
    const Packet copy{"TSOM",
                      bob->userId(),
                      "31338",
                      dave->userId(),
                      "1765370000.75",
                      me_->userId(),
                      "when?",
                      dave->name(),
                      "0",
                      "2"};
    // gotMessage answers the copy with a packet of type TMR.
    EXPECT_EQ(Message::gotMessage(copy, "10.0.0.5")->text(0), "TMR");
    const auto held = context_->fetch<MessageForForwarding>(
        [](const MessageForForwarding& record) { return record.messageId() == 31338; });
    ASSERT_EQ(held.size(), 1u);
    // The held record keeps 1765370000: the .75 is cut off, where rounding would give 1765370001.
    EXPECT_EQ(held[0]->time(), Message::dateFromWireTime(1765370000));
}

}  // namespace
}  // namespace corvaline::testing
