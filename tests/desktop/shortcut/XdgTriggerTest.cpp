#include "desktop/shortcut/XdgTrigger.h"

#include <gtest/gtest.h>

#include "desktop/shortcut/VirtualKeys.h"

namespace corvaline::desktop {
namespace {

TEST(XdgTriggerTest, StoredCombinationsBecomeTheDesktopsShortcutText) {
    struct Case {
        std::uint32_t flags;
        std::uint16_t code;
        const char* trigger;
    };
    const Case cases[] = {
        {0x120000, 1, "LOGO+SHIFT+s"},  // the registered default
        {0x1E0000, 0, "LOGO+CTRL+ALT+SHIFT+a"},
        {0x80000, 49, "ALT+space"},
        {0x40000, 29, "CTRL+0"},
        {0x40000, 44, "CTRL+slash"},
        {0x40000, 50, "CTRL+grave"},
        {0, 122, "F1"},
        {0, 90, "F20"},
        {0x40000, 87, "CTRL+KP_5"},
        {0x40000, 76, "CTRL+KP_Enter"},
        {0x40000, 116, "CTRL+Prior"},
        {0x40000, 117, "CTRL+Delete"},
        {0x10000 | 0x40000, 1, "CTRL+s"},  // Caps Lock and other bits are no modifiers
    };
    for (const auto& [flags, code, trigger] : cases) {
        EXPECT_EQ(xdgTrigger(flags, code), trigger) << code;
    }
    EXPECT_EQ(xdgTrigger(0x40000, 10), std::nullopt);  // no key has that code
    for (const auto& key : virtualKeys()) {            // every key a shortcut can use has a name
        EXPECT_NE(xdgTrigger(0x40000, key.code), std::nullopt) << key.code;
    }
}

}  // namespace
}  // namespace corvaline::desktop
