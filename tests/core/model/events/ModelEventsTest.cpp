/*
 * Checks that changes to users, groups, chats and histories reach the observers of ModelEvents
 * with the right arguments, in the right order, and only when something really changed. SetUp
 * registers one observer per kind of event, each turning what it hears into a line of text
 * appended to events_. Each test makes a change and compares the lines it gets back from take().
 * Observers live as long as their ObservationTokens in tokens_, which TearDown clears before the
 * base fixture goes, and the last test shows that removing or dropping a token stops its observer.
 */
#include "core/model/events/ModelEvents.h"

#include <gtest/gtest.h>

#include <string_view>
#include <type_traits>

#include "core/model/entities/Chat.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/support/ModelTest.h"

namespace corvaline {
namespace {

// Every model event as one line of text, in the order they came.
class ModelEventsTest : public testing::ModelTest {
  protected:
    // The local user is made and saved, and the loop's pending work is run, before any observer is
    // added, so nothing that setup queues is heard as part of a test.
    void SetUp() override {
        ModelTest::SetUp();
        userList_->updateMe();
        saveIfChanged(*context_);
        loop_.runPending();
        auto& events = ModelEvents::shared();
        // Each token is kept in tokens_, because an observer is called only while its token lives,
        // as AnObserverWhoseTokenIsGoneIsNotCalled shows.
        tokens_.push_back(events.observeUserInserted([this](User& user, Group& group) {
            heard("inserted " + user.userId() + " " + group.name());
        }));
        tokens_.push_back(events.observeUserRemoved([this](User& user, Group& group) {
            heard("removed " + user.userId() + " " + group.name());
        }));
        tokens_.push_back(events.observeUserMoved([this](User& user, Group& from, Group& to) {
            heard("moved " + user.userId() + " " + from.name() + " " + to.name());
        }));
        tokens_.push_back(events.observeUserChanged([this](User& user, UserKey key) {
            // key.text() gives the attribute's name, such as "status" or "typingReceived", which
            // the expected lines spell out.
            heard("changed " + user.userId() + " " + std::string(key.text()));
        }));
        tokens_.push_back(events.observeGroupInserted(
            [this](Group& group) { heard("group inserted " + group.name()); }));
        tokens_.push_back(events.observeGroupRenamed(
            [this](Group& group) { heard("group renamed " + group.name()); }));
        tokens_.push_back(events.observeGroupRemoved(
            [this](Group& group) { heard("group removed " + group.name()); }));
        tokens_.push_back(events.observeGroupExpandedChanged([this](Group& group, bool expanded) {
            heard("group expanded " + group.name() + (expanded ? " yes" : " no"));
        }));
        tokens_.push_back(events.observeUserHistoryAppended([this](User& user, LogEntry& entry) {
            // An entry that is not a Message is written as "?", so a wrong kind of entry shows in
            // the compared line.
            const auto* message = dynamic_cast<const Message*>(&entry);
            // The suffix " unsaved" appears if the context still has changes while the observer
            // runs. No expected line carries it, so a history entry announced before it is saved
            // fails the comparison.
            heard("history " + user.userId() + " " + (message ? message->message() : "?") +
                  (context_->hasChanges() ? " unsaved" : ""));
        }));
        tokens_.push_back(events.observeChatHistoryAppended([this](Chat& chat, LogEntry& entry) {
            const auto* message = dynamic_cast<const Message*>(&entry);
            heard("chat history " + std::to_string(chat.roomId()) + " " +
                  (message ? message->message() : "?"));
        }));
        tokens_.push_back(events.observeChatMembersChanged([this](Chat& chat) {
            std::string members;
            // A chat whose currentUsers() is empty counts as having no members, which gives just
            // "chat members <room>".
            for (const auto& user : chat.currentUsers().value_or(Chat::Members{})) {
                members += " " + user->userId();
            }
            heard("chat members " + std::to_string(chat.roomId()) + members);
        }));
    }
    void TearDown() override {
        // The tokens go before the base teardown, so no observer that captured this can be called
        // while the model is torn down.
        tokens_.clear();
        ModelTest::TearDown();
    }

