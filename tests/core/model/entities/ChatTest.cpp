/*
 * Exercises Chat, a room model driven by packets: CRJR join notices, CRSM lines, CRLR leaves, and
 * CRGRI/CRGRR requests and answers for a room's member list. Each received handler returns the
 * packet to answer with, or nullopt for no answer. The ModelTest fixture records what is sent in
 * messages_ and window calls in windows_; from() builds incoming packets and reply() builds the
 * expected answers. The tests cover who becomes a member, system lines written only where a window
 * shows the room, keeping data while the store is locked, and members lost on restart being asked
 * for again, with a red line when nobody answers within about fifteen seconds.
 */
#include "core/model/entities/Chat.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/SystemMessage.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/store/AppStore.h"
#include "core/model/support/ModelTest.h"
#include "core/model/support/StoreFile.h"

namespace corvaline {
namespace {

using namespace std::chrono_literals;

class ChatTest : public testing::ModelTest {
  protected:
    // Sounds are enabled so an incoming line records "play Message". Records are cleared last so
    // that setup traffic is not counted by the tests.
    void SetUp() override {
        ModelTest::SetUp();
        userList_->updateMe();
        me_ = userList_->me();
        bob_ = peer("A200000002", "Bob");
        carol_ = peer("A300000003", "Carol");
        dave_ = peer("A400000004", "Dave");
        saveIfChanged(*context_);
        loop_.runPending();
        setDefault(defaults::kSoundsEnabled, true);
        setDefault(defaults::kSoundsOnIncoming, true);
        clearRecords();
    }
    std::shared_ptr<User> peer(const std::string& userId, const std::string& name) {
        auto user = userList_->getUserById(userId, "10.0.0." + userId.substr(9));
        // Status "0" makes the peer online, so messages are sent to it.
        user->setStatus("0");
        user->setName(name);
        return user;
    }
    void clearRecords() {
        windows_.calls.clear();
        windows_.window->calls.clear();
        messages_.sent.clear();
    }
    // A chat packet as a peer writes it, decoded as the dispatch hands it over.
    static Packet from(const std::string& senderId, const std::string& command,
                       const std::string& roomId, const std::string& field6 = "*") {
        // The field after the sender is "*". The recipient is "A100000001", field 6 is the
        // payload, and the packet ends with the trailing "0" and "2" that sent packets also carry.
        return Packet{command,      roomId, "peer-pc", senderId, "*",
                      "A100000001", field6, "*",       "0",      "2"};
    }
    // What this copy answers: the command, the room, my pc and id, and whom it answers.
    Packet reply(const std::string& command, const std::string& roomId,
                 const std::string& to) const {
        // Replies have eight fields, without the two trailing fields that sent packets and from()
        // carry.
        return Packet{command, roomId, me_->pc(), me_->userId(), "*", to, "*", "*"};
    }
    std::shared_ptr<Chat> storedChat(std::int64_t roomId) {
        return Chat::findByChatRoomId(std::to_string(roomId));
    }
    std::size_t storedMessages() {
        // Pending changes are saved first, so the count includes messages held only in memory.
        saveIfChanged(*context_);
        return context_->count({std::string(Message::kEntityName), {}, "time", true, 0});
    }
    static std::vector<std::string> idsOf(const std::optional<Chat::Members>& users) {
        std::vector<std::string> ids;
        // Unknown members (nullopt) give an empty list.
        for (const auto& user : users.value_or(Chat::Members{})) {
            ids.push_back(user->userId());
        }
        return ids;
    }
    // The lines the program wrote into a history, oldest first.
    template <typename Owner>
    static std::vector<std::string> systemLines(const Owner& owner) {
        // Inserting each line at the front reverses the entries, which come newest first, so the
        // result is oldest first. Only program-written SystemMessage entries are kept.
        std::vector<std::string> texts;
        for (const auto& entry : owner.lastLogEntries(0)) {
            if (const auto* line = dynamic_cast<const SystemMessage*>(entry.get())) {
                texts.insert(texts.begin(), line->text());
            }
        }
        return texts;
    }
    // A stored room 4711 with Bob and Carol in it.
    std::shared_ptr<Chat> roomWithBobAndCarol() {
        // Bob's list also names this copy, which is skipped. Records are cleared afterwards so
        // callers start with nothing sent.
        EXPECT_TRUE(Chat::receivedJoinInfo(
            from(bob_->userId(), "CRJR", "4711", "A200000002," + me_->userId() + ",A300000003")));
        saveIfChanged(*context_);
        clearRecords();
        return storedChat(4711);
    }

