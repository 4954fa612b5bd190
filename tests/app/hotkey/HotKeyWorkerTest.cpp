/*
 * Tests of HotKeyWorker with RecordingGrab standing in for the window system's grab. The fixture
 * registers the application defaults, and boundWorker ties a worker to the enable and shortcut
 * keys; from then on, changes written through UserDefaults reach the worker and show up as
 * recorded grabs and ungrabs. RecordingGrab can also refuse a grab, fire a press and change the
 * hold it reports, which drives the worker's callbacks. TearDown removes both keys so each test
 * starts from the registered values, and the last test uses the real X11 grab with no display.
 */
#include "app/hotkey/HotKeyWorker.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <vector>

#include "app/defaults/RegisteredDefaults.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "desktop/shortcut/HotKeyGrab.h"
#include "desktop/shortcut/X11HotKey.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runloop/MainLoop.h"

namespace corvaline::app {
namespace {

// Records what the worker asks of the window system; refuses what it is told to.
class RecordingGrab : public desktop::HotKeyGrab {
  public:
    bool grab(std::uint32_t flags, std::uint16_t code) override {
        // Every request is recorded, even a refused one; the return value tells the worker whether
        // the grab took.
        grabs.push_back({flags, code});
        return !refuse;
    }
    void ungrab() override { ++ungrabs; }
    bool isTaken(std::uint32_t, std::uint16_t) override { return false; }
    // Returns held as it stands, so a test can change it quietly, without the report that change()
    // sends.
    desktop::HotKeyHold hold() const override { return held; }
    void press() { pressed(); }
    void change(desktop::HotKeyHold now) {
        held = std::move(now);
        // Unlike assigning held directly, this also notifies the worker, as a real grab does when
        // it loses its key.
        holdChanged();
    }

    std::vector<HotKeyWorker::Shortcut> grabs;
    int ungrabs = 0;
    bool refuse = false;
    // Starts as Held so a freshly bound worker reports a held shortcut.
    desktop::HotKeyHold held{desktop::HotKeyHold::State::Held};
};

class HotKeyWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override { registerApplicationDefaults(settings(), {}); }
    void TearDown() override {
        settings().removeObject(defaults::kEnableHotKey);
        settings().removeObject(defaults::kHotKey);
    }
    static UserDefaults& settings() { return UserDefaults::standard(); }

    // A worker bound to the two defaults, as the application makes it.
    std::unique_ptr<HotKeyWorker> boundWorker() {
        // The worker is given loop_ and grab_, fixture members that outlive every worker a test
        // creates.
        auto worker = std::make_unique<HotKeyWorker>(loop_, grab_);
        // Binding to the two keys is enough to make the first grab, as the test below counts it
        // right after this returns.
        worker->setEnabledDefaultsKeyPath(defaults::kEnableHotKey);
        worker->setHotKeyDefaultsKeyPath(defaults::kHotKey);
        return worker;
    }

