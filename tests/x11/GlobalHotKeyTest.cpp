// The global shortcut against a real X server: the grab, a press from outside the program,
// and a combination another client holds.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <array>
#include <memory>
#include <vector>

#include "app/defaults/RegisteredDefaults.h"
#include "app/hotkey/HotKeyHoldNote.h"
#include "app/hotkey/HotKeyWorker.h"
#include "app/runloop/QtExecutor.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "desktop/shortcut/VirtualKeys.h"
#include "desktop/shortcut/X11HotKey.h"
#include "platform/defaults/UserDefaults.h"
#include "support/qt/WaitFor.h"
#include "ui/settings/HotKeyField.h"
#include "ui/settings/HotKeyNote.h"
#include "ui/settings/SettingsWindow.h"

namespace corvaline::app {
namespace {

using testing::waitFor;

// Another X client that holds Control+Alt+K on the root window while it lives.
class OtherClient {
  public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        const auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        root_ = screen.data->root;
        // Key code of "k" as this server maps it, found through the Qt side's own table.
        keycode_ = keycodeOfK();
        auto* error = xcb_request_check(
            connection_,
            xcb_grab_key_checked(connection_, 1, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                 keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        held_ = error == nullptr;
        free(error);
    }
    ~OtherClient() { xcb_disconnect(connection_); }
    bool held() const { return held_; }
    xcb_keycode_t keycodeOfKey() const { return keycode_; }
    // Makes the key of "k" type `keysym` instead, as a layout switch would; every client
    // hears of the change.
    void remapK(xcb_keysym_t keysym) {
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, keycode_, 1), nullptr);
        ASSERT_NE(reply, nullptr);
        const std::vector<xcb_keysym_t> syms(reply->keysyms_per_keycode, keysym);
        xcb_change_keyboard_mapping(connection_, 1, keycode_, reply->keysyms_per_keycode,
                                    syms.data());
        free(reply);
        xcb_flush(connection_);
    }

  private:
    xcb_keycode_t keycodeOfK() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !found; ++i) {
                if (syms[i * reply->keysyms_per_keycode] == 'k') {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
                }
            }
            free(reply);
        }
        return found;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_keycode_t keycode_ = 0;
    bool held_ = false;
};

// Counts the X events of each kind the application receives (before the shortcut's own filter
// takes them, and handled by it by the time a wait sees them).
class XEvents : public QAbstractNativeEventFilter {
  public:
    XEvents() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~XEvents() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    int count(std::uint8_t kind) const { return counts_[kind]; }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t") {
            ++counts_[static_cast<xcb_generic_event_t*>(message)->response_type & 0x7F];
        }
        return false;
    }

  private:
    std::array<int, 128> counts_{};
};

// Waits until the application's X server has handled every request the application sent.
void roundTrip() {
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

class GlobalHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registerApplicationDefaults(UserDefaults::standard(), {});
        ASSERT_TRUE(x11_.available()) << "no X connection";
    }
    void TearDown() override { UserDefaults::standard().removeObject(defaults::kHotKey); }

    std::shared_ptr<QtExecutor> main_ = std::make_shared<QtExecutor>();
    desktop::X11HotKey x11_;
};

TEST_F(GlobalHotKeyTest, PressingTheShortcutAnywhereBringsTheWindowForward) {
    QLabel window(QStringLiteral("main"));
    HotKeyWorker worker(*main_, x11_);
    worker.setEnabledDefaultsKeyPath(defaults::kEnableHotKey);
    worker.setHotKeyDefaultsKeyPath(defaults::kHotKey);
    ASSERT_TRUE(worker.registered());
    worker.setAction([&] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    EXPECT_FALSE(window.isVisible());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("super+shift+s")});
    EXPECT_TRUE(waitFor([&] { return window.isVisible(); }));
    // The key named by the server's layout, and read back from its key code.
    EXPECT_EQ(x11_.keyName(1), QStringLiteral("s"));
    EXPECT_FALSE(x11_.isTaken(0x120000, 1));  // ours, not another client's
}

