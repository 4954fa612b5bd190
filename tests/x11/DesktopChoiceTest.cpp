// Where Qt draws on an X server, the desktop's mechanisms are the X server's own.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvaline::desktop