    // Every observer funnels through here, so events_ keeps the order in which the events were
    // heard.
    void heard(std::string line) { events_.push_back(std::move(line)); }
    // The lines heard since the last call.
    std::vector<std::string> take() { return std::exchange(events_, {}); }
    // Only the lines that begin with `prefix`, since the last call.
    std::vector<std::string> take(std::string_view prefix) {
        std::vector<std::string> lines;
        // take() empties events_ first, so lines that do not match the prefix are dropped, not
        // left for the next call.
        for (auto& line : take()) {
            if (line.starts_with(prefix)) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }

    // A presence packet from another copy, decoded, with the sender's address appended.
    static Packet presence(std::string type, std::string status, std::string id,
                           std::string name = "*") {
        return Packet{
            std::move(type), std::move(status), "host-b", std::move(id), "*",       "*", "*",
            std::move(name), "12345",           "0",      "2",           "10.0.0.2"};
    }

    // One token per observer registered in SetUp; clearing the vector unregisters them all.
    std::vector<ObservationToken> tokens_;
    // The heard lines, oldest first, until take() empties the vector.
    std::vector<std::string> events_;
};

TEST_F(ModelEventsTest, APresencePacketInsertsTheUserIntoItsGroupOnce) {
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A100000001", "Ann"));
    // The packet made the user, and it is found here by id alone, with no address.
    const auto user = userList_->getUserById("A100000001", std::nullopt);
    ASSERT_NE(user, nullptr);
    const auto inserted = take("inserted");
    EXPECT_EQ(inserted, std::vector<std::string>{"inserted A100000001 General"});

    // The same packet again finds the user already in its group, so there is no second insert.
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A100000001", "Ann"));
    EXPECT_EQ(take("inserted"), std::vector<std::string>{});
}

TEST_F(ModelEventsTest, AttributeChangesCarryTheirKeyAndUnchangedValuesStayQuiet) {
    const auto user = userList_->getUserById("A100000001", "10.0.0.2");
    take();

    // One status change is announced three times, each with its own key, in this order:
    // userOffline, status, then icon, which change along with it.
    user->setStatus("2");
    EXPECT_EQ(take(),
              (std::vector<std::string>{"changed A100000001 userOffline",
                                        "changed A100000001 status", "changed A100000001 icon"}));
    // Setting the value the user already has announces nothing.
    user->setStatus("2");
    EXPECT_EQ(take(), std::vector<std::string>{}) << "nothing changed";

    user->setName("Ann");
    user->setIp("10.0.0.9");
    // seenLastTime is set but has no line among the expected ones, so a change of it is not
    // announced, while a change of typingReceived is.
    user->setSeenLastTime(now() + std::chrono::seconds(5));
    user->setTypingReceived(now());
    EXPECT_EQ(take(), (std::vector<std::string>{"changed A100000001 name", "changed A100000001 ip",
                                                "changed A100000001 typingReceived"}));

    // The local user is in the list like any other.
    userList_->me()->setName("Me myself");
    // Only the change lines are compared, and the local user's rename is heard like any other
    // user's.
    EXPECT_EQ(take("changed"),
              std::vector<std::string>{"changed " + userList_->me()->userId() + " name"});
}

// An observer names an attribute by a constant only: no text, spelt right or wrong, is a key.
static_assert(!std::is_constructible_v<UserKey, const char*>);
static_assert(!std::is_constructible_v<UserKey, std::string_view>);

TEST_F(ModelEventsTest, OneKeyCanBeObservedAlone) {
    const auto user = userList_->getUserById("A100000001", "10.0.0.2");
    std::vector<std::string> names;
    // Passing UserKey::kName limits the observer to name changes. The status change below is not
    // heard, so names ends up holding one line.
    auto token =
        ModelEvents::shared().observeUserChanged(UserKey::kName, [&](User& changed, UserKey key) {
            names.push_back(changed.name() + " " + std::string(key.text()));
        });
    user->setStatus("0");
    user->setName("Ann");
    EXPECT_EQ(names, std::vector<std::string>{"Ann name"});
}

TEST_F(ModelEventsTest, GroupsAndMovesBetweenThem) {
    const auto user = userList_->getUserById("A100000001", "10.0.0.2");
    Group* general = user->group();
    take();

    // A new group is announced under its default name "New Group", before the rename is announced.
    const auto group = userList_->AddNewGroup();
    group->setName("Lab");
    group->setExpanded(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"group inserted New Group", "group renamed Lab",
                                                "group expanded Lab yes"}));

    // Setting the user's group announces one move, from General to Lab.
    user->setGroup(group.get());
    general->addOnlineUsersObject(*user);  // the inverse side moves it back
    // Each move is announced once, whichever side of the relationship made it.
    EXPECT_EQ(take(), (std::vector<std::string>{"moved A100000001 General Lab",
                                                "moved A100000001 Lab General"}));

    user->setGroup(group.get());
    // The move back to Lab is taken off, so only the deletion's lines are compared.
    take();
    // Deleting a group that still holds a user announces the user's removal from it before the
    // group's own removal.
    context_->deleteObject(*group);
    EXPECT_EQ(take(), (std::vector<std::string>{"removed A100000001 Lab", "group removed Lab"}));

