/*
 * Checks how the Settings command chooses its starting page from whatever sent it, and that
 * repeated calls reuse a single settings window. It also checks that the shortcut note reports an
 * unavailable session under offscreen Qt, and that the start-at-login box writes and removes the
 * autostart desktop entry. Each test runs on AppTest's freshly launched application:
 * settingsPageFor maps a sender to a page name, and ShowSettings shows the window on that page.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <fstream>
#include <sstream>

#include "app/commands/ShowSettings.h"
#include "app/delegate/StartAtLogin.h"
#include "app/support/AppTest.h"
#include "ui/conversation/Conversation.h"
#include "ui/settings/HotKeyField.h"
#include "ui/settings/HotKeyNote.h"
#include "ui/settings/SettingsWindow.h"

namespace corvaline::testing {
namespace {

using ShowSettingsTest = AppTest;

// The user's own window: windows of earlier tests may still wait for their deletion.
ui::Conversation* openConversation(User& with) {
    // The test asserts that the result is non-null before using it as the sender whose page must
    // be "Messaging".
    with.StartConversation(false);
    return ui::Conversation::from(with.conversationWindow());
}

// Covers each kind of sender. A plain action or null gives "General". A tag of 99, read from a
// QAction's data or from any object's "tag" property, gives "User Info". A conversation window, or
// an action it owns, gives "Messaging".
TEST_F(ShowSettingsTest, ThePageFollowsTheSender) {
    QAction plain(QStringLiteral("Settings"));
    QAction tagged(QStringLiteral("My Information"));
    tagged.setData(99);
    QObject tagProperty;
    tagProperty.setProperty("tag", 99);
    auto* window = openConversation(*user("A100000001"));
    ASSERT_NE(window, nullptr);
    // Owned by the conversation window but not the window itself, so its page can only come from
    // its owner.
    QAction inConversation(window);

    EXPECT_EQ(app::settingsPageFor(&plain), QStringLiteral("General"));
    EXPECT_EQ(app::settingsPageFor(nullptr), QStringLiteral("General"));
    EXPECT_EQ(app::settingsPageFor(&tagged), QStringLiteral("User Info"));
    EXPECT_EQ(app::settingsPageFor(&tagProperty), QStringLiteral("User Info"));
    EXPECT_EQ(app::settingsPageFor(window), QStringLiteral("Messaging"));
    EXPECT_EQ(app::settingsPageFor(&inConversation), QStringLiteral("Messaging"));

    // A second call with a different sender must switch the already shown window to the new page.
    delegate_->ShowSettings(&tagged);
    auto* settings = delegate_->settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->currentTabName(), QStringLiteral("User Info"));
    delegate_->ShowSettings(&plain);
    EXPECT_EQ(delegate_->settings(), settings);  // one window per process
    EXPECT_EQ(settings->currentTabName(), QStringLiteral("General"));
}

TEST_F(ShowSettingsTest, TheConversationMenuOpensTheMessagingPage) {
    auto* window = openConversation(*user("A100000001"));
    ASSERT_NE(window, nullptr);
    QAction* entry = nullptr;
    for (QAction* action : window->conversationMenu()->actions()) {
        // Matched exactly, including the mnemonic ampersand and the ellipsis character.
        if (action->text() == QStringLiteral("S&ettings\u2026")) {
            entry = action;
        }
    }
    ASSERT_NE(entry, nullptr);
    // Ctrl+Comma is the application's Settings command, which answers it here as well.
    EXPECT_TRUE(entry->shortcut().isEmpty());

    // Opening on "General" first means the later "Messaging" can only come from the menu entry
    // switching the page.
    delegate_->ShowSettings(nullptr);  // the window exists and shows another page
    ASSERT_EQ(delegate_->settings()->currentTabName(), QStringLiteral("General"));
    entry->trigger();
    EXPECT_TRUE(delegate_->settings()->isVisible());
    EXPECT_EQ(delegate_->settings()->currentTabName(), QStringLiteral("Messaging"));
}

TEST_F(ShowSettingsTest, TheShortcutNoteSaysWhatTheSessionOffers) {
    // Offscreen there is neither an X connection nor a Wayland desktop to ask.
    delegate_->ShowSettings(nullptr);
    auto* settings = delegate_->settings();
    EXPECT_EQ(settings->hotKeyNote()->state(), ui::HotKeyNote::State::Unavailable);
    EXPECT_TRUE(settings->hotKeyNote()->text().contains(QStringLiteral("corvaline --show")));
    EXPECT_FALSE(settings->hotKeyField()->isEnabled());
}

TEST_F(ShowSettingsTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    delegate_->ShowSettings(nullptr);
    auto* box = delegate_->settings()->startAtLogin();
    // The expectation below pins only the entry's folder name.
    const auto entry = app::autostartEntry();
    EXPECT_EQ(entry.parent_path().filename(), "autostart");
    EXPECT_FALSE(box->isChecked());
    // The first click writes a desktop entry whose text must contain the section header line and a
    // quoted Exec line. The second click deletes the file.
    box->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    EXPECT_NE(text.str().find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.str().find("Exec=\""), std::string::npos);
    EXPECT_TRUE(app::startsAtLogin());
    box->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    app::setStartAtLogin(false);  // removing twice is harmless
    EXPECT_FALSE(app::startsAtLogin());
}

}  // namespace
}  // namespace corvaline::testing
