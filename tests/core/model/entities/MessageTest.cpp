/*
 * Tests for receiving, recording and sending messages. Message::gotMessage takes a decoded packet
 * and a sender address, and returns the receipt to send back, or nothing. It may add a log entry,
 * make users it has not seen, or store a MessageForForwarding copy held for another user. The
 * fixture makes the local user and an online contact, Bob, and turns sounds on. It clears the
 * records of the fake window, message, presence and relay services, so each test checks only its
 * own effects. Most tests call gotMessage, save the context or run the loop, and then look at the
 * user's history, the store file, or the fake services.
 */
#include "core/model/entities/Message.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <algorithm>

#include "core/codec/UnicodeField.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/model/entities/SystemMessage.h"
#include "core/model/store/Sqlite.h"
#include "core/model/support/ModelTest.h"
#include "core/model/support/StoreFile.h"

namespace corvaline {
namespace {

using namespace std::chrono_literals;

class MessageTest : public testing::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        userList_->updateMe();
        me_ = userList_->me();
        bob_ = userList_->getUserById("A200000002", "10.0.0.2");
        bob_->setStatus("0");
        bob_->setName("Bob");
        saveIfChanged(*context_);
        loop_.runPending();
        // All three sound keys are on, so window calls such as "play Message" show whether a sound
        // was asked for.
        for (const char* key : {"sounds.enabled", "sounds.onIncoming", "sounds.onBroadcast"}) {
            setDefault(key, true);
        }
        // Clears what the setup itself caused, so each test starts with empty records.
        clearRecords();
    }
    void clearRecords() {
        windows_.calls.clear();
        messages_.sent.clear();
        presence_.broadcasts.clear();
        relay_.held.clear();
    }
    // A message packet as a peer writes it, decoded as the dispatch hands it over.
    Packet incoming(const std::string& type, const std::string& id, const std::string& to,
                    const std::string& text = "hello") {
        // Field order as these tests use it: type, message id, sender pc, sender id, a
        // placeholder, recipient id, text, a placeholder, then two trailing fields.
        return Packet{type, id, "bobs-pc", bob_->userId(), "*", to, text, "*", "0", "2"};
    }
    std::vector<std::shared_ptr<LogEntry>> historyOf(User& user) { return user.lastLogEntries(0); }
    Packet receiptTo(const std::string& sender) const {
        // The receipt that gotMessage is expected to return: TMR, this program's pc and user id,
        // and the id of the sender being answered.
        return Packet{"TMR", "*", me_->pc(), me_->userId(), "*", sender, "*", "*"};
    }

    std::shared_ptr<Me> me_;
    std::shared_ptr<User> bob_;
};

// The first copy is kept and answered. The window and the sound wait for the loop, after the reply
// has been queued. A second copy with the same id is answered again, but Bob's history still holds
// one entry, with the Unicode text, the id and the time it arrived.
TEST_F(MessageTest, APlainMessageIsRecordedOnceAndAnsweredEveryTime) {
    const auto packet = incoming("TSM", "4242", me_->userId(), "Привет 🦊 ¦");
    EXPECT_EQ(Message::gotMessage(packet, "10.0.0.2"), receiptTo(bob_->userId()));
    saveIfChanged(*context_);
    EXPECT_TRUE(windows_.calls.empty()) << "the window waits until the reply is queued";
    // The popup and the sound are posted to the loop, so they only show up after it runs.
    loop_.runPending();
    EXPECT_EQ(windows_.calls,
              (std::vector<std::string>{"open A200000002 incoming", "play Message"}));

    // The same id again (a relay's copy, or the sender resending) is answered but not kept.
    EXPECT_EQ(Message::gotMessage(packet, "10.0.0.2"), receiptTo(bob_->userId()));
    saveIfChanged(*context_);
    const auto history = historyOf(*bob_);
    ASSERT_EQ(history.size(), 1u);
    auto message = std::dynamic_pointer_cast<Message>(history.front());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message(), "Привет 🦊 ¦");
    EXPECT_EQ(message->messageId(), 4242);
    EXPECT_TRUE(message->incoming());
    EXPECT_FALSE(message->mass() || message->offline());
    EXPECT_EQ(message->originalSenderName(), "Bob");
    // The test clock does not move by itself, so the recorded time has to be within a millisecond
    // of now().
    EXPECT_LT(std::chrono::abs(*message->time() - now()), 1ms);
}