    std::shared_ptr<Me> me_;
    std::shared_ptr<User> bob_, carol_, dave_;
};

TEST_F(ChatTest, ANewChatTellsEveryMemberWithMyIdFirst) {
    // This copy is passed as a member but is excluded from currentUsers, while userIDsString puts
    // its id first. One CRJR carrying the full list goes to each of the three others in member
    // order, so Dave's comes third.
    auto chat = Chat::createWithUsers({bob_, carol_, dave_, me_}, std::nullopt);
    ASSERT_TRUE(chat);
    EXPECT_LT(chat->roomId(), 999999);
    EXPECT_EQ(idsOf(chat->currentUsers()),
              (std::vector<std::string>{"A200000002", "A300000003", "A400000004"}));
    const std::string list = me_->userId() + ",A200000002,A300000003,A400000004";
    EXPECT_EQ(chat->userIDsString(), list);
    ASSERT_EQ(messages_.sent.size(), 3u);
    for (const auto& sent : messages_.sent) {
        EXPECT_EQ(sent.packet, (Packet{"CRJR", std::to_string(chat->roomId()), me_->pc(),
                                       me_->userId(), "*", sent.to, list, "*", "0", "2"}));
    }
    EXPECT_EQ(messages_.sent[2].to, "A400000004");
    EXPECT_TRUE(ActiveChats::shared().contains(*chat));
}

TEST_F(ChatTest, AJoinNoticeMakesOrUpdatesTheRoomFromKnownUsersOnly) {
    // Only strangers: nothing is made and nothing is answered.
    EXPECT_EQ(Chat::receivedJoinInfo(from("A777777777", "CRJR", "4711", "A888888888")),
              std::nullopt);
    // A room id that does not parse gives no answer and creates no room.
    EXPECT_EQ(Chat::receivedJoinInfo(from("A200000002", "CRJR", "junk", "A300000003")),
              std::nullopt)
        << "a room id that is not a number names no room";
    EXPECT_EQ(Chat::receivedJoinInfo(from(me_->userId(), "CRJR", "4711", me_->userId())),
              std::nullopt)
        << "this copy is never a member of its own rooms";
    saveIfChanged(*context_);
    EXPECT_TRUE(context_->fetch<Chat>().empty());

    // Bob invites; the stranger in his list is skipped, Bob himself counts once.
    const std::string list = "A200000002," + me_->userId() + ",A300000003,A888888888";
    EXPECT_EQ(Chat::receivedJoinInfo(from(bob_->userId(), "CRJR", "4711", list)),
              reply("CRRR", "4711", bob_->userId()));
    auto chat = storedChat(4711);
    ASSERT_TRUE(chat);
    EXPECT_EQ(idsOf(chat->currentUsers()), (std::vector<std::string>{"A200000002", "A300000003"}));
    EXPECT_TRUE(messages_.sent.empty()) << "two members known: nobody is asked for the list";

    // Not shown, the list replaces the members; shown, those new to it join, with a line.
    Chat::receivedJoinInfo(from(carol_->userId(), "CRJR", "4711", "A300000003,A400000004"));
    EXPECT_EQ(idsOf(chat->currentUsers()), (std::vector<std::string>{"A300000003", "A400000004"}));
    EXPECT_TRUE(systemLines(*chat).empty());
    chat->setConversationWindow(windows_.window);
    Chat::receivedJoinInfo(from(carol_->userId(), "CRJR", "4711", "A200000002,A400000004"));
    EXPECT_EQ(idsOf(chat->currentUsers()),
              (std::vector<std::string>{"A300000003", "A400000004", "A200000002"}));
    EXPECT_EQ(systemLines(*chat), std::vector<std::string>{"added Bob"});

    // A room joined with one member known asks that member for the others.
    EXPECT_TRUE(Chat::receivedJoinInfo(from(dave_->userId(), "CRJR", "815", "A400000004")));
    ASSERT_EQ(messages_.sent.size(), 1u);
    EXPECT_EQ(messages_.sent[0].packet.text(0), "CRGRI");
    EXPECT_EQ(messages_.sent[0].packet.text(1), "815");
    EXPECT_EQ(messages_.sent[0].to, dave_->userId());
}

// An unknown room always gets a CRSMR answer and stores nothing. A known room ignores strangers
// with no answer. A known sender who is not yet a member is answered, has the line stored and is
// added to the room.
TEST_F(ChatTest, AMessageIsRecordedOnlyForAKnownRoomFromAKnownSender) {
    // No such room: answered, whoever sent it, and nothing is kept.
    EXPECT_EQ(Chat::receivedMessage(from(bob_->userId(), "CRSM", "4711", "hi")),
              reply("CRSMR", "4711", bob_->userId()));
    EXPECT_EQ(Chat::receivedMessage(from("A777777777", "CRSM", "4711", "hi")),
              reply("CRSMR", "4711", "A777777777"));
    EXPECT_EQ(storedMessages(), 0u);

    auto chat = roomWithBobAndCarol();
    EXPECT_EQ(Chat::receivedMessage(from("A777777777", "CRSM", "4711", "hi")), std::nullopt);
    EXPECT_EQ(storedMessages(), 0u);

    EXPECT_EQ(Chat::receivedMessage(from(dave_->userId(), "CRSM", "4711", "Привет ¦")),
              reply("CRSMR", "4711", dave_->userId()));
    EXPECT_EQ(storedMessages(), 1u);
    // The window is opened and the sound played only once the loop runs, after the reply has gone
    // out.
    EXPECT_TRUE(windows_.calls.empty()) << "the window waits until the reply is queued";
    loop_.runPending();
    EXPECT_EQ(windows_.calls,
              (std::vector<std::string>{"open chat 4711 incoming", "play Message"}));
    EXPECT_EQ(chat->conversationWindow(), windows_.window);
    const auto history = chat->lastLogEntries(0);
    ASSERT_EQ(history.size(), 1u);
    const auto message = std::dynamic_pointer_cast<Message>(history.front());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message(), "Привет ¦");
    EXPECT_TRUE(message->incoming());
    EXPECT_EQ(message->originalSenderName(), "Dave");
    EXPECT_EQ(message->user(), std::vector<User*>{dave_.get()});
    EXPECT_TRUE(chat->hasCurrentUser(*dave_)) << "a writer is a member";