    // The user lost its group along with the deleted one, so joining General is an insert, not a
    // move.
    user->setGroup(general);
    EXPECT_EQ(take(), std::vector<std::string>{"inserted A100000001 General"});
}

TEST_F(ModelEventsTest, RemovedAndDeletedUsersLeaveTheListAndARemovedOneComesBack) {
    const auto ann = userList_->getUserById("A100000001", "10.0.0.2");
    const auto bob = userList_->getUserById("A100000002", "10.0.0.3");
    take();

    // Marking the user removed takes it out of its group's list.
    ann->setRemoved(true);
    EXPECT_EQ(take(), std::vector<std::string>{"removed A100000001 General"});
    ann->setStatus("0");  // seen again: back in its group
    // Only inserts are compared, because the status change also announces attribute changes.
    EXPECT_EQ(take("inserted"), std::vector<std::string>{"inserted A100000001 General"});

    // Deleting the user announces its removal from General.
    context_->deleteObject(*bob);
    EXPECT_EQ(take(), std::vector<std::string>{"removed A100000002 General"});
}

TEST_F(ModelEventsTest, MessagesAreAnnouncedOnceStoredForEachHistory) {
    const auto ann = userList_->getUserById("A100000001", "10.0.0.2");
    const auto bob = userList_->getUserById("A100000002", "10.0.0.3");
    ann->setStatus("0");
    bob->setStatus("0");
    take();

    ann->SendMessage("to Ann");
    EXPECT_EQ(take("history"), std::vector<std::string>{"history A100000001 to Ann"});
    // One history line is announced per recipient, in the order the recipients were given.
    ann->SendMessage("to both", std::vector<User*>{ann.get(), bob.get()});
    EXPECT_EQ(take("history"), (std::vector<std::string>{"history A100000001 to both",
                                                         "history A100000002 to both"}));

    const auto& me = userList_->me();
    // A message from Ann to the local user, as a decoded packet received from Ann's address.
    Message::gotMessage(Packet{"TSM", "4242", "host-b", ann->userId(), "*", me->userId(),
                               "from Ann", "*", "0", "2"},
                        "10.0.0.2");
    saveIfChanged(*context_);  // as the message service does before it answers
    EXPECT_EQ(take("history"), std::vector<std::string>{}) << "announced on the next turn";
    loop_.runPending();
    EXPECT_EQ(take("history"), std::vector<std::string>{"history A100000001 from Ann"});
}

TEST_F(ModelEventsTest, ChatMembersAndChatHistory) {
    const auto ann = userList_->getUserById("A100000001", "10.0.0.2");
    const auto bob = userList_->getUserById("A100000002", "10.0.0.3");
    ann->setStatus("0");
    bob->setStatus("0");
    // The chat starts with Ann alone, and its room id appears in each members line.
    const auto chat = Chat::createWithUsers({ann}, std::nullopt);
    ASSERT_NE(chat, nullptr);
    const std::string room = std::to_string(chat->roomId());
    take();

    chat->addCurrentUsersObject(*bob);
    // Adding Bob a second time changes nothing and is not announced: three calls give two lines.
    chat->addCurrentUsersObject(*bob);
    // Each members line lists the chat's users as they are after the change.
    chat->removeCurrentUsersObject(*ann);
    EXPECT_EQ(take(), (std::vector<std::string>{"chat members " + room + " A100000001 A100000002",
                                                "chat members " + room + " A100000002"}));

    // A message sent to the room is announced once, on the chat's history.
    chat->sendMessage("to the room");
    EXPECT_EQ(take("chat history"),
              std::vector<std::string>{"chat history " + room + " to the room"});
}

TEST_F(ModelEventsTest, AnObserverWhoseTokenIsGoneIsNotCalled) {
    const auto user = userList_->getUserById("A100000001", "10.0.0.2");
    int calls = 0;
    // With no key given, the observer hears every attribute change.
    auto token = ModelEvents::shared().observeUserChanged([&](User&, UserKey) { ++calls; });
    user->setName("Ann");
    EXPECT_EQ(calls, 1);
    // After remove() the token no longer keeps the observer registered, so "Anna" is not counted.
    token.remove();
    user->setName("Anna");
    {
        // This token is destroyed at the closing brace, which unregisters its observer before
        // "Annie" is set.
        auto scoped = ModelEvents::shared().observeUserChanged([&](User&, UserKey) { ++calls; });
    }
    user->setName("Annie");
    // calls stays at 1, because only "Ann" was heard.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace corvaline