TEST_F(MessageTest, AMessageForAnotherUserIsAnsweredButNotKept) {
    // The recipient field names another user, so gotMessage still returns a TMR but records
    // nothing and opens no window.
    EXPECT_EQ(Message::gotMessage(incoming("TSM", "1", "A999999999"), "10.0.0.9")->text(0), "TMR");
    saveIfChanged(*context_);
    loop_.runPending();
    EXPECT_TRUE(historyOf(*me_).empty());
    EXPECT_TRUE(historyOf(*bob_).empty());
    EXPECT_TRUE(windows_.calls.empty());
}

// A receipt makes the holders drop their copies: what it answers must be kept, also when it
// names users this copy has never seen (its store set aside, or new on the network). They are
// made from the packet, as any new contact.
TEST_F(MessageTest, UsersARelayedPacketNamesForTheFirstTimeAreMadeAndItsMessageKept) {
    // relayed is a TSFM from Bob with Eve's id only at index 7 and her name at index 4. heldFor
    // and heldFrom are TSOM copies to hold for another user: index 1 is the recipient, 2 the
    // message id, 3 the sender, 5 the holder (this user), and 7 the sender's name. Fay has no name
    // of her own in her packet, so she is made nameless.
    const Packet relayed{"TSFM",       "2", "0", bob_->userId(), "Eve", me_->userId(), "from Eve",
                         "A777777777", "0", "2"};
    const Packet heldFor{"TSOM", "A666666666", "3", bob_->userId(), "0", me_->userId(), "for Fay",
                         "Bob",  "0",          "2"};
    const Packet heldFrom{"TSOM",        bob_->userId(), "4",   "A555555555", "0",
                          me_->userId(), "from Gil",     "Gil", "0",          "2"};
    for (const auto& packet : {relayed, heldFor, heldFrom}) {
        EXPECT_EQ(Message::gotMessage(packet, "10.0.0.9")->text(0), "TMR") << packet.text(6);
    }
    saveIfChanged(*context_);
    // Everything is written by the save, including the users made from the packets.
    EXPECT_FALSE(context_->hasChanges()) << "on disk";

    auto eve = userList_->getUserById("A777777777", std::nullopt);
    ASSERT_TRUE(eve);
    EXPECT_EQ(eve->name(), "Eve");
    EXPECT_TRUE(eve->userOffline());
    EXPECT_FALSE(eve->removed()) << "in the list, as any new contact";
    const auto fromEve = historyOf(*eve);
    ASSERT_EQ(fromEve.size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<Message>(fromEve.front())->message(), "from Eve");

    auto fay = userList_->getUserById("A666666666", std::nullopt);
    auto gil = userList_->getUserById("A555555555", std::nullopt);
    ASSERT_TRUE(fay && gil);
    EXPECT_TRUE(fay->removed()) << "nameless: off the list until it comes online";
    EXPECT_EQ(gil->name(), "Gil");
    // The two held records are told apart by message id: id 3 goes from Bob to Fay, and the other
    // goes from Gil to Bob.
    const auto held = context_->fetch<MessageForForwarding>();
    ASSERT_EQ(held.size(), 2u);
    for (const auto& record : held) {
        if (record->messageId() == 3) {
            EXPECT_EQ(record->recipients(), std::vector<User*>{fay.get()});
            EXPECT_EQ(record->sender(), bob_.get());
        } else {
            EXPECT_EQ(record->recipients(), std::vector<User*>{bob_.get()});
            EXPECT_EQ(record->sender(), gil.get());
        }
    }
}

