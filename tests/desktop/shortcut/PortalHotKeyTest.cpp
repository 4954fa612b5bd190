// The global shortcut through the desktop portal, against a stand-in portal on a private bus
// (the real one needs a desktop's back end and shortcut service), with the real settings window.
#include "desktop/shortcut/PortalHotKey.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <memory>

#include "app/defaults/RegisteredDefaults.h"
#include "app/hotkey/HotKeyHoldNote.h"
#include "app/hotkey/HotKeyWorker.h"
#include "app/runloop/QtExecutor.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "desktop/shortcut/StandInPortal.h"
#include "platform/defaults/UserDefaults.h"
#include "support/qt/PrivateBus.h"
#include "support/qt/WaitFor.h"
#include "ui/settings/HotKeyField.h"
#include "ui/settings/HotKeyNote.h"
#include "ui/settings/SettingsWindow.h"

namespace corvaline::app {
namespace {

using testing::StandInPortal;
using testing::waitFor;
using State = ui::HotKeyNote::State;

// The settings are the shared UserDefaults::standard(), so TearDown removes the two keys the tests
// write. start() can run again once worker_ and grab_ have been reset, as a new launch of the
// application would.
class PortalHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty address means PrivateBus found no dbus-daemon to run.
        if (bus_.address().isEmpty()) {
            GTEST_SKIP() << "no dbus-daemon to run a bus";
        }
        // Registers the application's defaults, so the enable flag and the combination have values
        // before start() reads them.
        registerApplicationDefaults(settings(), {});
    }
    void TearDown() override {
        settings().removeObject(defaults::kEnableHotKey);
        settings().removeObject(defaults::kHotKey);
    }
    static UserDefaults& settings() { return UserDefaults::standard(); }

    // The application's side as it starts: the shortcut, the settings window following it.
    void start() {
        // The grab is built first because the worker is given a reference to it; tests reset
        // worker_ before grab_ for the same reason.
        grab_ =
            std::make_unique<desktop::PortalHotKey>(bus_.connect(QStringLiteral("application")));
        worker_ = std::make_unique<HotKeyWorker>(*main_, *grab_);
        worker_->setEnabledDefaultsKeyPath(defaults::kEnableHotKey);
        worker_->setHotKeyDefaultsKeyPath(defaults::kHotKey);
        // Ties the settings window's note to the worker, so the note's state follows the portal's
        // answers.
        showHotKeyHold(*worker_, *window_.hotKeyNote());
    }
    ui::HotKeyNote& note() { return *window_.hotKeyNote(); }
    // QList::value returns a default shortcut for an empty list, so this gives an empty string
    // instead of failing when nothing was asked.
    static QString preferredTrigger(const desktop::PortalShortcuts& shortcuts) {
        return shortcuts.value(0).properties.value(QStringLiteral("preferred_trigger")).toString();
    }

    testing::PrivateBus bus_;
    std::shared_ptr<QtExecutor> main_ = std::make_shared<QtExecutor>();
    ui::SettingsWindow window_;
    std::unique_ptr<desktop::PortalHotKey> grab_;
    std::unique_ptr<HotKeyWorker> worker_;
};

