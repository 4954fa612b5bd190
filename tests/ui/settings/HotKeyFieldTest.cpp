/*
 * Exercises HotKeyField, the control that records a global shortcut. It covers the static
 * acceptance rule in validate, the Linux-style names that getRepresentation gives a flag and
 * key-code pair, and the keyboard and mouse flow that starts, finishes or cancels a recording. It
 * also covers the warning raised when a combination clashes with a menu shortcut or with one
 * another client holds. Each test gets a fresh fixture, so the field starts on the registered
 * default. A recorded pair goes straight into UserDefaults under kHotKey as a two-element array,
 * which TearDown removes again. Platform hooks are swapped in through setPlatform so the outside
 * world answers predictably.
 */
#include "ui/settings/HotKeyField.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/defaults/RegisteredDefaults.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "desktop/shortcut/VirtualKeys.h"
#include "platform/defaults/UserDefaults.h"

namespace corvaline::ui {
namespace {

// A field in a shown window with a menu bar, on the registered defaults; its warning laid
// out below it, as the settings window does.
class HotKeyFieldTest : public ::testing::Test {
  protected:
    // Defaults are registered before the field is built, so the field shows the registered default
    // combination from the start. The warning view sits in the layout right below the field, so a
    // warning takes room in the window instead of floating. other_ is a second focus target for
    // the tests that leave the field.
    void SetUp() override {
        registerApplicationDefaults(UserDefaults::standard(), {});
        auto* layout = new QVBoxLayout(&window_);
        field_ = new HotKeyField(&window_);
        other_ = new QLineEdit(&window_);
        layout->addWidget(field_);
        layout->addWidget(field_->warningView());
        layout->addWidget(other_);
        // The menu bar starts empty and only MenuShortcutsConflictSubmenusIncluded fills it;
        // setMenus gives the field the menus whose shortcuts a recording is checked against.
        menus_ = new QMenuBar(&window_);
        field_->setMenus(menus_);
        window_.show();
        // hasFocus only reports true for a widget in the active window, so without this the focus
        // checks would fail.
        QApplication::setActiveWindow(&window_);
    }

    // Only the value the test wrote is removed, so the next test reads the registered default
    // again.
    void TearDown() override { UserDefaults::standard().removeObject(defaults::kHotKey); }

    // An absent value becomes JSON null, which compares unequal to any expected two-element array.
    nlohmann::json stored() const {
        return UserDefaults::standard().arrayForKey(defaults::kHotKey).value_or(nullptr);
    }

    // Starts a recording from the keyboard, then presses the combination.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Space is sent only when no recording runs. After a refused combination the recording is
        // still open, and the next combination goes straight in.
        field_->setFocus();
        if (!field_->isRecording()) {
            QTest::keyClick(field_, Qt::Key_Space);
        }
        // ASSERT_TRUE in this helper returns from press only; the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(field_->isRecording());
        QTest::keyClick(field_, key, modifiers);
    }