// A mass message's relayed copy for this recipient travels under an id of its own: when its
// receipt was lost after the message itself came, the copy is recognised and kept once.
TEST_F(MessageTest, TheRelayedCopyOfAMassMessageAlreadyKeptIsAnsweredButNotKeptAgain) {
    // Carol is the relay. The original TMM with id 5000 from Bob is kept first, so Bob's history
    // starts at one entry.
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");
    carol->setStatus("0");
    EXPECT_EQ(
        Message::gotMessage(incoming("TMM", "5000", me_->userId(), "lunch?"), "10.0.0.2")->text(0),
        "TMR");
    // Builds a relayed TSFMM of the mass message. Carol relays it, Bob is the author, and the time
    // is given in wire form.
    const auto copy = [&](std::int64_t id, Date written, const std::string& text) {
        return Packet{"TSFMM",
                      std::to_string(id),
                      std::to_string(static_cast<std::int64_t>(Message::wireTime(written))),
                      carol->userId(),
                      "Bob",
                      me_->userId(),
                      text,
                      bob_->userId(),
                      "0",
                      "2"};
    };
    // Each case gives a relayed copy and whether it adds to Bob's history. A copy under the id
    // derived by RelayCopyId, or under a random id with the same text written within seconds of
    // the original, counts as the message already kept. An old write time or a new text makes it a
    // new entry.
    const struct {
        const char* what;
        Packet packet;
        bool kept;
    } cases[] = {
        {"this program's copy id", copy(RelayCopyId(5000, me_->userId()), now() - 1h, "lunch?"),
         false},
        {"a random id, written as it came", copy(61, now() - 20s, "lunch?"), false},
        {"a random id, written long before", copy(62, now() - 1h, "lunch?"), true},
        {"another text", copy(63, now(), "dinner?"), true},
        {"the same words relayed again", copy(64, now() - 10s, "dinner?"), true},
    };
    // Trace of the count: 1 after the TMM, then 1 and 1 for the two duplicates, then 2, 3 and 4
    // for the three kept copies.
    std::size_t expected = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(Message::gotMessage(c.packet, "10.0.0.3")->text(0), "TMR") << c.what;
        expected += c.kept ? 1 : 0;
        EXPECT_EQ(historyOf(*bob_).size(), expected) << c.what;
    }
}

TEST_F(MessageTest, ARelayedMessageKeepsItsTimeAndIsAnnouncedOnce) {
    // Bob's status becomes "10" before the copy arrives. The assertion message below links the
    // name taken from the copy to the author being offline.
    bob_->setStatus("10");
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");
    carol->setStatus("0");
    clearRecords();
    const Date written = now() - 10min;
    const auto wire = static_cast<std::int64_t>(Message::wireTime(written));
    const Packet relayed{"TSFM",
                         "777",
                         std::to_string(wire),
                         carol->userId(),
                         "Robert",
                         me_->userId(),
                         "sent before",
                         bob_->userId(),
                         "0",
                         "2"};
    // The same relayed copy comes from two addresses. Both times a TMR is returned, but only the
    // first copy is recorded and announced.
    EXPECT_EQ(Message::gotMessage(relayed, "10.0.0.3"), receiptTo(carol->userId()));
    EXPECT_EQ(Message::gotMessage(relayed, "10.0.0.4")->text(0), "TMR");
    saveIfChanged(*context_);

    EXPECT_EQ(bob_->name(), "Robert") << "an offline author's name comes with the relayed copy";
    const auto history = historyOf(*bob_);
    ASSERT_EQ(history.size(), 1u);
    auto message = std::static_pointer_cast<Message>(history.front());
    EXPECT_TRUE(message->offline());
    // Wire times carry whole seconds, so both sides are rounded down to seconds before they are
    // compared.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*message->time()),
              std::chrono::floor<std::chrono::seconds>(written));
    EXPECT_EQ(message->originalSenderName(), "Robert");
    ASSERT_EQ(presence_.broadcasts.size(), 1u);
    // One UOMFR broadcast tells the holders to drop their copies. It carries the message id at
    // index 1 and this user's session at index 8.
    EXPECT_EQ(presence_.broadcasts.front().text(0), "UOMFR");
    EXPECT_EQ(presence_.broadcasts.front().text(1), "777");
    EXPECT_EQ(presence_.broadcasts.front().text(8), std::to_string(*me_->sessionId()));
}