    // The window is open now: the next message only tells the history changed.
    int updates = 0;
    auto token = ModelEvents::shared().observeChatHistoryUpdated(
        [&](Chat& changed) { updates += &changed == chat.get(); });
    clearRecords();
    Chat::receivedMessage(from(bob_->userId(), "CRSM", "4711", "again"));
    loop_.runPending();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(windows_.calls, std::vector<std::string>{"play Message"});
}

// A chat has no relay: an invitation or a line that arrives while the store cannot be
// written is answered and kept in memory, then saved with the rest once the store takes it.
TEST_F(ChatTest, WhileTheStoreCannotBeWrittenAnInvitationAndALineAreAnsweredAndKept) {
    const std::string store =
        (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string();
    {
        // While the lock is held, both packets are still answered, the save leaves the changes
        // pending, and nothing reaches the store file. The window was still told while locked, and
        // a save after release stores the chat and its one line.
        testing::StoreWriteLock full(store);
        ASSERT_TRUE(full.held());
        EXPECT_EQ(Chat::receivedJoinInfo(from(bob_->userId(), "CRJR", "4712", me_->userId())),
                  reply("CRRR", "4712", bob_->userId()));
        EXPECT_EQ(Chat::receivedMessage(from(bob_->userId(), "CRSM", "4712", "still here")),
                  reply("CRSMR", "4712", bob_->userId()));
        SaveAppContextIfChanged();
        loop_.runPending();
        EXPECT_EQ(testing::storedMessagesTo(store, "still here"), 0);
        EXPECT_TRUE(context_->hasChanges());
    }
    EXPECT_EQ(windows_.calls.back(), "play Message") << "shown as it came";
    saveIfChanged(*context_);
    EXPECT_EQ(testing::storedMessagesTo(store, "still here"), 1);
    ASSERT_TRUE(storedChat(4712));
    EXPECT_EQ(storedChat(4712)->logEntriesNumber(), 1u);
}

// Carol is offline, so the line goes only to Bob and is not saved, yet it records both members.
// Leaving sends CRLR to both, Carol included, and drops the room from the active chats.
TEST_F(ChatTest, LeavingTellsEveryMemberAndAMessageGoesOnlyToOnlineOnes) {
    auto chat = roomWithBobAndCarol();
    carol_->setStatus("10");
    int updates = 0;
    auto token = ModelEvents::shared().observeChatHistoryUpdated(
        [&](Chat& changed) { updates += &changed == chat.get(); });
    chat->sendMessage("hello ¦ 🦊");
    ASSERT_EQ(messages_.sent.size(), 1u);
    EXPECT_EQ(messages_.sent[0].to, bob_->userId());
    EXPECT_EQ(messages_.sent[0].packet, (Packet{"CRSM", "4711", me_->pc(), me_->userId(), "*",
                                                bob_->userId(), "hello ¦ 🦊", "*", "0", "2"}));
    EXPECT_FALSE(context_->hasChanges());
    EXPECT_EQ(updates, 1);
    const auto history = chat->lastLogEntries(0);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history.front()->incoming());
    EXPECT_EQ(history.front()->originalSenderName(), me_->name());
    EXPECT_EQ(history.front()->user().size(), 2u) << "offline members keep it in their log too";

    clearRecords();
    chat->leaveChat();
    ASSERT_EQ(messages_.sent.size(), 2u);
    for (const auto& sent : messages_.sent) {
        EXPECT_EQ(sent.packet.text(0), "CRLR");
        EXPECT_EQ(sent.packet.text(5), sent.to);
    }
    EXPECT_EQ(messages_.sent[1].to, carol_->userId());
    EXPECT_FALSE(ActiveChats::shared().contains(*chat));
}

TEST_F(ChatTest, AMemberLeavesTheRoomNotShown) {
    auto chat = roomWithBobAndCarol();
    // A stranger's leave gets no answer. A leave for the unknown room 999 is still answered. When
    // Bob leaves, Carol remains and the room stays active; when Carol leaves too, the room is no
    // longer active. No lines are written because no window shows it.
    EXPECT_EQ(Chat::receivedLeaveInfo(from("A777777777", "CRLR", "4711")), std::nullopt);
    EXPECT_EQ(Chat::receivedLeaveInfo(from(bob_->userId(), "CRLR", "999")),
              reply("CRLRR", "999", bob_->userId()));
    EXPECT_EQ(Chat::receivedLeaveInfo(from(bob_->userId(), "CRLR", "4711")),
              reply("CRLRR", "4711", bob_->userId()));
    EXPECT_EQ(idsOf(chat->currentUsers()), std::vector<std::string>{"A300000003"});
    EXPECT_TRUE(ActiveChats::shared().contains(*chat));
    Chat::receivedLeaveInfo(from(carol_->userId(), "CRLR", "4711"));
    EXPECT_FALSE(ActiveChats::shared().contains(*chat)) << "the last member is gone";
    EXPECT_TRUE(systemLines(*chat).empty());
}

TEST_F(ChatTest, AShownRoomSaysWhoLeftAndOnceDesertedSendsNothing) {
    auto chat = roomWithBobAndCarol();
    chat->setConversationWindow(windows_.window);
    // Dave is not a member, so his leave writes nothing. The last one to leave gets "left last"
    // and marks the room deserted, with nothing stored.
    Chat::receivedLeaveInfo(from(dave_->userId(), "CRLR", "4711"));  // not a member
    Chat::receivedLeaveInfo(from(carol_->userId(), "CRLR", "4711"));
    EXPECT_FALSE(chat->deserted());
    Chat::receivedLeaveInfo(from(bob_->userId(), "CRLR", "4711"));
    EXPECT_EQ(systemLines(*chat), (std::vector<std::string>{"left Carol", "left last Bob"}));
    EXPECT_TRUE(chat->deserted());
    EXPECT_TRUE(ActiveChats::shared().contains(*chat)) << "its window closes it";
    EXPECT_FALSE(context_->hasChanges());

    // Nothing goes to the one who left, neither a message nor a goodbye.
    chat->sendMessage("anyone?");
    chat->leaveChat();
    EXPECT_TRUE(messages_.sent.empty());
    EXPECT_TRUE(windows_.calls.empty()) << "no private conversation is opened";
}

TEST_F(ChatTest, InvitingAddsOnlyNewcomersWithALineAndTellsEveryMember) {
    auto chat = roomWithBobAndCarol();
    // Only Dave is new: the duplicate Dave, the existing Bob and this copy are skipped. There is
    // one "added Dave" line, and every member gets a CRJR with the updated list.
    chat->invite({dave_.get(), bob_.get(), me_.get(), dave_.get()});
    EXPECT_EQ(idsOf(chat->currentUsers()),
              (std::vector<std::string>{"A200000002", "A300000003", "A400000004"}));
    EXPECT_EQ(systemLines(*chat), std::vector<std::string>{"added Dave"});
    ASSERT_EQ(messages_.sent.size(), 3u);
    for (const auto& sent : messages_.sent) {
        EXPECT_EQ(sent.packet.text(0), "CRJR");
        EXPECT_EQ(sent.packet.text(6), chat->userIDsString());
    }
    clearRecords();
    chat->invite({bob_.get()});
    EXPECT_TRUE(messages_.sent.empty()) << "nobody new: nobody told";

    // A private conversation with Bob becomes a new room; Bob is not added again.
    EXPECT_EQ(Chat::inviteInto(*bob_, {bob_.get(), me_.get()}), nullptr);
    const auto made = Chat::inviteInto(*bob_, {carol_.get(), dave_.get(), bob_.get()});
    ASSERT_TRUE(made);
    EXPECT_EQ(idsOf(made->currentUsers()),
              (std::vector<std::string>{"A200000002", "A300000003", "A400000004"}));
    EXPECT_EQ(systemLines(*made), std::vector<std::string>{"added Carol Dave"});
    EXPECT_EQ(messages_.sent.size(), 3u) << "one join notice each";
}

TEST_F(ChatTest, APersonsChangesAreWrittenIntoTheConversationsShown) {
    // Room 4711 has a window and room 815 has none. Bob has a private window and Carol has none.
    auto shown = roomWithBobAndCarol();
    shown->setConversationWindow(windows_.window);
    Chat::receivedJoinInfo(from(bob_->userId(), "CRJR", "815", "A200000002"));
    const auto hidden = storedChat(815);
    bob_->setConversationWindow(std::make_shared<testing::RecordingWindow>());
    carol_->setConversationWindow(nullptr);

    // Carol's repeated rename writes one line, and three offline marks for Bob write one. Dave is
    // in no room, and goOffline writes nothing. Only the shown room gets all three lines; Bob's
    // own window gets only his rename.
    bob_->setName("Robert");
    carol_->setName("Caro");
    carol_->setName("Caro");
    // Every failed exchange marks Bob offline again: only the change is news.
    for (int time = 0; time < 3; ++time) {
        bob_->setStatus("10");
    }
    dave_->setStatus("10");  // in no room
    // This copy's own end (quit, sleep, a second copy taking over) is nobody's news.
    userList_->goOffline();
    EXPECT_TRUE(carol_->userOffline());

    EXPECT_EQ(
        systemLines(*shown),
        (std::vector<std::string>{"renamed Bob Robert", "renamed Carol Caro", "offline Robert"}));
    EXPECT_TRUE(systemLines(*hidden).empty());
    EXPECT_EQ(systemLines(*bob_), std::vector<std::string>{"renamed Bob Robert"});
    EXPECT_TRUE(systemLines(*carol_).empty()) << "no window of her own";
    bob_->setConversationWindow(nullptr);
}

// After the restart the room is found but its members are not. A CRGRI for room 815, which this
// test never made, gets no answer.
TEST_F(ChatTest, AfterARestartTheFirstMessageBringsBackTheMembers) {
    roomWithBobAndCarol();
    restart();
    userList_->updateMe();
    me_ = userList_->me();
    auto chat = storedChat(4711);
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->currentUsers()) << "members are not stored";
    bob_ = userList_->getUserById("A200000002", std::nullopt);
    bob_->setStatus("0");
    EXPECT_EQ(Chat::receivedRoomInfoRequest(from(bob_->userId(), "CRGRI", "815")), std::nullopt);