    QWidget window_;
    HotKeyField* field_ = nullptr;
    QLineEdit* other_ = nullptr;
    QMenuBar* menus_ = nullptr;
};

// validate is static and needs no field. The table shows function keys accepted alone, letters and
// Escape refused without Control or Command, Shift never enough by itself, and Option accepted
// here only with Space or Escape.
TEST_F(HotKeyFieldTest, AcceptableCombinations) {
    const struct {
        std::uint32_t flags;
        std::uint16_t code;
        bool accepted;
    } cases[] = {
        {0, 96, true},                    // F5 alone
        {desktop::kShiftFlag, 90, true},  // F20 with anything
        {0, 1, false},                    // a plain letter
        {desktop::kShiftFlag, 1, false},  // Shift alone is not enough
        {0, 53, false},                   // Escape alone
        {desktop::kControlFlag, 1, true},
        {desktop::kCommandFlag | desktop::kShiftFlag, 0, true},
        {desktop::kOptionFlag, 49, true},  // Option with Space
        {desktop::kOptionFlag, 53, true},  // Option with Escape
        {desktop::kOptionFlag, 1, false},
        {desktop::kOptionFlag | desktop::kShiftFlag, 1, false},
    };
    for (const auto& c : cases) {
        // Flags print in hex and the code in decimal, so a failing row can be found in the table.
        EXPECT_EQ(HotKeyField::validate(c.flags, c.code), c.accepted)
            << std::hex << c.flags << " " << std::dec << c.code;
    }
}

// Modifiers always come out in the order Super, Ctrl, Alt, Shift, joined to the key name with '+'.
// A code that names no key gives an empty string rather than a dangling 'Ctrl+'.
TEST_F(HotKeyFieldTest, ShowsTheKeyNamesOfLinuxDesktops) {
    EXPECT_EQ(field_->text(), QStringLiteral("Super+Shift+S"));  // the default [0x120000, 1]
    EXPECT_EQ(HotKeyField::modifiers(desktop::kModifierFlags),
              QStringLiteral("Super+Ctrl+Alt+Shift"));
    const struct {
        std::uint32_t flags;
        std::uint16_t code;
        QString text;
    } cases[] = {
        {desktop::kControlFlag | desktop::kShiftFlag, 1, QStringLiteral("Ctrl+Shift+S")},
        {desktop::kCommandFlag | desktop::kOptionFlag, 40, QStringLiteral("Super+Alt+K")},
        {desktop::kOptionFlag, 49, QStringLiteral("Alt+Space")},
        {0, 96, QStringLiteral("F5")},
        {desktop::kControlFlag, 90, QStringLiteral("Ctrl+F20")},
        {desktop::kControlFlag, 123, QStringLiteral("Ctrl+Left")},
        {desktop::kControlFlag | desktop::kShiftFlag, 116, QStringLiteral("Ctrl+Shift+PgUp")},
        {desktop::kControlFlag, 36, QStringLiteral("Ctrl+Return")},
        {desktop::kControlFlag, 48, QStringLiteral("Ctrl+Tab")},
        {desktop::kOptionFlag, 53, QStringLiteral("Alt+Esc")},
        {desktop::kControlFlag, 117, QStringLiteral("Ctrl+Del")},
        {desktop::kControlFlag, 78, QStringLiteral("Ctrl+Num -")},  // keypad minus
        {desktop::kControlFlag, 83, QStringLiteral("Ctrl+Num 1")},
        {desktop::kCommandFlag, 44, QStringLiteral("Super+/")},
        {desktop::kControlFlag, 50, QStringLiteral("Ctrl+`")},
        {desktop::kControlFlag, 10, QString()},  // no key has code 10 on the ANSI layout
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field_->getRepresentation(c.flags, c.code), c.text) << c.code;
    }
    // Every key is named in plain letters: no arrows, no return or escape signs.
    for (const desktop::VirtualKey& key : desktop::virtualKeys()) {
        // Every code that virtualKeys lists must have a name even with all modifiers held.
        const QString text = field_->getRepresentation(desktop::kModifierFlags, key.code);
        EXPECT_FALSE(text.isEmpty()) << key.code;
        for (const QChar c : text) {
            // Characters below 0x80 are ASCII, so a symbol glyph fails here and the offending key
            // code is printed.
            EXPECT_LT(c.unicode(), 0x80) << key.code << " " << text.toStdString();
        }
    }
}

