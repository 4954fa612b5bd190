// Where Qt draws on an X server, the desktop's mechanisms are the X server's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop/Desktop.h"
#include "desktop/attention/WindowAttention.h"
#include "desktop/shortcut/HotKeyGrab.h"
#include "desktop/shortcut/VirtualKeys.h"
#include "desktop/tray/TrayAvailability.h"

namespace corvaline::desktop {
namespace {

TEST(DesktopChoiceTest, OnAnXServerTheShortcutIsGrabbedAndKeysNamedByTheLayout) {
    Desktop& desktop = Desktop::session();
    EXPECT_TRUE(desktop.placesWindows());
    EXPECT_TRUE(desktop.attention().showsMinimised());
    EXPECT_FALSE(desktop.attention().appearingTakesKeys());
    EXPECT_FALSE(desktop.openTray()->isAvailable());  // no panel on this server

    const auto shortcut = desktop.openShortcut();
    ASSERT_TRUE(shortcut->readsKeyboard());
    EXPECT_EQ(shortcut->keyName(*virtualKeyForKeysym('k')), QStringLiteral("k"));
    EXPECT_TRUE(shortcut->grab(kControlFlag | kOptionFlag, *virtualKeyForKeysym('k')));
    EXPECT_EQ(shortcut->hold().state, HotKeyHold::State::Held);
    shortcut->ungrab();
}

// An X client of XWayland: an X grab would hold only while one of its windows has the focus.
TEST(DesktopChoiceTest, UnderXWaylandTheShortcutIsTheWaylandSessions) {
    setenv("WAYLAND_DISPLAY", "wayland-of-this-test", 1);
    const auto shortcut = Desktop::session().openShortcut();
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(shortcut->readsKeyboard());
    shortcut->grab(kControlFlag | kOptionFlag, *virtualKeyForKeysym('k'));
    EXPECT_NE(shortcut->hold().state, HotKeyHold::State::Held);
    shortcut->ungrab();
}

}  // namespace
}  // namespace corvaline::desktop