// A relayed time must become a date without overflow: one no date can hold (a peer's
// garbage, beyond some 292 years from 1970) counts as the time of arrival.
TEST_F(MessageTest, ARelayedTimeNoDateCanHoldIsTheTimeOfArrival) {
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");
    carol->setStatus("0");
    // Each pass uses two new ids: 501 and 502 on the first, 503 and 504 on the next, and so on.
    // The copies of one pass are never taken for those of an earlier pass.
    std::int64_t id = 500;
    // Two values out of range for a date and the two ends of int64. Each must give the arrival
    // time instead of overflowing.
    for (const std::string time :
         {"99999999999", "-99999999999", "9223372036854775807", "-9223372036854775808"}) {
        const std::int64_t relayedId = ++id;
        const std::int64_t heldId = ++id;
        const Packet relayed{"TSFM", std::to_string(relayedId),
                             time,   carol->userId(),
                             "Bob",  me_->userId(),
                             "late", bob_->userId()};
        const Packet held{"TSOM",
                          carol->userId(),
                          std::to_string(heldId),
                          bob_->userId(),
                          time,
                          me_->userId(),
                          "keep",
                          "Bob"};
        EXPECT_EQ(Message::gotMessage(relayed, "10.0.0.3")->text(0), "TMR") << time;
        EXPECT_EQ(Message::gotMessage(held, "10.0.0.2")->text(0), "TMR") << time;
        std::vector<std::shared_ptr<Message>> messages;
        // Only Bob's entry with this pass's id is collected; entries from earlier passes are
        // ignored.
        for (const auto& entry : historyOf(*bob_)) {
            auto message = std::dynamic_pointer_cast<Message>(entry);
            if (message && message->messageId() == relayedId) {
                messages.push_back(message);
            }
        }
        const auto records = context_->fetch<MessageForForwarding>(
            [&](const MessageForForwarding& record) { return record.messageId() == heldId; });
        ASSERT_EQ(messages.size(), 1u) << time;
        ASSERT_EQ(records.size(), 1u) << time;
        // now() is the frozen test clock, so the arrival time has to equal it exactly.
        EXPECT_EQ(messages.front()->time(), now()) << time;
        EXPECT_EQ(records.front()->time(), now()) << time;
    }
}