// First, refused presses (a plain letter, Shift with a letter, a plain Tab) leave the recording
// open and change neither the text nor the store. Tab does not move the focus away, since leaving
// the field would end the recording. Then each accepted press ends the recording, writes the pair
// at once without any apply step, updates the text and clears any warning.
TEST_F(HotKeyFieldTest, RecordsTheNextAcceptableCombinationAndWritesItAtOnce) {
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_A, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_A, Qt::KeyboardModifiers(Qt::ShiftModifier)},
          std::pair{Qt::Key_Tab, Qt::KeyboardModifiers()}}) {
        press(key, modifiers);
        EXPECT_TRUE(field_->isRecording());
        EXPECT_EQ(field_->text(), QStringLiteral("Super+Shift+S"));  // nothing typed in
        EXPECT_EQ(stored(), nlohmann::json({0x120000, 1}));
    }
    // Qt's MetaModifier is what the field names Super, as the Ctrl and Meta row shows.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        nlohmann::json value;
        QString text;
    } cases[] = {
        {Qt::Key_F5, {}, {0, 96}, QStringLiteral("F5")},
        {Qt::Key_Space, Qt::AltModifier, {0x80000, 49}, QStringLiteral("Alt+Space")},
        {Qt::Key_K,
         Qt::ControlModifier | Qt::MetaModifier,
         {0x140000, 40},
         QStringLiteral("Super+Ctrl+K")},
        {Qt::Key_S,
         Qt::ControlModifier | Qt::ShiftModifier,
         {0x60000, 1},
         QStringLiteral("Ctrl+Shift+S")},
    };
    for (const auto& c : cases) {
        press(c.key, c.modifiers);
        EXPECT_FALSE(field_->isRecording());  // the recording ends with the combination
        EXPECT_TRUE(field_->hasFocus());      // and the keyboard stays where it was
        EXPECT_EQ(stored(), c.value);
        EXPECT_EQ(field_->text(), c.text);
        EXPECT_EQ(field_->warning(), nullptr);
    }
}

