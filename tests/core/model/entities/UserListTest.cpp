/*
 * Tests UserList through the ModelTest fixture. Presence packets built by presence() go into
 * UpdateUserDataWithUDP. Each test then checks the returned user, that user's fields, and what the
 * fixture recorded: sent requests, window calls, broadcasts and change notices. SetUp gives the
 * list its local identity before anything runs, so me() and mySession() are usable. Other tests
 * cover getUserById lookup and creation, roster filters, going offline, and removing groups and
 * users. Some save and restart() to check what survives reloading.
 */
#include "core/model/entities/UserList.h"

#include <gtest/gtest.h>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/support/ModelTest.h"

namespace corvaline {
namespace {

class UserListTest : public testing::ModelTest {
  protected:
    // The base SetUp must run before updateMe. Sends are cleared afterwards, so requestsSent()
    // lists only what the test itself triggers.
    void SetUp() override {
        ModelTest::SetUp();
        userList_->updateMe();
        messages_.sent.clear();
    }
    const Me& me() const { return *userList_->me(); }
    // Dereferences the session id, so it relies on updateMe having set one. The decimal text is
    // what a packet carries in its session field, as the broadcast check in the going-offline test
    // shows.
    std::string mySession() const { return std::to_string(*me().sessionId()); }

    // A decoded presence packet as the presence service hands it over: nine fields, the
    // codec's trailer, the sender's address.
    static Packet presence(std::string type, std::string status, std::string id,
                           std::string addressee = "*", std::string name = "*",
                           std::string session = "12345", std::string ip = "10.0.0.2") {
        return Packet{std::move(type),
                      std::move(status),
                      "host-b",
                      std::move(id),
                      "*",
                      std::move(addressee),
                      "*",
                      std::move(name),
                      std::move(session),
                      "0",
                      "2",
                      std::move(ip)};
    }
    // Turns each sent message into "<first packet field> <recipient>", such as "TRI A200000001",
    // so a whole sequence is compared in one vector check.
    std::vector<std::string> requestsSent() const {
        std::vector<std::string> types;
        for (const auto& sent : messages_.sent) {
            types.push_back(std::string(sent.packet.text(0)) + " " + sent.to);
        }
        return types;
    }
};

// A packet with my own user id returns me when its session is mine or "*". Any other session, here
// "7", returns null, turns the services off once and shows "stopped". Clicking sign-in then
// restarts them once and shows "running".
TEST_F(UserListTest, MyOwnIdentityEchoesOrStopsTheServices) {
    EXPECT_EQ(
        userList_->UpdateUserDataWithUDP(presence("RL", "0", me().userId(), "*", "*", mySession())),
        userList_->me());
    EXPECT_EQ(userList_->UpdateUserDataWithUDP(presence("RL", "0", me().userId(), "*", "*", "*")),
              userList_->me());
    EXPECT_EQ(messages_.turnedOff, 0);

    EXPECT_EQ(userList_->UpdateUserDataWithUDP(presence("RL", "0", me().userId(), "*", "*", "7")),
              nullptr);
    EXPECT_EQ(messages_.turnedOff, 1);
    EXPECT_EQ(windows_.calls.back(), "stopped");
    userList_->signInButtonClicked();
    EXPECT_EQ(messages_.restarted, 1);
    EXPECT_EQ(windows_.calls.back(), "running");
}

// A packet addressed to someone else ("A999") creates no user. It also leaves a known user's name
// and ip untouched.
TEST_F(UserListTest, PacketsForOthersAndMySessionsUserOutAreIgnored) {
    EXPECT_EQ(userList_->UpdateUserDataWithUDP(presence("SS", "0", "A200000001", "A999")), nullptr);
    EXPECT_EQ(userList_->getUserById("A200000001", std::nullopt), nullptr);  // nothing made

    auto known = userList_->getUserById("A200000002", "10.0.0.3");
    known->setName("Bob");
    EXPECT_EQ(userList_->UpdateUserDataWithUDP(
                  presence("UC", "0", "A200000002", "A999", "Robert", "5", "10.0.0.9")),
              nullptr);
    EXPECT_EQ(known->name(), "Bob");
    EXPECT_EQ(known->ip(), "10.0.0.3");

    // The user is set online first, so the check below shows that a "UO" carrying my own session
    // does not take them offline.
    known->setStatus("0");
    EXPECT_EQ(
        userList_->UpdateUserDataWithUDP(presence("UO", "0", "A200000002", "*", "*", mySession())),
        nullptr);
    EXPECT_FALSE(known->userOffline());
}

// A "RL" from an unknown id creates the user from the packet's name, address and host. It sets the
// status from the packet and sends one TRI. The user lands in "General".
TEST_F(UserListTest, ANewUserFromAnRLIsMadeAskedAndSetOnline) {
    int offlineNotices = 0;
    auto token = ModelEvents::shared().observeUserChanged(
        UserKey::kUserOffline, [&](User&, UserKey) { ++offlineNotices; });
    auto user = userList_->UpdateUserDataWithUDP(presence("RL", "0", "A200000001", "*", "Ann"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->name(), "Ann");
    EXPECT_EQ(user->ip(), "10.0.0.2");
    EXPECT_EQ(user->pc(), "host-b");
    EXPECT_EQ(user->status(), "0");
    EXPECT_FALSE(user->userOffline());
    EXPECT_EQ(offlineNotices, 2);  // made offline, then online
    EXPECT_EQ(requestsSent(), std::vector<std::string>{"TRI A200000001"});
    EXPECT_EQ(user->group()->name(), "General");
    EXPECT_TRUE(userList_->someUsersExceptMeEverSeen());
}

// Only the "RL" sets the status directly. A later "SS" with "1", or a "UI", leaves the status as
// it was and sends a TRI instead.
TEST_F(UserListTest, StatusChangesOtherThanOnlineWaitForTheUserInformation) {
    auto user = userList_->UpdateUserDataWithUDP(presence("RL", "0", "A200000001"));
    // Ends the TRI still in flight from the "RL"; a user's next request waits for the previous one
    // to end.
    messages_.endRequests();
    messages_.sent.clear();
    userList_->UpdateUserDataWithUDP(presence("SS", "1", "A200000001"));
    EXPECT_EQ(user->status(), "0");
    EXPECT_EQ(requestsSent(), std::vector<std::string>{"TRI A200000001"});

    user->setStatus("2");
    messages_.endRequests();
    messages_.sent.clear();
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
    EXPECT_EQ(user->status(), "2");  // a "UI" asks rather than trusting the status
    EXPECT_EQ(requestsSent(), std::vector<std::string>{"TRI A200000001"});
}

// Creating the user already sends the TRI, so only one appears in the list.
TEST_F(UserListTest, ANewUserFromAUIIsAskedOnce) {
    // Made offline and asked; the "UI" would ask again while the first is in flight.
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
    EXPECT_EQ(requestsSent(), std::vector<std::string>{"TRI A200000001"});
}

// The second "UO" for an already offline user posts no further notice.
TEST_F(UserListTest, UserOutMarksOfflineOnce) {
    auto user = userList_->UpdateUserDataWithUDP(presence("RL", "0", "A200000001"));
    int notices = 0;
    auto token = ModelEvents::shared().observeUserChanged(
        UserKey::kUserOffline, [&](User& changed, UserKey) { notices += &changed == user.get(); });
    userList_->UpdateUserDataWithUDP(presence("UO", "0", "A200000001"));
    userList_->UpdateUserDataWithUDP(presence("UO", "0", "A200000001"));
    EXPECT_TRUE(user->userOffline());
    EXPECT_EQ(notices, 1);
}

// plays() runs pending loop tasks before counting, so the sound is queued, not immediate. Tracing
// the count: two "UI"s give 1. Then "UI" and "RL" while online stay at 1. Each "UO" then two "UI"s
// adds one, giving 2 and then 3. With the online sound turned off, a further round stays at 3.
TEST_F(UserListTest, AUIPlaysTheOnlineSoundOnceForSomeoneWhoWasOffline) {
    setDefault(defaults::kSoundsEnabled, true);
    setDefault(defaults::kSoundsOnUserOnline, true);
    const auto plays = [&] {
        loop_.runPending();
        return std::count(windows_.calls.begin(), windows_.calls.end(), "play Online");
    };
    auto user = userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
    EXPECT_TRUE(windows_.calls.empty() || windows_.calls.back() != "play Online");  // not yet
    // The same announcement heard on a second broadcast address, before the answer.
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
    EXPECT_EQ(plays(), 1);  // someone new
    user->setStatus("0");
    // Every copy announces itself again after a network change: no sound for those online.
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
    userList_->UpdateUserDataWithUDP(presence("RL", "0", "A200000001"));
    EXPECT_EQ(plays(), 1);

    for (int away = 1; away <= 2; ++away) {
        userList_->UpdateUserDataWithUDP(presence("UO", "0", "A200000001"));
        userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
        userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
        EXPECT_EQ(plays(), 1 + away);  // back after being away
        user->setStatus("0");          // the answer
    }

    setDefault(defaults::kSoundsOnUserOnline, false);
    userList_->UpdateUserDataWithUDP(presence("UO", "0", "A200000001"));
    userList_->UpdateUserDataWithUDP(presence("UI", "0", "A200000001"));
    EXPECT_EQ(plays(), 3);
}

// An empty id gives null, and my id gives me. Without an address the call only looks up; with one
// it creates the user offline. Lookup follows the user's current id after setUserId.
TEST_F(UserListTest, GetUserByIdOutcomes) {
    EXPECT_EQ(userList_->getUserById("", "10.0.0.2"), nullptr);
    EXPECT_EQ(userList_->getUserById(me().userId(), std::nullopt), userList_->me());
    EXPECT_EQ(userList_->getUserById("A200000001", std::nullopt), nullptr);
    auto made = userList_->getUserById("A200000001", "10.0.0.2");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->userOffline());
    EXPECT_EQ(userList_->getUserById("A200000001", std::nullopt), made);
    made->setUserId("A200000009");  // found by its new id only
    EXPECT_EQ(userList_->getUserById("A200000001", std::nullopt), nullptr);
    EXPECT_EQ(userList_->getUserById("A200000009", std::nullopt), made);
}

// Saves a second Me record, not the current identity, with three messages spaced a second apart.
// After restart, looking it up turns it into a "User" that keeps its name, session id, group and
// the three log entries, and only one Me remains. The change persists across a further restart,
// and history index 0 is the last message written.
TEST_F(UserListTest, AnOldLocalRecordBecomesAPlainUserWithItsHistory) {
    auto old = context_->insert<Me>();
    old->setUserId("A300000003");
    old->setName("Old me");
    old->setSessionId(77);
    for (int i = 0; i < 3; ++i) {
        auto message = context_->insert<Message>();
        message->setMessage("line " + std::to_string(i));
        message->addUserObject(*old);
        advance(1);
    }
    SaveAppContextIfChanged();
    restart();
    userList_->updateMe();

    auto user = userList_->getUserById("A300000003", "10.0.0.4");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->entity().name(), "User");
    EXPECT_EQ(user->name(), "Old me");
    EXPECT_EQ(user->sessionId(), 77);
    EXPECT_EQ(user->group()->name(), "General");
    EXPECT_EQ(user->logEntriesNumber(), 3u);
    EXPECT_EQ(context_->fetch<Me>().size(), 1u);
    SaveAppContextIfChanged();
    restart();
    auto again = userList_->getUserById("A300000003", std::nullopt);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->entity().name(), "User");
    const auto history = again->lastLogEntries(0);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(static_cast<Message&>(*history[0]).message(), "line 2");
}