// While the store cannot be written a message is kept in memory with the other unsaved
// changes, shown and answered (without a receipt each sender would take the person for gone),
// and saved once the store takes it. A copy to hold for somebody else is refused meanwhile:
// its author keeps it.
TEST_F(MessageTest, WhileTheStoreCannotBeWrittenMessagesAreKeptAndAnsweredAndCopiesRefused) {
    const std::string store =
        (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string();
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");
    carol->setStatus("0");
    saveIfChanged(*context_);
    clearRecords();
    const Packet relayed{"TSFM", "888",         "0",    carol->userId(),
                         "Bob",  me_->userId(), "safe", bob_->userId()};
    const Packet held{"TSOM", carol->userId(), "889",  bob_->userId(),
                      "0",    me_->userId(),   "hold", "Bob"};
    {
        // While this lock is held the store file cannot be written. It is released when the block
        // ends.
        testing::StoreWriteLock broken(store);
        ASSERT_TRUE(broken.held());
        EXPECT_EQ(Message::gotMessage(relayed, "10.0.0.3"), receiptTo(carol->userId()));
        EXPECT_EQ(Message::gotMessage(incoming("TSM", "890", me_->userId()), "10.0.0.2"),
                  receiptTo(bob_->userId()));
        EXPECT_EQ(Message::gotMessage(incoming("TMM", "891", me_->userId()), "10.0.0.2"),
                  receiptTo(bob_->userId()));
        // nullopt means no receipt, so the copy stays with its author.
        EXPECT_EQ(Message::gotMessage(held, "10.0.0.2"), std::nullopt);
        EXPECT_EQ(Message::gotMessage(incoming("TSM", "890", me_->userId()), "10.0.0.2"),
                  receiptTo(bob_->userId()))
            << "a copy of a message kept in memory is a duplicate";
        loop_.runPending();
        // Three entries in memory: the relayed copy, the TSM and the TMM. The file holds none of
        // them yet.
        EXPECT_EQ(historyOf(*bob_).size(), 3u);
        EXPECT_EQ(testing::storedMessages(store, "890"), 0);
    }
    ASSERT_EQ(presence_.broadcasts.size(), 1u) << "the holders of the relayed one drop it";
    EXPECT_EQ(presence_.broadcasts.front().text(0), "UOMFR");
    EXPECT_EQ(std::count(windows_.calls.begin(), windows_.calls.end(), "play Message"), 2);
    // The store stays locked for the whole block, so only one store problem is reported.
    EXPECT_EQ(windows_.storeProblems.size(), 1u) << "one note while the store stays locked";
    EXPECT_TRUE(context_->fetch<MessageForForwarding>().empty());

    // The store takes changes again: what was kept goes to disk with the next save, once.
    saveIfChanged(*context_);
    // Each message kept in memory is written exactly once by the first save that succeeds.
    for (const std::string id : {"888", "890", "891"}) {
        EXPECT_EQ(testing::storedMessages(store, id), 1) << id;
    }
    // Once the store can be written, the held copy that was refused before is taken and answered.
    EXPECT_EQ(Message::gotMessage(held, "10.0.0.2"), receiptTo(bob_->userId()));
    EXPECT_EQ(context_->fetch<MessageForForwarding>().size(), 1u);
}

// A store damaged where its opening does not look (one of its indexes, or a page of a table
// too) is found by an arriving message's lookup: mended, or moved aside with the contacts
// going on in a new store. Either way the message is kept before it is answered.
TEST_F(MessageTest, AMessageThatMeetsADamagedStoreIsKeptBeforeItIsAnswered) {
    // Three hundred old entries with ids 1000 to 1299 give the message table enough pages to
    // damage one leaf without losing all of them.
    for (int i = 0; i < 300; ++i) {
        auto old = context_->insert<Message>();
        old->setMessage("old " + std::to_string(i));
        old->setMessageId(1000 + i);
        old->addUserObject(*bob_);
    }
    saveIfChanged(*context_);
    const std::string store =
        (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string();
    const struct {
        const char* what;
        // history is 300 old entries plus the new one, which gives 301.
        std::vector<std::pair<std::string, std::string>> damaged;  // tree, pages
        std::size_t history;  // Bob's entries afterwards, less those of damaged pages
        bool setAside;
    } cases[] = {
        {"the index of message ids", {{"LogEntry_messageId", "%"}}, 301, false},
        {"the index and a page of the entries",
         {{"LogEntry_messageId", "%"}, {"LogEntry", "/000/"}},
         301,
         true},
    };
    // With 0 no full check runs at startup, so the damage is first met by the lookup of the
    // arriving message.
    AppStore::shared().checkAtStartUpTo(0);  // as a long history is: not checked whole at start
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        windows_.movedAside.clear();
        std::size_t lost = 0;  // entries on the damaged pages of a table
        // The callback runs while the program is stopped: it counts the entries on the leaf pages
        // to be damaged and then damages the named trees.
        restart([&] {
            for (const auto& [tree, pages] : c.damaged) {
                if (tree == "LogEntry") {
                    // SQLite's dbstat table gives ncell, the cell count, for each page. Summing it
                    // over the LogEntry leaf pages whose path matches the pattern counts the
                    // entries that will be lost. "%" matches every path.
                    lost += sqlite::Database(store).scalar(
                        "SELECT ifnull(sum(ncell), 0) FROM dbstat WHERE name = 'LogEntry' AND "
                        "pagetype = 'leaf' AND path LIKE '" +
                        pages + "'");
                }
                ASSERT_GT(testing::damageTree(store, tree, pages), 0);
            }
        });
        userList_->updateMe();
        me_ = userList_->me();
        // The restart makes new objects, so the pointers held by the fixture have to be fetched
        // again.
        bob_ = userList_->getUserById("A200000002", std::nullopt);
        ASSERT_TRUE(me_ && bob_);
        EXPECT_EQ(Message::gotMessage(incoming("TSM", "4242", me_->userId()), "10.0.0.2"),
                  receiptTo(bob_->userId()));
        loop_.runPending();
        EXPECT_EQ(testing::storedMessages(store, "4242"), 1);
        // With 301 entries and, say, 40 lost, Bob must show 261 after the repair or after the
        // store is set aside.
        EXPECT_EQ(historyOf(*bob_).size(), c.history - lost);
        // Only the case that also damages table pages sets the store aside. The index-only case is
        // mended in place.
        ASSERT_EQ(windows_.movedAside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            EXPECT_EQ(windows_.movedAside[0].second, StoreSetAside::damagedWhileRunning);
            EXPECT_TRUE(std::filesystem::exists(windows_.movedAside[0].first));
        }
        // A second restart checks that the history count seen while running was also kept on disk.
        restart();
        ASSERT_NE(userList_->getUserById("A200000002", std::nullopt), nullptr);
        EXPECT_EQ(userList_->getUserById("A200000002", std::nullopt)->logEntriesNumber(),
                  c.history - lost);
    }
    // Restores the startup check limit for the tests that follow.
    AppStore::shared().checkAtStartUpTo(AppStore::kCheckedAtStart);
}

TEST_F(MessageTest, ACopyForAnOfflineUserIsHeldEncrypted) {
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");
    carol->setName("Carol");
    const Date written = now() - 1h;
    // TSOMM is the mass form of a held copy. Bob sends it, Carol is the recipient to hold it for,
    // and the write time is an hour before now.
    const Packet hold{"TSOMM",
                      carol->userId(),
                      "99",
                      bob_->userId(),
                      std::to_string(Message::wireTime(written)),
                      me_->userId(),
                      "keep this",
                      "Bob"};
    EXPECT_EQ(Message::gotMessage(hold, "10.0.0.2")->text(0), "TMR");
    saveIfChanged(*context_);
    const auto records = context_->fetch<MessageForForwarding>();
    ASSERT_EQ(records.size(), 1u);
    const auto& record = *records.front();
    EXPECT_EQ(record.messageId(), 99);
    EXPECT_TRUE(record.mass());
    EXPECT_EQ(record.sender(), bob_.get());
    EXPECT_EQ(record.recipients(), std::vector<User*>{carol.get()});
    // The held text is encrypted in the record and reads back through PacketCodec's DecryptString.
    EXPECT_EQ(PacketCodec::shared().DecryptString(record.message(), true), "keep this");
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*record.time()),
              std::chrono::floor<std::chrono::seconds>(written));
    // A held copy is for passing on later, so the recipient's own history stays empty.
    EXPECT_TRUE(historyOf(*carol).empty());
}

