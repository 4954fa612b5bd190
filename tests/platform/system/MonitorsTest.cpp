#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runloop/MainLoop.h"
#include "platform/system/ClockChangeMonitor.h"
#include "platform/system/NetworkChangeMonitor.h"
#include "platform/system/PowerMonitor.h"
#include "platform/system/StandInLogind.h"

namespace corvaline {
namespace {

// Runs inside the test's own network namespace (see tests/support/in-netns).
TEST(NetworkChangeMonitor, ReportsAnInterfaceThatAppears) {
    MainLoop loop;
    int notices = 0;
    auto monitor = NetworkChangeMonitor::start(loop, [&] {
        EXPECT_TRUE(loop.isCurrent());
        ++notices;
    });
    ASSERT_TRUE(monitor);
    ASSERT_EQ(std::system("ip link add cvltest0 type veth peer name cvltest0p && "
                          "ip addr add 10.250.0.1/24 dev cvltest0 "
                          "&& ip link set cvltest0 up"),
              0);
    EXPECT_TRUE(loop.runUntil([&] { return notices > 0; }, Duration(10)));
    std::system("ip link del cvltest0");
}

TEST(NetworkChangeMonitor, DeliversNothingAfterItIsGone) {
    MainLoop loop;
    int notices = 0;
    auto monitor = NetworkChangeMonitor::start(loop, [&] { ++notices; });
    ASSERT_TRUE(monitor);
    ASSERT_EQ(std::system(
                  "ip link add cvltest1 type veth peer name cvltest1p && ip link set cvltest1 up"),
              0);
    monitor.reset();
    loop.runUntil([] { return false; }, Duration(0.2));
    EXPECT_EQ(notices, 0);
    std::system("ip link del cvltest1");
}

TEST(SystemMonitors, TheClockMonitorStarts) {
    MainLoop loop;
    EXPECT_TRUE(ClockChangeMonitor::start(loop, [] {}));
}

// The machine sleeps only once the program has said its goodbye: the monitor holds logind's
// delay lock from its start, tells of the sleep on the main loop, lets the lock go when
// allowed, and takes it again on waking for the next sleep. Fails when a notice is lost or
// says the wrong thing, when allowSleep keeps the lock, or when waking takes no new one.
TEST(PowerMonitor, HoldsSleepBackUntilAllowedAndTakesTheLockAgainOnWaking) {
    testing::PrivateSystemBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "no dbus-daemon to run a bus";
    }
    testing::StandInLogind logind(bus.address());
    MainLoop loop;
    std::vector<bool> notices;
    auto power = PowerMonitor::start(loop, [&](bool sleeping) {
        EXPECT_TRUE(loop.isCurrent());
        notices.push_back(sleeping);
    });
    ASSERT_TRUE(power);
    EXPECT_EQ(logind.locks(), std::vector<std::string>{"sleep delay"});
    EXPECT_TRUE(logind.lastLockHeld());

    logind.announceSleep(true);
    ASSERT_TRUE(loop.runUntil([&] { return !notices.empty(); }, Duration(10)));
    EXPECT_EQ(notices, std::vector<bool>{true});
    EXPECT_TRUE(logind.lastLockHeld());
    power->allowSleep();
    EXPECT_TRUE(logind.lastLockReleased());

    logind.announceSleep(false);
    ASSERT_TRUE(loop.runUntil([&] { return notices.size() == 2; }, Duration(10)));
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    EXPECT_EQ(logind.locks(), (std::vector<std::string>{"sleep delay", "sleep delay"}));
    EXPECT_TRUE(logind.lastLockHeld());
    power.reset();
    EXPECT_TRUE(logind.lastLockReleased());
}

}  // namespace
}  // namespace corvaline