TEST_F(PortalHotKeyTest, BindsThePreferredTriggerFollowsTheDesktopAndWithdrawsWhenOff) {
    StandInPortal portal(bus_.connect(QStringLiteral("portal")), {});
    QWidget mainWindow;
    start();
    worker_->setAction([&] {
        mainWindow.show();
        mainWindow.raise();
    });
    // Asking at first, because the portal answers over the bus and only later.
    EXPECT_EQ(note().state(), State::Asking);
    ASSERT_TRUE(waitFor([&] { return note().state() == State::Assigned; }));
    // Registered before anything else; one session, one shortcut, the stored combination as
    // the preferred trigger.
    EXPECT_EQ(portal.calls, (QStringList{"Register", "Get", "CreateSession", "BindShortcuts"}));
    EXPECT_EQ(portal.registeredId, QStringLiteral("com.tarvelo.Corvaline"));
    ASSERT_EQ(portal.asked.size(), 1u);
    // asked maps a session to the shortcuts bound in it; with exactly one entry, this is the only
    // session.
    const auto [session, asked] = *portal.asked.begin();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].id, QStringLiteral("show"));
    EXPECT_EQ(preferredTrigger(asked), QStringLiteral("LOGO+SHIFT+s"));
    EXPECT_EQ(asked[0].properties.value("description").toString(),
              QStringLiteral("Bring Corvaline forward"));
    EXPECT_EQ(note().text(), QStringLiteral("Keys the desktop assigned: LOGO+SHIFT+s"));
    EXPECT_TRUE(note().isVisibleTo(&window_));
    EXPECT_TRUE(window_.hotKeyField()->isEnabled());

    // A press from the portal runs the worker's action, which shows mainWindow.
    portal.activate(session, QStringLiteral("show"));
    EXPECT_TRUE(waitFor([&] { return mainWindow.isVisible(); }));
    mainWindow.hide();

    portal.reassign(session, QStringLiteral("show"), QStringLiteral("Ctrl+Alt+M"));
    EXPECT_TRUE(waitFor([&] { return note().text().endsWith(QStringLiteral("Ctrl+Alt+M")); }));
    // An empty trigger while the shortcut is still bound gives NoKeys, not NotHeld.
    portal.reassign(session, QStringLiteral("show"), QString());
    EXPECT_TRUE(waitFor([&] { return note().state() == State::NoKeys; }));

    // Off: the session closes, and the binding with it; on again: bound anew.
    qobject_cast<QCheckBox*>(window_.control(defaults::kEnableHotKey))->click();
    EXPECT_FALSE(settings().boolForKey(defaults::kEnableHotKey));
    EXPECT_TRUE(waitFor([&] { return portal.bound.empty(); }));
    EXPECT_EQ(note().state(), State::Quiet);
    // This press belongs to the closed session; the check at the end shows it had no effect.
    portal.activate(session, QStringLiteral("show"));  // a session of the past
    settings().setBool(defaults::kEnableHotKey, true);
    ASSERT_TRUE(waitFor([&] { return note().state() == State::Assigned; }));
    EXPECT_EQ(portal.bound.size(), 1u);

    // Another recorded combination replaces the binding.
    settings().setObject(defaults::kHotKey, nlohmann::json::array({0x60000, 49}));
    ASSERT_TRUE(waitFor([&] {
        // Still one entry: the new binding replaces the old one rather than adding to it.
        return portal.asked.size() == 1 &&
               preferredTrigger(portal.asked.begin()->second) == QStringLiteral("CTRL+SHIFT+space");
    }));
    EXPECT_TRUE(
        waitFor([&] { return note().text().endsWith(QStringLiteral("CTRL+SHIFT+space")); }));
    // Lets any queued action from the earlier press run before the window is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(mainWindow.isVisible());  // the press of the closed session did nothing
}

TEST_F(PortalHotKeyTest, AShortcutChangedBeforeTheDesktopAnswersLeavesOneBinding) {
    StandInPortal portal(bus_.connect(QStringLiteral("portal")), {});
    // Holds the portal's replies, so the combination changes while the first session is still
    // pending.
    portal.holdAnswers();
    start();
    ASSERT_TRUE(waitFor([&] { return portal.calls.contains(QStringLiteral("CreateSession")); }));
    settings().setObject(defaults::kHotKey, nlohmann::json::array({0x60000, 49}));
    portal.releaseAnswers();  // the first session's answer comes after it was withdrawn
    ASSERT_TRUE(waitFor([&] { return note().state() == State::Assigned; }));
    EXPECT_TRUE(waitFor([&] { return portal.bound.size() == 1; }));
    EXPECT_EQ(preferredTrigger(portal.asked.begin()->second), QStringLiteral("CTRL+SHIFT+space"));
    // The session's name is the same each time: the next is asked for once the last is closed.
    EXPECT_EQ(portal.calls, (QStringList{"Register", "Get", "CreateSession", "Close",
                                         "CreateSession", "BindShortcuts"}));
}