TEST_F(MessageTest, SendingGoesToOnlineUsersAndLeavesOfflineOnesToTheRelay) {
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");  // offline
    clearRecords();
    // Bob is online, so one TSM goes to him. Its id is also handed to the relay, and everything is
    // saved before SendMessage returns.
    bob_->SendMessage("to Bob");
    ASSERT_EQ(messages_.sent.size(), 1u);
    const Packet& packet = messages_.sent[0].packet;
    EXPECT_EQ(messages_.sent[0].to, bob_->userId());
    EXPECT_EQ(packet.text(0), "TSM");
    EXPECT_EQ(packet.text(3), me_->userId());
    EXPECT_EQ(packet.text(5), bob_->userId());
    EXPECT_EQ(packet.text(6), "to Bob");
    ASSERT_EQ(relay_.held.size(), 1u);
    EXPECT_EQ(std::to_string(relay_.held[0]), packet.text(1));
    EXPECT_FALSE(context_->hasChanges()) << "saved before a receipt can be handled";

    clearRecords();
    // Of the three recipients, Carol is offline and gets no packet. Each packet sent names its own
    // recipient at index 5. The local user's copy opens its own conversation and plays the
    // broadcast sound.
    bob_->SendMessage("to all", std::vector<User*>{bob_.get(), carol.get(), me_.get()});
    ASSERT_EQ(messages_.sent.size(), 2u) << "Carol is offline";
    for (const auto& sent : messages_.sent) {
        EXPECT_EQ(sent.packet.text(0), "TMM");
        EXPECT_EQ(sent.packet.text(5), sent.to);
    }
    EXPECT_EQ(windows_.calls,
              (std::vector<std::string>{"open " + me_->userId() + " incoming", "play Broadcast"}));
    // The copy that reaches this computer's own service is a duplicate.
    const Packet own{"TMM",     std::string(messages_.sent[0].packet.text(1)),
                     me_->pc(), me_->userId(),
                     "*",       me_->userId(),
                     "to all",  "*",
                     "0",       "2"};
    EXPECT_EQ(Message::gotMessage(own, "127.0.0.1")->text(0), "TMR");
    saveIfChanged(*context_);
    // The returning copy is treated as a duplicate. The sender's copy and Carol's copy stay one
    // entry each.
    EXPECT_EQ(historyOf(*me_).size(), 1u);
    EXPECT_EQ(historyOf(*carol).size(), 1u);
}