    for (const bool withWindow : {false, true}) {
        SCOPED_TRACE(withWindow ? "with a window" : "without windows");
        // Each round runs once with the window service set and once with it cleared, so recovering
        // the members must not depend on windows.
        CoreServices::shared().windows = withWindow ? &windows_ : nullptr;
        chat->setCurrentUsers(std::nullopt);
        chat->setConversationWindow(nullptr);
        clearRecords();
        // An incoming line from Bob in a room with unknown members is answered and also sends Bob
        // a CRGRI for room 4711. His CRGRR list then sets the members, with this copy skipped.
        EXPECT_TRUE(Chat::receivedMessage(from(bob_->userId(), "CRSM", "4711", "back")));
        ASSERT_EQ(messages_.sent.size(), 1u);
        EXPECT_EQ(messages_.sent[0].packet, (Packet{"CRGRI", "4711", me_->pc(), me_->userId(), "*",
                                                    bob_->userId(), "*", "*", "0", "2"}));
        loop_.runPending();
        windows_.window->calls.clear();
        // Bob's copy answers with its list; the dispatch drops what this copy replies.
        Chat::receivedJoinInfo(
            from(bob_->userId(), "CRGRR", "4711", "A200000002," + me_->userId() + ",A300000003"));
        EXPECT_EQ(idsOf(chat->currentUsers()),
                  (std::vector<std::string>{"A200000002", "A300000003"}));
    }
    // Asked in turn, this copy answers with what it knows.
    chat->setCurrentUsers(Chat::Members{bob_});
    Packet answer = reply("CRGRR", "4711", "A300000003");
    answer[6] = me_->userId() + ",A200000002";
    EXPECT_EQ(Chat::receivedRoomInfoRequest(from("A300000003", "CRGRI", "4711")), answer);
}

