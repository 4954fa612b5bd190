/*
 * Tests for the local user object: how it is created on the first start and found again on later
 * ones, how its user id is made and kept in the settings, and which status and name changes are
 * broadcast to peers. The fixture runs on the shared model test base with its fake presence,
 * window and activity services. Each test changes the local user, then checks the broadcast
 * packets, the window calls, the saved settings, or the state after a restart. SetUp clears those
 * records, so each test sees only what it caused itself.
 */
#include "core/model/entities/Me.h"

#include <gtest/gtest.h>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Group.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/support/ModelTest.h"

namespace corvaline {
namespace {

// Fixture that fixes the away texts and auto-away settings before the local user is made, so every
// test starts from the same known state.
class MeTest : public testing::ModelTest {
  protected:
    void SetUp() override {
        // The base SetUp must run first: it sets up the context, loop and fakes that the rest of
        // this method uses.
        ModelTest::SetUp();
        setDefault(defaults::kAwayMessage, "away from the desk");
        setDefault(defaults::kBusyMessage, "in a meeting");
        setDefault(defaults::kAutoAwayMinutes, 10);
        setDefault(defaults::kAutoAwayEnabled, false);
        setDefault(defaults::kScreensaverAwayEnabled, false);
        // Makes or finds the local user. Running the pending loop work then clears the records, so
        // the broadcasts, refreshes and window calls of this startup do not count in any test.
        userList_->updateMe();
        loop_.runPending();
        presence_.broadcasts.clear();
        presence_.refreshes = 0;
        windows_.calls.clear();
    }
    // Dereferences without a check, so it relies on updateMe having run in SetUp or startIn.
    Me& me() { return *userList_->me(); }
    // Reads the user id that the settings hold, apart from the id that the store holds.
    std::string keptUserId() const {
        return UserDefaults::standard().stringForKey(defaults::kUserId);
    }
    // The program starts again in `home`: a store of its own, the same settings.
    void startIn(const testing::TempFolder& home) {
        // Pending changes are saved first, so the old store holds them before the restart.
        SaveAppContextIfChanged();
        // The last argument 1 overwrites an existing HOME, so each call moves the program to the
        // given folder.
        setenv("HOME", home.path().c_str(), 1);
        restart();
        // After a restart the local user has to be looked up again before me() can be used.
        userList_->updateMe();
    }
    // Sets how long the fake activity source reports no input, moves the clock on one second, and
    // runs the loop for a second of its time. The predicate never returns true, so the loop runs
    // the whole second and any due idle check fires.
    void idleFor(double seconds) {
        activity_.idleSeconds = seconds;
        advance(1.0);
        loop_.runUntil([] { return false; }, Duration(1.0));
    }
};

// Checks the values a new local user gets, and that a restart reuses the same stored object
// instead of making a second one.
TEST_F(MeTest, FirstStartMakesTheLocalUserAndLaterStartsFindIt) {
    EXPECT_EQ(me().userId(), Me::defaultUserId());
    EXPECT_EQ(me().group()->name(), "General");
    EXPECT_EQ(me().status(), "0");
    EXPECT_EQ(me().ip(), "127.0.0.1");
    EXPECT_EQ(me().color(), "gray");
    EXPECT_EQ(me().version(), CORVALINE_VERSION);
    // Asserted before the dereference on the next line, so a missing session ends the test instead
    // of crashing it.
    ASSERT_TRUE(me().sessionId());
    const auto session = *me().sessionId();
    me().setStatus("1");
    SaveAppContextIfChanged();
    restart();
    userList_->updateMe();
    // The session id and the status set before the restart both come back, and exactly one Me
    // object is in the store.
    EXPECT_EQ(*me().sessionId(), session);
    EXPECT_EQ(me().status(), "1");  // kept over a restart
    EXPECT_EQ(context_->fetch<Me>().size(), 1u);
}

// The id is made once and then copied into the settings. Later starts with a new store read it
// from the settings unless it has been removed or is malformed.
TEST_F(MeTest, AHomeMakesItsUserIdAtRandomOnceAndKeepsItWithItsSettings) {
    const std::string first = me().userId();
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(first.front(), 'A');
    // A search from index 1 that finds no non-digit means every character after the leading 'A' is
    // a digit, as in "A123456789".
    EXPECT_EQ(first.find_first_not_of("0123456789", 1), std::string::npos) << first;
    EXPECT_EQ(keptUserId(), first);

    // The store lost or moved aside: the person stays who they were.
    testing::TempFolder storeLost;
    startIn(storeLost);
    EXPECT_EQ(me().userId(), first);

    // Another home on the same machine and account (a machine cloned from one image): another
    // person, with an id of their own.
    UserDefaults::standard().removeObject(defaults::kUserId);
    testing::TempFolder clone;
    startIn(clone);
    EXPECT_NE(me().userId(), first);
    EXPECT_EQ(keptUserId(), me().userId());

    // Settings whose id is not of the form peers expect get a new one.
    UserDefaults::standard().setString(defaults::kUserId, "Bob");
    testing::TempFolder damaged;
    startIn(damaged);
    EXPECT_NE(me().userId(), "Bob");
    EXPECT_EQ(keptUserId(), me().userId());
}

TEST_F(MeTest, AHomeThatHasAUserIdKeepsItAndItsSettingsTakeItUp) {
    // As an earlier version made it (from the machine), before the settings kept one.
    me().setValue("userId", std::string("A42"));
    // In both cases the id in the store wins. The empty string stands for settings without a
    // usable id, and "A555000111" for a well-formed but different id. Each time the settings are
    // overwritten with "A42".
    for (const char* settings : {"", "A555000111"}) {
        SCOPED_TRACE(settings);
        UserDefaults::standard().setString(defaults::kUserId, settings);
        startIn(home_);
        EXPECT_EQ(me().userId(), "A42");
        EXPECT_EQ(keptUserId(), "A42");
    }
    // setUserId writes the new id through to the settings at once; no restart is needed.
    me().setUserId("A777");  // chosen in the settings window
    EXPECT_EQ(keptUserId(), "A777");
}

// Status "10" is refused for the local user: the status stays "0", and no broadcast or window call
// is made. Status "2" sends one SS packet and updates the dock and tray icons.
TEST_F(MeTest, StatusAnnouncementsAndTheirTexts) {
    me().setStatus("10");
    EXPECT_EQ(me().status(), "0");
    EXPECT_TRUE(presence_.broadcasts.empty());
    EXPECT_TRUE(windows_.calls.empty());

    me().setStatus("2");
    EXPECT_EQ(me().statusString(), "away from the desk");
    ASSERT_EQ(presence_.broadcasts.size(), 1u);
    const auto& ss = presence_.broadcasts[0];
    // Field order of the SS packet as checked: type, status, pc name, user id, four placeholders,
    // and then the session id at index 8.
    const std::vector<std::string> expected{
        "SS", "2", me().pc(), me().userId(), "*", "*", "*", "*", std::to_string(*me().sessionId())};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ss.text(i), expected[i]) << i;
    }
    // A change of status drives exactly these two window calls, in this order.
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"dock Away", "tray AppIcon"}));
    me().setStatus("1");
    EXPECT_EQ(me().statusString(), "in a meeting");
}