// Focus arriving by keyboard must not start a recording; only Return, Enter or Space do, and a
// recording shows its whole text selected. Escape cancels without writing anything and keeps the
// focus in the field.
TEST_F(HotKeyFieldTest, TabReachesTheFieldReturnOrSpaceStartsAndEscapeCancels) {
    other_->setFocus();
    // Backtab from other_ lands on the field because the field was created first, and Qt's default
    // tab order follows creation order.
    QTest::keyClick(other_, Qt::Key_Backtab);
    ASSERT_TRUE(field_->hasFocus());
    EXPECT_FALSE(field_->isRecording());      // the focus alone records nothing
    EXPECT_FALSE(field_->hasSelectedText());  // only a recording shows the text selected

    for (const Qt::Key start : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(field_, start);
        EXPECT_TRUE(field_->isRecording()) << start;
        EXPECT_EQ(field_->selectedText(), field_->text());
        QTest::keyClick(field_, Qt::Key_Escape);
        EXPECT_FALSE(field_->isRecording());
        EXPECT_FALSE(field_->hasSelectedText());
        EXPECT_TRUE(field_->hasFocus());
        EXPECT_EQ(stored(), nlohmann::json({0x120000, 1}));
        EXPECT_EQ(field_->text(), QStringLiteral("Super+Shift+S"));
    }
    // Alt+Escape is a shortcut, not a cancel.
    QTest::keyClick(field_, Qt::Key_Space);
    // validate accepts Option with Escape, so this press ends the recording and is stored like any
    // other combination.
    QTest::keyClick(field_, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_EQ(stored(), nlohmann::json({0x80000, 53}));
    // A click starts a recording too; leaving the field ends it.
    QTest::mouseClick(field_, Qt::LeftButton);
    EXPECT_TRUE(field_->isRecording());
    other_->setFocus();
    EXPECT_FALSE(field_->isRecording());
}

// validateInMenu returns true on a conflict, not on acceptance, and it looks inside submenus: the
// Help shortcut is two levels down. Ctrl+? matches Control+Shift with code 44, because '?' is
// typed as Shift with '/', and code 44 is named '/' in the naming test.
TEST_F(HotKeyFieldTest, MenuShortcutsConflictSubmenusIncluded) {
    auto* file = menus_->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Find"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    auto* deeper = file->addMenu(QStringLiteral("More"));
    deeper->addAction(QStringLiteral("Help"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    // Only the top-level actions are passed, so reaching Help depends on validateInMenu descending
    // into each action's menu.
    const auto actions = menus_->actions();
    const struct {
        std::uint32_t flags;
        std::uint16_t code;
        bool conflict;
    } cases[] = {
        {desktop::kControlFlag, 40, true},                         // Control+K
        {desktop::kControlFlag | desktop::kShiftFlag, 40, false},  // not with Shift
        {desktop::kControlFlag | desktop::kShiftFlag, 44,
         true},  // "?" in a submenu is Shift with "/"
        {desktop::kControlFlag, 44, false},
        {desktop::kOptionFlag | desktop::kControlFlag, 40, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotKeyField::validateInMenu(actions, c.flags, c.code), c.conflict) << c.code;
    }

    // A conflict does not block the recording: the pair is stored and a warning appears. The
    // warning's label is found by its object name, warningText.
    press(Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(), nlohmann::json({0x60000, 44}));  // recorded all the same
    ASSERT_NE(field_->warning(), nullptr);
    EXPECT_EQ(field_->warning()->window(), &window_);  // inside the window, no window of its own
    EXPECT_EQ(field_->warning()->findChild<QLabel*>(QStringLiteral("warningText"))->text(),
              QStringLiteral("Shortcut used by another action"));
    press(Qt::Key_F6);
    EXPECT_EQ(field_->warning(), nullptr);  // the next recording takes it away
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_NE(field_->warning(), nullptr);
    other_->setFocus();
    EXPECT_EQ(field_->warning(), nullptr);  // and so does leaving the field
}

// isTaken answers whether another client holds a combination. The lambda logs every query and
// reports code 97 as taken. F7 passes. Control with F6 arrives as code 97 and warns, with exactly
// the pressed flags passed to isTaken, yet the pair is still stored.
TEST_F(HotKeyFieldTest, ACombinationHeldByAnotherClientWarns) {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> asked;
    HotKeyField::Platform platform;
    platform.isTaken = [&](std::uint32_t flags, std::uint16_t code) {
        asked.emplace_back(flags, code);
        return code == 97;
    };
    field_->setPlatform(platform);
    press(Qt::Key_F7);
    EXPECT_EQ(field_->warning(), nullptr);
    press(Qt::Key_F6, Qt::ControlModifier);
    EXPECT_NE(field_->warning(), nullptr);
    EXPECT_EQ(asked.back(), (std::pair<std::uint32_t, std::uint16_t>{desktop::kControlFlag, 97}));
    EXPECT_EQ(stored(), nlohmann::json({0x40000, 97}));
}

// keyName supplies per-layout names and returns nullopt for codes it does not know. Code 1 gets a
// lowercase letter that the field shows uppercase. setPlatform re-renders the current text at
// once.
TEST_F(HotKeyFieldTest, LayoutNamesTheMainBlockAndDisablingStopsTheRecording) {
    HotKeyField::Platform platform;
    platform.keyName = [](std::uint16_t code) -> std::optional<QString> {
        return code == 1 ? std::optional<QString>(QStringLiteral("\u044B")) : std::nullopt;
    };
    field_->setPlatform(platform);
    EXPECT_EQ(field_->text(), QStringLiteral("Super+Shift+\u042B"));
    // A main-block code the layout cannot name gives an empty representation, with no fallback
    // name.
    EXPECT_EQ(field_->getRepresentation(desktop::kControlFlag, 0),
              QString());  // the layout has no name
    // F5 keeps its fixed name even though keyName returns nullopt for it.
    EXPECT_EQ(field_->getRepresentation(desktop::kControlFlag, 96), QStringLiteral("Ctrl+F5"));
    field_->setFocus();
    QTest::keyClick(field_, Qt::Key_Return);
    EXPECT_TRUE(field_->isRecording());
    // Disabling the field ends a running recording.
    field_->setEnabled(false);
    EXPECT_FALSE(field_->isRecording());
}

}  // namespace
}  // namespace corvaline::ui