TEST_F(PortalHotKeyTest, ADesktopThatBindsWithTheSessionKeepsThePersonsKeysAcrossStarts) {
    // This portal binds the shortcuts during CreateSession, so no BindShortcuts follows.
    StandInPortal portal(bus_.connect(QStringLiteral("portal")), {.bindsAtCreation = true});
    QWidget mainWindow;
    start();
    worker_->setAction([&] { mainWindow.show(); });
    ASSERT_TRUE(waitFor([&] { return note().state() == State::Assigned; }));
    // Bound with the session: asking again would open the desktop's shortcut settings.
    EXPECT_EQ(portal.calls, (QStringList{"Register", "Get", "CreateSession"}));
    EXPECT_EQ(note().text(), QStringLiteral("Keys the desktop assigned: LOGO+SHIFT+s"));
    const QString session = portal.bound.begin()->first;
    portal.activate(session, QStringLiteral("show"));
    EXPECT_TRUE(waitFor([&] { return mainWindow.isVisible(); }));

    // The person chose other keys in the desktop's settings; the next start finds them.
    portal.reassign(session, QStringLiteral("show"), QStringLiteral("Ctrl+Alt+M"));
    ASSERT_TRUE(waitFor([&] { return note().text().endsWith(QStringLiteral("Ctrl+Alt+M")); }));
    // Worker before grab; dropping the grab closes the session, which empties portal.bound.
    worker_.reset();
    grab_.reset();
    ASSERT_TRUE(waitFor([&] { return portal.bound.empty(); }));
    // Reset by hand, so that the Assigned state awaited next comes from the new start alone.
    note().setState(State::Quiet);
    start();
    ASSERT_TRUE(waitFor([&] { return note().state() == State::Assigned; }));
    EXPECT_EQ(note().text(), QStringLiteral("Keys the desktop assigned: Ctrl+Alt+M"));
    // The new start reuses the session name, which is how it finds the keys the person chose.
    EXPECT_EQ(portal.bound.begin()->first, session);
}

TEST_F(PortalHotKeyTest, AShortcutTheDesktopRefusesOrDropsIsNotHeld) {
    // Both non-zero Response values of the portal's Request interface, which it uses when a
    // request does not succeed.
    for (const uint response : {1u, 2u}) {
        StandInPortal portal(bus_.connect(QStringLiteral("portal")), {.bindResponse = response});
        start();
        EXPECT_TRUE(waitFor([&] { return note().state() == State::NotHeld; })) << response;
        EXPECT_TRUE(note().text().startsWith(QStringLiteral("This shortcut is not active")));
        worker_.reset();
        grab_.reset();
    }
    StandInPortal portal(bus_.connect(QStringLiteral("portal")), {});
    start();
    ASSERT_TRUE(waitFor([&] { return note().state() == State::Assigned; }));
    const QString session = portal.bound.begin()->first;
    // Unlike the empty trigger earlier, the binding itself is gone here, so the state is NotHeld
    // rather than NoKeys.
    portal.bound[session].clear();  // the person removed it in the desktop's settings
    portal.reassign(session, QStringLiteral("show"), QString());
    EXPECT_TRUE(waitFor([&] { return note().state() == State::NotHeld; }));
}

TEST_F(PortalHotKeyTest, WithoutThePortalsShortcutsTheSettingsNameTheCommandToBind) {
    struct Case {
        const char* session;
        std::optional<StandInPortal::Offers> portal;
    };
    // One session with no portal on the bus, and one whose portal offers neither global shortcuts
    // nor the registry.
    const Case cases[] = {
        {"no portal at all", std::nullopt},
        {"a portal of Debian 12",
         StandInPortal::Offers{.globalShortcuts = false, .registry = false}},
    };
    for (const auto& [session, offers] : cases) {
        // Left empty in the first case, so nothing answers on the portal's name.
        std::optional<StandInPortal> portal;
        if (offers) {
            portal.emplace(bus_.connect(QStringLiteral("portal")), *offers);
        }
        start();
        EXPECT_TRUE(waitFor([&] { return note().state() == State::Unavailable; })) << session;
        EXPECT_TRUE(note().text().contains(QStringLiteral("corvaline --show"))) << session;
        EXPECT_FALSE(window_.hotKeyField()->isEnabled()) << session;
        EXPECT_FALSE(window_.control(defaults::kEnableHotKey)->isEnabled()) << session;
        if (portal) {
            // A portal that lacks the feature is never asked for a session.
            EXPECT_FALSE(portal->calls.contains(QStringLiteral("CreateSession"))) << session;
        }
        // Switching it off and on asks nothing of a portal that offers nothing.
        settings().setBool(defaults::kEnableHotKey, false);
        // Toggling the setting must not register anything while the feature is unavailable.
        settings().setBool(defaults::kEnableHotKey, true);
        EXPECT_EQ(note().state(), State::Unavailable) << session;
        EXPECT_FALSE(worker_->registered()) << session;
        worker_.reset();
        grab_.reset();
        // The note is reset and the field is enabled again before the next case builds its own
        // worker.
        note().setState(State::Quiet);
        EXPECT_TRUE(window_.hotKeyField()->isEnabled());
    }
}

}  // namespace
}  // namespace corvaline::app