// The connection is opened while the store writes, and the message is on disk before the loop
// runs again, where its receipt would be handled.
TEST_F(MessageTest, TheSaveOverlapsTheConnectAndEndsBeforeAReceiptCanBeHandled) {
    // Counts the message in the store file when the connection is made, and again from a task
    // posted to the loop. That task runs where a receipt would be handled.
    struct CheckingMessages : testing::RecordingMessages {
        void SendTCPpacket(const std::vector<std::uint8_t>& packet, User& to,
                           std::shared_ptr<ManagedObject> pending) override {
            RecordingMessages::SendTCPpacket(packet, to, pending);
            const std::string id(sent.back().packet.text(1));
            storedAtSend = testing::storedMessages(file, id);
            loop->post([this, id] { storedAtReceipt = testing::storedMessages(file, id); });
        }
        std::string file;
        MainLoop* loop = nullptr;
        int storedAtSend = -1;
        int storedAtReceipt = -1;
    } messages;
    messages.file =
        (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string();
    messages.loop = &loop_;
    // The checking fake takes the place of the fixture's service for this send, and the fixture's
    // service is put back afterwards.
    CoreServices::shared().messages = &messages;
    bob_->SendMessage("overlapped");
    loop_.runPending();
    CoreServices::shared().messages = &messages_;
    ASSERT_EQ(messages.sent.size(), 1u);
    // 0 at send time and 1 in the next loop pass: the packet goes out before the write ends, but
    // the write is done before any receipt.
    EXPECT_EQ(messages.storedAtSend, 0);
    EXPECT_EQ(messages.storedAtReceipt, 1);
}

TEST_F(MessageTest, TheWindowComesForwardAsTheSettingsSayAndNeverTakesTheKeysBeingTyped) {
    auto window = windows_.window;
    bob_->setConversationWindow(window);
    // "keepFocus" off: a window that is not key comes above the others and asks for attention,
    // without the keyboard. On: it is made key, unless the person is typing in another window,
    // where it would get the rest of the sentence.
    const std::string raise = "raise 2147483631";
    // Columns: the minimize setting, keepFocus, the window state flags, and the window calls
    // expected. For example, minimize 0 with keepFocus on and typing in another window only raises
    // the window and asks for attention, without making it key.
    const struct {
        int minimize;
        bool keepFocus;
        bool visible, miniaturized, key, typingElsewhere;
        std::vector<std::string> calls;
    } cases[] = {
        {1, false, false, false, false, false, {}},
        {1, true, true, false, false, false, {}},
        {0, false, false, false, false, false, {"show", raise, "attention"}},
        {0, false, true, false, false, false, {raise, "attention"}},
        {0, false, true, false, true, false, {}},
        {2, false, true, true, false, false, {"deminiaturize", raise, "attention"}},
        {2, false, false, false, false, false, {raise, "attention"}},
        {0, true, false, false, false, false, {"show", "keyAndFront"}},
        {0, true, true, false, false, false, {"keyAndFront"}},
        {0, true, true, false, false, true, {raise, "attention"}},
        {0, true, true, false, true, true, {}},
        {2, true, true, true, false, false, {"deminiaturize", "keyAndFront"}},
        {2, true, true, true, false, true, {"deminiaturize", raise, "attention"}},
    };
    for (const auto& c : cases) {
        setDefault(defaults::kMinimizeMessages, c.minimize);
        setDefault(defaults::kKeepFocus, c.keepFocus);
        window->visible = c.visible;
        window->miniaturized = c.miniaturized;
        window->key = c.key;
        window->typingElsewhere = c.typingElsewhere;
        window->calls.clear();
        windows_.calls.clear();
        // Each case uses a new message tied to Bob, so popupWindow acts on Bob's conversation
        // window.
        auto entry = context_->insert<Message>();
        entry->addUserObject(*bob_);
        entry->popupWindow(nullptr);
        EXPECT_EQ(window->calls, c.calls) << c.minimize << c.keepFocus << c.visible
                                          << c.miniaturized << c.key << c.typingElsewhere;
    }
}

TEST_F(MessageTest, NoSoundForTheConversationInFront) {
    auto window = windows_.window;
    bob_->setConversationWindow(window);
    // Bob's conversation is both main and key, so it is the one in front.
    window->main = window->key = true;
    for (int anyTime : {0, 1}) {
        setDefault(defaults::kSoundsAnyTime, anyTime);
        windows_.calls.clear();
        auto entry = context_->insert<Message>();
        entry->addUserObject(*bob_);
        entry->playSoundAndPopupWindow();
        // With kSoundsAnyTime at 0 the conversation in front plays no sound; at 1 the sound is
        // played once.
        EXPECT_EQ(windows_.calls.size(), anyTime == 0 ? 0u : 1u) << anyTime;
    }
}

TEST_F(MessageTest, WireTimesFollowTheTimeZone) {
    // TZ is saved so it can be put back at the end. Leaving it changed would shift the wire times
    // in other tests.
    const char* before = getenv("TZ");
    const std::string saved = before ? before : "";
    const Date moment = Date(std::chrono::seconds(1700000000));
    // In POSIX TZ form "<+03>-3" means three hours ahead of UTC, so the offset is 10800 s. The
    // wire time of 1700000000 is then 1700010800, and dateFromWireTime takes the offset off again.
    for (const auto& [zone, offset] : {std::pair{"UTC0", 0L}, std::pair{"<+03>-3", 10800L}}) {
        setenv("TZ", zone, 1);
        tzset();
        // The offset has to be recomputed after tzset, or the old zone's value would still be
        // used.
        Message::recomputeLocalTimeOffset();
        EXPECT_EQ(Message::localTimeOffset(), offset) << zone;
        EXPECT_EQ(Message::wireTime(moment), 1700000000.0 + offset) << zone;
        EXPECT_EQ(Message::dateFromWireTime(1700000000 + offset), moment) << zone;
    }
    before ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
    tzset();
    Message::recomputeLocalTimeOffset();
}

TEST_F(MessageTest, SystemLinesBelongToTheUserOrTheChat) {
    // With Bob as the user and the flag true, the line becomes an error that carries Bob's name
    // and belongs to Bob alone.
    auto line = SystemMessage::addText(*context_, "could not send", nullptr, bob_.get(), true);
    EXPECT_EQ(line->originalSenderName(), "Bob");
    EXPECT_TRUE(line->error());
    EXPECT_EQ(line->user(), std::vector<User*>{bob_.get()});
}

}  // namespace
}  // namespace corvaline
