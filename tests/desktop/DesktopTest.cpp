// The desktop of a session on neither X11 nor Wayland (the tests' offscreen Qt, without a
// session bus): what Qt does by itself, and every mechanism the session lacks says so.
#include "desktop/Desktop.h"

#include <gtest/gtest.h>

#include "desktop/attention/WindowAttention.h"
#include "desktop/session/SessionEnd.h"
#include "desktop/shortcut/HotKeyGrab.h"
#include "desktop/tray/TrayAvailability.h"

namespace corvaline::desktop {
namespace {

// What the windows and the app ask of a session that has no mechanism of its own: a desktop
// that offered another's here (a window placed by the compositor, a shortcut, idle time or a
// tray it cannot have, a session end nobody follows) fails this test.
TEST(DesktopTest, OffscreenTheMechanismsSayWhatTheSessionLacks) {
    Desktop& desktop = Desktop::session();
    EXPECT_EQ(&desktop, &Desktop::session());  // chosen once

    EXPECT_TRUE(desktop.placesWindows());
    EXPECT_TRUE(desktop.attention().showsMinimised());
    EXPECT_FALSE(desktop.attention().appearingTakesKeys());
    EXPECT_EQ(desktop.openIdleTime(), nullptr);
    EXPECT_FALSE(desktop.screenSaverRuns());
    EXPECT_FALSE(desktop.openTray()->isAvailable());

    const auto shortcut = desktop.openShortcut();
    EXPECT_FALSE(shortcut->grab(0x40000, 1));
    EXPECT_EQ(shortcut->hold().state, HotKeyHold::State::Unavailable);
    EXPECT_FALSE(shortcut->readsKeyboard());

    bool ended = false;
    EXPECT_NE(desktop.followSessionEnd([&] { ended = true; }, [] {}), nullptr);
    EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace corvaline::desktop