// Setting the same name again sends no packet and fires no event. A real change sends one UC
// packet with the old name at index 6 and the new one at index 7.
TEST_F(MeTest, NameChangesAreAnnouncedOnlyWhenTheyChangeSomething) {
    me().setName("Ann");
    presence_.broadcasts.clear();
    int notices = 0;
    auto token = ModelEvents::shared().observeUserChanged(
        UserKey::kName, [&](User& changed, UserKey) { notices += &changed == &me(); });
    me().setName("Ann");
    EXPECT_TRUE(presence_.broadcasts.empty());
    EXPECT_EQ(notices, 0);

    me().setName("Anna");
    ASSERT_EQ(presence_.broadcasts.size(), 1u);
    EXPECT_EQ(presence_.broadcasts[0].text(0), "UC");
    EXPECT_EQ(presence_.broadcasts[0].text(6), "Ann");
    EXPECT_EQ(presence_.broadcasts[0].text(7), "Anna");
    EXPECT_EQ(notices, 1);

    me().setName("");  // a packet with an empty field is not built
    EXPECT_EQ(presence_.broadcasts.size(), 1u);
    EXPECT_EQ(me().name(), "");
}

// The auto-away limit is 10 minutes from SetUp, that is 600 seconds. Exactly 600 idle seconds do
// not make the user away and 601 do, so the idle time has to exceed the limit. Activity then
// brings back the status from before.
TEST_F(MeTest, AwayAfterTheIdleMinutesAndBackToTheEarlierStatus) {
    me().setStatus("1");
    setDefault(defaults::kAutoAwayEnabled, true);
    EXPECT_TRUE(me().autoAwayEnabled());
    idleFor(600);
    EXPECT_EQ(me().status(), "1");
    EXPECT_EQ(me().idleTime(), std::nullopt);

    idleFor(601);
    EXPECT_EQ(me().status(), "2");
    EXPECT_TRUE(me().inIdleAway());
    // The idle time is reported in milliseconds as a string: 601 s gives "601000".
    EXPECT_EQ(me().idleTime(), "601000");
    EXPECT_EQ(std::count(windows_.calls.begin(), windows_.calls.end(), "statusMatrix"), 1);

    // Three idle seconds count as the user being back. Status "1" and its busy text return, and
    // the status matrix is redrawn a second time.
    idleFor(3);
    EXPECT_EQ(me().status(), "1");
    EXPECT_EQ(me().statusString(), "in a meeting");
    EXPECT_FALSE(me().inIdleAway());
    EXPECT_EQ(std::count(windows_.calls.begin(), windows_.calls.end(), "statusMatrix"), 2);

    // With the setting off, even 1000 idle seconds leave the status alone.
    setDefault(defaults::kAutoAwayEnabled, false);
    idleFor(1000);
    EXPECT_EQ(me().status(), "1");
}

TEST_F(MeTest, TheScreensaverRuleAppliesOnlyWhenSwitchedOn) {
    // The screensaver setting is off from SetUp, so starting the screensaver leaves status "0".
    // Once the setting is on, the start sets "2" and the stop goes back to "0".
    me().screensaverDid(true);
    EXPECT_EQ(me().status(), "0");
    me().screensaverDid(false);

    setDefault(defaults::kScreensaverAwayEnabled, true);
    me().screensaverDid(true);
    EXPECT_EQ(me().status(), "2");
    me().screensaverDid(false);
    EXPECT_EQ(me().status(), "0");
}

// A new id is announced with one UO packet that carries the old id at index 3. It causes one
// presence refresh and is saved at once, so no unsaved changes remain.
TEST_F(MeTest, ANewUserIdIsAnnouncedAsLeavingAndArriving) {
    const std::string old = me().userId();
    me().setUserId("A111111111");
    ASSERT_EQ(presence_.broadcasts.size(), 1u);
    EXPECT_EQ(presence_.broadcasts[0].text(0), "UO");
    EXPECT_EQ(presence_.broadcasts[0].text(3), old);
    EXPECT_EQ(presence_.refreshes, 1);
    EXPECT_FALSE(context_->hasChanges());
}

}  // namespace
}  // namespace corvaline