// As the checks show, (true, true) gives only online others and (true, false) adds me. (false,
// true) gives others who are not removed, and (false, false) gives everyone, removed included. The
// online count excludes me and also counts status "2".
TEST_F(UserListTest, RosterQueriesByTheirTwoFlags) {
    auto online = userList_->getUserById("A200000001", "10.0.0.2");
    online->setStatus("0");
    auto offline = userList_->getUserById("A200000002", "10.0.0.3");
    auto removed = userList_->getUserById("A200000003", "10.0.0.4");
    removed->setRemoved(true);
    auto ids = [&](bool withoutOffline, bool andMe) {
        std::vector<std::string> result;
        for (const auto& user : userList_->allUsersWithoutOffline(withoutOffline, andMe)) {
            result.push_back(user->userId());
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    const std::string mine = me().userId();
    std::vector<std::string> all{mine, "A200000001", "A200000002", "A200000003"};
    std::sort(all.begin(), all.end());
    std::vector<std::string> onlineWithMe{mine, "A200000001"};
    std::sort(onlineWithMe.begin(), onlineWithMe.end());
    EXPECT_EQ(ids(true, true), std::vector<std::string>{"A200000001"});
    EXPECT_EQ(ids(true, false), onlineWithMe);
    EXPECT_EQ(ids(false, true), (std::vector<std::string>{"A200000001", "A200000002"}));
    EXPECT_EQ(ids(false, false), all);
    EXPECT_EQ(userList_->onlineUsersCount(), 1u);
    offline->setStatus("2");
    EXPECT_EQ(userList_->onlineUsersCount(), 2u);
}

TEST_F(UserListTest, GoingOfflineAnnouncesAndMarksEveryoneElseOffline) {
    auto online = userList_->UpdateUserDataWithUDP(presence("RL", "0", "A200000001"));
    presence_.broadcasts.clear();
    userList_->goOffline();
    ASSERT_EQ(presence_.broadcasts.size(), 1u);
    EXPECT_EQ(presence_.broadcasts[0].text(0), "UO");
    EXPECT_EQ(presence_.broadcasts[0].text(8), mySession());
    EXPECT_TRUE(online->userOffline());
    EXPECT_FALSE(me().userOffline());
}

TEST_F(UserListTest, NewGroupsAreNamedNewGroup) {
    EXPECT_EQ(userList_->AddNewGroup()->name(), "New Group");
}

// Removing a group moves its users to "General". Removing "General" itself moves them to a newly
// made "General". Deleting a user with message history only flags them removed, one without
// history is deleted, and deleting me changes nothing.
TEST_F(UserListTest, ARemovedGroupsUsersGoToGeneralAndADeletedUserWithHistoryStays) {
    auto friends = Group::insertNamed(*context_, "Friends");
    auto ann = userList_->getUserById("A200000001", "10.0.0.2");
    ann->setGroup(friends.get());
    auto bob = userList_->getUserById("A200000002", "10.0.0.3");
    auto general = Group::general(*context_);
    ASSERT_EQ(bob->group(), general.get());
    userList_->RemoveGroup(*friends);
    EXPECT_TRUE(friends->isDeleted());
    EXPECT_EQ(ann->group(), general.get());
    userList_->RemoveGroup(*general);  // "General" itself: its users go to a new "General"
    EXPECT_TRUE(general->isDeleted());
    ASSERT_NE(bob->group(), nullptr);
    EXPECT_EQ(bob->group()->name(), "General");
    EXPECT_EQ(ann->group(), bob->group());

    auto line = context_->insert<Message>();
    line->setMessage("hello");
    line->addUserObject(*ann);
    userList_->DeleteUser(*ann);
    EXPECT_FALSE(ann->isDeleted());
    EXPECT_TRUE(ann->removed());
    userList_->DeleteUser(*bob);
    EXPECT_TRUE(bob->isDeleted());
    userList_->DeleteUser(*userList_->me());
    EXPECT_FALSE(me().isDeleted());
    EXPECT_FALSE(me().removed());
}

}  // namespace
}  // namespace corvaline