    MainLoop loop_{std::make_shared<VirtualClock>()};
    RecordingGrab grab_;
};

using Shortcut = HotKeyWorker::Shortcut;

TEST_F(HotKeyWorkerTest, TheRegisteredDefaultsGrabSuperShiftS) {
    auto worker = boundWorker();
    ASSERT_EQ(grab_.grabs.size(), 1u);
    // The registered defaults give modifier flags 0x120000 and key code 1, which the offscreen X11
    // test below names "s".
    EXPECT_EQ(grab_.grabs[0], (Shortcut{0x120000, 1}));
    EXPECT_TRUE(worker->registered());
    // The X modifiers of the stored flags.
    EXPECT_EQ(desktop::X11HotKey::modifierMask(0x120000), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4);
    EXPECT_EQ(desktop::X11HotKey::modifierMask(0x60000), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
    EXPECT_EQ(desktop::X11HotKey::modifierMask(0x180000), XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    EXPECT_EQ(desktop::X11HotKey::modifierMask(0x10000),
              0);  // Caps Lock and other bits are dropped
}

TEST_F(HotKeyWorkerTest, ShortcutChangesReplaceTheGrabAndEqualOnesDoNothing) {
    auto worker = boundWorker();
    // Storing the same pair that is already grabbed must produce neither an ungrab nor a new grab.
    settings().setObject(defaults::kHotKey, nlohmann::json::array({0x120000, 1}));
    EXPECT_EQ(grab_.grabs.size(), 1u);
    EXPECT_EQ(grab_.ungrabs, 0);
    // A different pair withdraws the old grab once, then grabs the new one.
    settings().setObject(defaults::kHotKey, nlohmann::json::array({0x180000, 49}));
    EXPECT_EQ(grab_.ungrabs, 1);
    ASSERT_EQ(grab_.grabs.size(), 2u);
    EXPECT_EQ(grab_.grabs[1], (Shortcut{0x180000, 49}));
}

// A settings file edited by hand or damaged may hold any numbers: one that no modifier flags
// or key code can be is no shortcut, never another key that its bits wrap to.
TEST_F(HotKeyWorkerTest, NumbersNoShortcutCanBeGrabNothing) {
    // The first two key codes are beyond 16 bits or negative, and -1 is a negative flags value.
    // The fourth flags value is 0x120000 plus 2^32, so cutting it to 32 bits would silently give
    // the valid default. Then come a double too large for any integer and a fractional key code.
    const nlohmann::json stored[] = {
        nlohmann::json::array({0x120000, 65536 + 1}),
        nlohmann::json::array({0x120000, -1}),
        nlohmann::json::array({-1, 1}),
        nlohmann::json::array({4294967296.0 + 0x120000, 1}),
        nlohmann::json::array({1e300, 1}),
        nlohmann::json::array({0x120000, 1.5}),
    };
    for (const auto& value : stored) {
        SCOPED_TRACE(value.dump());
        grab_.grabs.clear();
        // A valid pair is stored before binding, so each worker starts with exactly one grab and
        // only a grab caused by the bad value could add another.
        settings().setObject(defaults::kHotKey, nlohmann::json::array({0, 96}));
        auto worker = boundWorker();
        settings().setObject(defaults::kHotKey, value);
        EXPECT_EQ(grab_.grabs.size(), 1u) << "only the shortcut before it";
        EXPECT_FALSE(worker->registered());
    }
}

TEST_F(HotKeyWorkerTest, TurningOffWithdrawsOnceAndAShortcutChangedMeanwhileWaits) {
    auto worker = boundWorker();
    settings().setBool(defaults::kEnableHotKey, false);
    settings().setBool(defaults::kEnableHotKey, false);
    // Two writes of false and a direct setEnabled(false) together withdraw the grab only once.
    worker->setEnabled(false);
    EXPECT_EQ(grab_.ungrabs, 1);
    EXPECT_FALSE(worker->registered());
    settings().setObject(defaults::kHotKey, nlohmann::json::array({0, 96}));
    EXPECT_EQ(grab_.grabs.size(), 1u);  // not while switched off
    // Switching back on grabs the shortcut that was stored while off.
    settings().setBool(defaults::kEnableHotKey, true);
    ASSERT_EQ(grab_.grabs.size(), 2u);
    EXPECT_EQ(grab_.grabs[1], (Shortcut{0, 96}));
    EXPECT_TRUE(worker->registered());
}

TEST_F(HotKeyWorkerTest, ARefusedGrabLeavesTheWorkerUnregistered) {
    grab_.refuse = true;
    auto worker = boundWorker();
    EXPECT_EQ(grab_.grabs.size(), 1u);
    EXPECT_FALSE(worker->registered());
    worker->setEnabled(false);
    // A grab that never succeeded is not ungrabbed.
    EXPECT_EQ(grab_.ungrabs, 0);  // nothing to withdraw
}

TEST_F(HotKeyWorkerTest, TheHoldSaysWhetherTheWantedShortcutIsHeldAndReportsChanges) {
    using State = desktop::HotKeyHold::State;
    auto worker = boundWorker();
    int reports = 0;
    worker->setHoldChanged([&] { ++reports; });
    EXPECT_EQ(worker->hold().state, State::Held);
    grab_.change(desktop::HotKeyHold{State::NotHeld});  // lost by itself
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(worker->hold().state, State::NotHeld);
    settings().setBool(defaults::kEnableHotKey, false);
    EXPECT_EQ(reports, 2);
    // While switched off, a hold the grab calls Held or NotHeld reads as Idle, and the switch-off
    // itself counts as one report.
    EXPECT_EQ(worker->hold().state, State::Idle);  // not wanted: nothing to say
    // Unavailable from the grab comes through even while switched off, and as a silent change it
    // sends no report.
    grab_.held = desktop::HotKeyHold{State::Unavailable};
    EXPECT_EQ(worker->hold().state, State::Unavailable);  // said even while switched off
    grab_.held = desktop::HotKeyHold{State::Held};
    grab_.refuse = true;
    settings().setBool(defaults::kEnableHotKey, true);
    EXPECT_EQ(reports, 3);
    // Switching on with refusal set gives NotHeld at once, and one more report.
    EXPECT_EQ(worker->hold().state, State::NotHeld);  // refused at once
}

TEST_F(HotKeyWorkerTest, APressQueuesTheActionAndWithoutOneIsStillHandled) {
    auto worker = boundWorker();
    grab_.press();  // no action yet: nothing happens
    // A predicate that is never true just runs the loop for the whole 0.01 duration, so a press
    // with no action set must pass through the loop without harm.
    loop_.runUntil([] { return false; }, Duration(0.01));
    int ran = 0;
    worker->setAction([&] { ++ran; });
    grab_.press();
    // The action is queued on the loop, not called from the grab's press handler, so it has not
    // run yet here.
    EXPECT_EQ(ran, 0);  // never inside the handler
    loop_.runUntil([&] { return ran > 0; }, Duration(1));
    EXPECT_EQ(ran, 1);
}

TEST_F(HotKeyWorkerTest, WithoutAnXConnectionNothingIsGrabbedAndNothingBreaks) {
    desktop::X11HotKey x11;  // offscreen
    EXPECT_FALSE(x11.available());
    HotKeyWorker worker(loop_, x11);
    worker.setEnabledDefaultsKeyPath(defaults::kEnableHotKey);
    worker.setHotKeyDefaultsKeyPath(defaults::kHotKey);
    EXPECT_FALSE(worker.registered());
    EXPECT_EQ(worker.hold().state, desktop::HotKeyHold::State::Unavailable);
    // Without a display, isTaken returns false and codeForScanCode gives nothing, while keyName
    // still maps code 1 to "s".
    EXPECT_FALSE(x11.isTaken(0x60000, 1));
    EXPECT_EQ(x11.keyName(1), QStringLiteral("s"));
    EXPECT_EQ(x11.codeForScanCode(39), std::nullopt);
}

}  // namespace
}  // namespace corvaline::app