// After the restart the members are unknown, and outgoing lines take one of three paths.
TEST_F(ChatTest, AfterARestartAMessageWaitsForTheMembersOrGetsARedLine) {
    roomWithBobAndCarol()->sendMessage("before");
    saveIfChanged(*context_);
    restart();
    userList_->updateMe();
    me_ = userList_->me();
    auto chat = storedChat(4711);
    ASSERT_TRUE(chat);
    bob_ = userList_->getUserById("A200000002", std::nullopt);
    carol_ = userList_->getUserById("A300000003", std::nullopt);
    // The red lines of the room's history, oldest first.
    const auto redLines = [&] {
        std::vector<std::string> lines;
        for (const auto& entry : chat->lastLogEntries(0)) {
            if (auto line = std::dynamic_pointer_cast<SystemMessage>(entry);
                line && line->error()) {
                lines.insert(lines.begin(), line->text());
            }
        }
        return lines;
    };
    const std::string undelivered = "nobody reached";

    // Somebody from the history is asked; the texts written meanwhile go out with the answer.
    bob_->setStatus("0");
    carol_->setStatus("0");
    clearRecords();
    chat->sendMessage("one");
    chat->sendMessage("two");
    ASSERT_EQ(messages_.sent.size(), 1u);
    EXPECT_EQ(messages_.sent[0].packet.text(0), "CRGRI");
    EXPECT_EQ(messages_.sent[0].to, bob_->userId());
    Chat::receivedJoinInfo(
        from(bob_->userId(), "CRGRR", "4711", "A200000002," + me_->userId() + ",A300000003"));
    std::vector<std::string> sent;
    for (const auto& request : messages_.sent) {
        sent.push_back(std::string(request.packet.text(0)) + " " + request.to + " " +
                       std::string(request.packet.text(6)));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"CRGRI A200000002 *", "CRSM A200000002 one",
                                              "CRSM A300000003 one", "CRSM A200000002 two",
                                              "CRSM A300000003 two"}));
    loop_.runUntil([] { return false; }, Duration(60));
    EXPECT_TRUE(redLines().empty());

    // Nobody answers in time.
    chat->setCurrentUsers(std::nullopt);
    clearRecords();
    chat->sendMessage("unheard");
    ASSERT_EQ(messages_.sent.size(), 1u);
    int updates = 0;
    auto token = ModelEvents::shared().observeChatHistoryUpdated(
        [&](Chat& changed) { updates += &changed == chat.get(); });
    loop_.runUntil([] { return false; }, Duration(14));
    EXPECT_TRUE(redLines().empty());
    loop_.runUntil([] { return false; }, Duration(2));
    EXPECT_EQ(redLines(), std::vector<std::string>{undelivered});
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(context_->hasChanges());

    // Nobody from the history is online, or no member is: a red line at once.
    bob_->setStatus("10");
    carol_->setStatus("10");
    clearRecords();
    chat->sendMessage("alone");
    chat->setCurrentUsers(Chat::Members{bob_, carol_});
    chat->sendMessage("still alone");
    EXPECT_TRUE(messages_.sent.empty());
    EXPECT_EQ(redLines(), (std::vector<std::string>{undelivered, undelivered, undelivered}));
}

TEST_F(ChatTest, TheFirstMessageDateIsTheEarliestMessage) {
    auto chat = roomWithBobAndCarol();
    EXPECT_EQ(chat->firstMessageDate(), std::nullopt);
    const Date first = now();
    chat->sendMessage("one");
    advance(5);
    Chat::receivedMessage(from(bob_->userId(), "CRSM", "4711", "two"));
    saveIfChanged(*context_);
    ASSERT_TRUE(chat->firstMessageDate());
    EXPECT_LT(std::chrono::abs(*chat->firstMessageDate() - first), 1ms);
}

}  // namespace
}  // namespace corvaline