TEST_F(GlobalHotKeyTest, ACombinationAnotherClientHoldsIsReportedAndNotGrabbed) {
    OtherClient other;
    ASSERT_TRUE(other.held());
    const std::uint32_t controlAlt = desktop::kControlFlag | desktop::kOptionFlag;
    EXPECT_TRUE(x11_.isTaken(controlAlt, 40));
    EXPECT_FALSE(x11_.isTaken(controlAlt, 37));  // Control+Alt+L is free
    HotKeyWorker worker(*main_, x11_);
    worker.setEnabled(true);
    worker.setHotKey(HotKeyWorker::Shortcut{controlAlt, 40});
    EXPECT_FALSE(worker.registered());

    QWidget window;
    auto* field = new ui::HotKeyField(&window);
    field->setPlatform(
        {.keyName = [this](std::uint16_t code) { return x11_.keyName(code); },
         .codeForScanCode = [this](std::uint32_t scan) { return x11_.codeForScanCode(scan); },
         .isTaken = [this](std::uint32_t flags,
                           std::uint16_t code) { return x11_.isTaken(flags, code); }});
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space);  // starts the recording
    ASSERT_TRUE(waitFor([&] { return field->isRecording(); }));
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NE(field->warning(), nullptr);
    EXPECT_EQ(UserDefaults::standard().arrayForKey(defaults::kHotKey),
              nlohmann::json::array({controlAlt, 40}));
}

TEST_F(GlobalHotKeyTest, AShortcutLostAtAKeyboardChangeIsShownAsNotHeldUntilItIsBack) {
    OtherClient other;  // holds Control+Alt on the key of "k"
    ASSERT_TRUE(other.held());
    ui::SettingsWindow settings;
    const auto& note = *settings.hotKeyNote();
    HotKeyWorker worker(*main_, x11_);
    worker.setEnabled(true);
    worker.setHotKey(HotKeyWorker::Shortcut{desktop::kControlFlag | desktop::kOptionFlag, 1});
    ASSERT_TRUE(worker.registered());
    showHotKeyHold(worker, *settings.hotKeyNote());
    EXPECT_EQ(note.state(), ui::HotKeyNote::State::Quiet);

    // "s" on the key the other client holds too: taking the shortcut again there is refused.
    other.remapK('s');
    EXPECT_TRUE(waitFor([&] { return note.state() == ui::HotKeyNote::State::NotHeld; }));
    EXPECT_EQ(worker.hold().state, desktop::HotKeyHold::State::NotHeld);

    other.remapK('k');  // back as it was: the shortcut is held again and works
    EXPECT_TRUE(waitFor([&] { return note.state() == ui::HotKeyNote::State::Quiet; }));
    EXPECT_EQ(worker.hold().state, desktop::HotKeyHold::State::Held);
    int presses = 0;
    worker.setAction([&] { ++presses; });
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
    EXPECT_TRUE(waitFor([&] { return presses == 1; }));
}

TEST_F(GlobalHotKeyTest, AShortcutHeldDownActsOnceThoughTheServerRepeatsIt) {
    HotKeyWorker worker(*main_, x11_);
    worker.setEnabled(true);
    worker.setHotKey(HotKeyWorker::Shortcut{desktop::kControlFlag | desktop::kOptionFlag, 1});
    ASSERT_TRUE(worker.registered());
    int actions = 0;
    worker.setAction([&] { ++actions; });
    XEvents events;
    // Held as by a person, or by a sender the machine's load stalls between press and release.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("keydown"), QStringLiteral("ctrl+alt+s")});
    const bool repeated = waitFor([&] { return events.count(XCB_KEY_PRESS) >= 3; });
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("keyup"), QStringLiteral("ctrl+alt+s")});
    ASSERT_TRUE(repeated) << "the server did not repeat the held key";
    ASSERT_TRUE(waitFor([&] { return events.count(XCB_KEY_RELEASE) >= 1 && actions > 0; }));
    bool settled = false;  // the actions queued before run before this
    main_->post([&] { settled = true; });
    ASSERT_TRUE(waitFor([&] { return settled; }));
    EXPECT_EQ(actions, 1);

    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
    EXPECT_TRUE(waitFor([&] { return actions == 2; }));  // a new press acts again
}

TEST_F(GlobalHotKeyTest, KeysAreNamedByTheLatestOfQuickKeyboardChanges) {
    OtherClient other;
    XEvents events;
    const std::uint32_t keycode = other.keycodeOfKey();
    ASSERT_EQ(x11_.codeForScanCode(keycode), desktop::virtualKeyForKeysym('k'));
    // With no shortcut wanted, the first change's new table is asked for and answered before
    // the second change arrives.
    other.remapK('s');
    ASSERT_TRUE(waitFor([&] { return events.count(XCB_MAPPING_NOTIFY) == 1; }));
    roundTrip();
    other.remapK('q');
    ASSERT_TRUE(waitFor([&] { return events.count(XCB_MAPPING_NOTIFY) == 2; }));
    EXPECT_EQ(x11_.codeForScanCode(keycode), desktop::virtualKeyForKeysym('q'));
    other.remapK('k');
    ASSERT_TRUE(waitFor([&] { return events.count(XCB_MAPPING_NOTIFY) == 3; }));
}

}  // namespace
}  // namespace corvaline::app
