/*
 * Drives the settings window that the SettingsTest fixture builds, using its window_, userList_,
 * presence_, context_ and home_. control() finds the widget for a defaults key. Controls write
 * UserDefaults as soon as they change, and they follow later writes. Pages switch by name or by
 * keyboard, and the window is resized to each page. Tab order must match reading order on every
 * page. The shortcut field and the user info page are wired to the hot key and the local user.
 * tabOrder, readingOrder and names build the comparison the tab-order test uses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "core/model/defaults/DefaultsKeys.h"
#include "ui/settings/HotKeyField.h"
#include "ui/settings/SettingsTest.h"
#include "ui/settings/UserInfoPage.h"

namespace corvaline::testing {
namespace {

using SettingsWindowTest = SettingsTest;

// The hot key field and the start-at-login control are reached through their own accessors rather
// than through control().
TEST_F(SettingsWindowTest, EverySettingAPersonChangesHasAControl) {
    const std::string_view keys[] = {
        defaults::kFontSize,
        defaults::kDisplayRecent,
        defaults::kDisplayTime,
        defaults::kSendMessageKey,
        defaults::kEnableHotKey,
        defaults::kMinimizeMessages,
        defaults::kKeepFocus,
        defaults::kFileTransferPath,
        defaults::kFileTransferAutoAccept,
        defaults::kHideOfflineUsers,
        defaults::kAwayMessage,
        defaults::kBusyMessage,
        defaults::kAutoAwayEnabled,
        defaults::kAutoAwayMinutes,
        defaults::kScreensaverAwayEnabled,
        defaults::kContinuousSpellCheckingEnabled,
        defaults::kSoundsEnabled,
        defaults::kSoundsOnIncoming,
        defaults::kSoundsOnBroadcast,
        defaults::kSoundsAnyTime,
        defaults::kSoundsOnUserOnline,
        defaults::kSoundsOnIncomingFile,
        defaults::kEncoding,
    };
    for (const auto key : keys) {
        EXPECT_NE(window_->control(key), nullptr) << key;
    }
    EXPECT_NE(window_->hotKeyField(), nullptr);
    EXPECT_NE(window_->startAtLogin(), nullptr);
}

// A click writes the flipped value at once. Writing the default directly then moves the box back,
// so each switch both writes and follows its default. Restoring before leaves each default as it
// was found.
TEST_F(SettingsWindowTest, SwitchesWriteTheirDefaultAtOnceAndFollowIt) {
    auto& settings = UserDefaults::standard();
    for (const auto key : {defaults::kHideOfflineUsers, defaults::kKeepFocus,
                           defaults::kSoundsEnabled, defaults::kEnableHotKey}) {
        auto* box = control<QCheckBox>(key);
        ASSERT_NE(box, nullptr) << key;
        const bool before = settings.boolForKey(key);
        EXPECT_EQ(box->isChecked(), before) << key;
        box->click();
        EXPECT_EQ(settings.boolForKey(key), !before) << key;
        settings.setBool(key, before);
        EXPECT_EQ(box->isChecked(), before) << key;
    }
    // Integer defaults behind check boxes are 1 and 0.
    auto* minimise = control<QCheckBox>(defaults::kMinimizeMessages);
    // The first click must yield 1, so this relies on the registered value being 0.
    minimise->click();
    EXPECT_EQ(settings.integerForKey(defaults::kMinimizeMessages), 1);
    minimise->click();
    EXPECT_EQ(settings.integerForKey(defaults::kMinimizeMessages), 0);
}

// The spin box starts at the registered 18, and setValue writes through right away.
TEST_F(SettingsWindowTest, NumbersAndChoicesWriteTheirDefaults) {
    auto& settings = UserDefaults::standard();
    auto* fontSize = control<QSpinBox>(defaults::kFontSize);
    EXPECT_EQ(fontSize->value(), 18);
    fontSize->setValue(12);
    EXPECT_EQ(settings.integerForKey(defaults::kFontSize), 12);

    auto* sendKey = control<QComboBox>(defaults::kSendMessageKey);
    EXPECT_EQ(sendKey->currentData().toLongLong(), 1);
    sendKey->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so the
    // test emits it. The item at index 1 writes 0, while the starting item carries 1.
    emit sendKey->activated(1);
    EXPECT_EQ(settings.integerForKey(defaults::kSendMessageKey), 0);

    // The combo box already exists when the default is written, so reading 11 back shows it
    // follows later changes.
    settings.setInteger(defaults::kEncoding, 11);
    auto* encoding = control<QComboBox>(defaults::kEncoding);
    EXPECT_EQ(encoding->currentData().toLongLong(), 11);
}

// A feature the desktop cannot give: its switches give way to a note that says so, the other
// away switch stays (its notices still count), and both come back when the feature does.
TEST_F(SettingsWindowTest, AFeatureTheDesktopLacksGivesWayToANote) {
    const struct {
        const char* note;
        // setAvailable points at the member that toggles one feature, so both features run through
        // the same steps.
        void (ui::SettingsWindow::*setAvailable)(bool);
        std::vector<std::string_view> switches;
        std::string_view stays;
        const char* text;
    } cases[] = {
        {"idleTimeUnavailable",
         &ui::SettingsWindow::setIdleTimeAvailable,
         {defaults::kAutoAwayEnabled, defaults::kAutoAwayMinutes},
         defaults::kScreensaverAwayEnabled,
         "Setting the status to Away after idle time is not available on this desktop."},
        {"screenSaverUnavailable",
         &ui::SettingsWindow::setScreenSaverAvailable,
         {defaults::kScreensaverAwayEnabled},
         defaults::kAutoAwayEnabled,
         "Setting the status to Away while the screen saver runs is not available on this "
         "desktop."},
    };
    // shown needs every control visible and hidden needs none; the two are not each other's
    // negation, so a partly shown set fails both.
    const auto shown = [&](const auto& keys) {
        return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) {
            return window_->control(key)->isVisible();
        });
    };
    const auto hidden = [&](const auto& keys) {
        return std::none_of(keys.begin(), keys.end(), [&](std::string_view key) {
            return window_->control(key)->isVisible();
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // The note is found by the object name in the case's first field, and SCOPED_TRACE names
        // the case in any failure.
        auto* note = window_->findChild<QLabel*>(QString::fromLatin1(c.note));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(shown(c.switches));
        EXPECT_FALSE(note->isVisible());

        (window_.get()->*c.setAvailable)(false);
        EXPECT_TRUE(hidden(c.switches));
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), QString::fromUtf8(c.text));
        // The other away switch stays visible while this feature is off.
        EXPECT_TRUE(window_->control(c.stays)->isVisible());

        (window_.get()->*c.setAvailable)(true);
        EXPECT_TRUE(shown(c.switches));
        EXPECT_FALSE(note->isVisible());
    }
}

// The page is chosen first so the text edit belongs to the visible page. Return must add a newline
// rather than send or press a default button, and the default ends up holding the text exactly as
// typed.
TEST_F(SettingsWindowTest, ReturnInTheAwayTextStartsANewLine) {
    auto* away = control<QPlainTextEdit>(defaults::kAwayMessage);
    window_->setTabName(ui::SettingsWindow::kMessaging);
    away->setPlainText(QStringLiteral("Out"));
    away->moveCursor(QTextCursor::End);
    QTest::keyClick(away, Qt::Key_Return);
    QTest::keyClicks(away, QStringLiteral("Back at 3"));
    EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kAwayMessage), "Out\nBack at 3");
}

TEST_F(SettingsWindowTest, PageChoiceFitsTheWindowToThePage) {
    EXPECT_EQ(window_->currentTabName(), ui::SettingsWindow::kGeneral);
    std::map<QString, int> heights;
    for (const QString& name : window_->tabNames()) {
        window_->setTabName(name);
        EXPECT_EQ(window_->currentTabName(), name);
        heights[name] = window_->height();
        // Each page change fits the window to its size hint, so pages of different content get
        // different heights.
        EXPECT_EQ(window_->height(), window_->sizeHint().height()) << name.toStdString();
    }
    EXPECT_NE(heights[QStringLiteral("Sounds")], heights[ui::SettingsWindow::kMessaging]);
    window_->setTabName(QStringLiteral("Sounds"));
    EXPECT_EQ(window_->height(), heights[QStringLiteral("Sounds")]);
    // An unknown name is ignored and the current page stays.
    window_->setTabName(QStringLiteral("No such page"));
    EXPECT_EQ(window_->currentTabName(), QStringLiteral("Sounds"));
}

// The controls of `page` that Tab reaches, in the order it reaches them.
std::vector<QWidget*> tabOrder(QWidget& page) {
    std::vector<QWidget*> order;
    // Qt's focus chain is circular, so walking from the page until it comes back visits every
    // widget once. Kept are widgets inside the page that are visible, take Tab focus and have no
    // focus proxy, so a composite control counts once, through the widget that really takes focus.
    for (QWidget* next = page.nextInFocusChain(); next != &page; next = next->nextInFocusChain()) {
        if (page.isAncestorOf(next) && next->isVisible() && (next->focusPolicy() & Qt::TabFocus) &&
            !next->focusProxy()) {
            order.push_back(next);
        }
    }
    return order;
}

// The same controls as the eye reads them: rows from the top, each row from the left.
std::vector<QWidget*> readingOrder(QWidget& page, std::vector<QWidget*> controls) {
    const auto place = [&page](const QWidget* control) {
        // Rectangles in page coordinates let controls from nested layouts be compared on one grid.
        return QRect(control->mapTo(&page, QPoint(0, 0)), control->size());
    };
    std::stable_sort(controls.begin(), controls.end(), [&](const QWidget* a, const QWidget* b) {
        const QRect first = place(a);
        const QRect second = place(b);
        // Two controls share a row when their centres differ vertically by less than half the
        // smaller height. For example, heights 20 and 30 with centres at y 40 and 48 give 8 < 10,
        // so one row, ordered by x. Otherwise the higher one comes first, and stable_sort keeps
        // the incoming order for controls it does not separate.
        const bool oneRow = std::abs(first.center().y() - second.center().y()) <
                            std::min(first.height(), second.height()) / 2;
        return oneRow ? first.x() < second.x() : first.center().y() < second.center().y();
    });
    return controls;
}

std::vector<std::string> names(const std::vector<QWidget*>& controls) {
    std::vector<std::string> named;
    for (const QWidget* control : controls) {
        const QString name = control->objectName();
        // Unnamed widgets fall back to their class name, so failure output still shows which kind
        // of control is out of place.
        named.push_back(name.isEmpty() ? control->metaObject()->className() : name.toStdString());
    }
    return named;
}

TEST_F(SettingsWindowTest, TabFollowsTheReadingOrderOnEveryPage) {
    for (const QString& name : window_->tabNames()) {
        // Alt shows the user id too, so that it is in the order as well.
        QTest::mouseClick(window_->tabButton(name), Qt::LeftButton, Qt::AltModifier);
        // Processing events lets the newly shown page lay out before its positions are read.
        QApplication::processEvents();
        // Each page widget's object name is its tab name.
        auto* page = window_->findChild<QWidget*>(name);
        ASSERT_NE(page, nullptr) << name.toStdString();
        const auto order = tabOrder(*page);
        EXPECT_GE(order.size(), 1u) << name.toStdString();
        EXPECT_EQ(names(order), names(readingOrder(*page, order))) << name.toStdString();
    }
}

TEST_F(SettingsWindowTest, UserIdShowsOnlyWhenAltIsHeldAsTheUserInfoPageIsChosen) {
    auto* userId = window_->userInfo()->userId();
    QTest::mouseClick(window_->tabButton(ui::SettingsWindow::kUserInfo), Qt::LeftButton);
    EXPECT_EQ(window_->currentTabName(), ui::SettingsWindow::kUserInfo);
    EXPECT_FALSE(userId->isVisible());
    QTest::mouseClick(window_->tabButton(ui::SettingsWindow::kUserInfo), Qt::LeftButton,
                      Qt::AltModifier);
    EXPECT_TRUE(userId->isVisible());
    EXPECT_EQ(userId->text().toStdString(), userList_->me()->userId());
    // After Alt was held while choosing General, a plain click back on User Info hides the id
    // again; the Alt state is not carried over.
    QTest::mouseClick(window_->tabButton(ui::SettingsWindow::kGeneral), Qt::LeftButton,
                      Qt::AltModifier);
    QTest::mouseClick(window_->tabButton(ui::SettingsWindow::kUserInfo), Qt::LeftButton);
    EXPECT_FALSE(userId->isVisible());
}

TEST_F(SettingsWindowTest, EveryPageIsReachableFromTheKeyboard) {
    QApplication::setActiveWindow(window_.get());
    const QStringList pages = window_->tabNames();
    const auto count = static_cast<int>(pages.size());
    // Tab goes from page button to page button, in their order.
    window_->tabButton(pages.front())->setFocus();
    for (int i = 1; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), window_->tabButton(pages[i])) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(window_->currentTabName(), pages.back());

    // Forward and back, round the ends, from a field that takes text as well.
    const struct {
        QKeyCombination keys;
        int step;
    } steps[] = {
        {Qt::CTRL | Qt::Key_Tab, 1},
        {Qt::CTRL | Qt::Key_PageDown, 1},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
        {Qt::CTRL | Qt::Key_PageUp, -1},
    };
    for (const auto& step : steps) {
        window_->setTabName(ui::SettingsWindow::kMessaging);
        control<QPlainTextEdit>(defaults::kAwayMessage)->setFocus();
        int at = static_cast<int>(pages.indexOf(ui::SettingsWindow::kMessaging));
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), step.keys.key(),
                            step.keys.keyboardModifiers());
            // Adding count before % keeps the index non-negative, since % of a negative int is
            // negative in C++. For example, with count 6 and at 0, a step of -1 gives (0 - 1 + 6)
            // % 6 = 5.
            at = (at + step.step + count) % count;
            EXPECT_EQ(window_->currentTabName(), pages[at]) << step.keys.toCombined();
            // Each step also moves the focus to the new page's button.
            EXPECT_EQ(QApplication::focusWidget(), window_->tabButton(pages[at]));
        }
    }

    // Alt and the underlined letter; only Alt+Shift+U also shows the user id.
    const struct {
        Qt::Key letter;
        QString page;
    } letters[] = {
        {Qt::Key_S, QStringLiteral("Sounds")},       {Qt::Key_F, QStringLiteral("Files")},
        {Qt::Key_N, QStringLiteral("Network")},      {Qt::Key_U, ui::SettingsWindow::kUserInfo},
        {Qt::Key_M, ui::SettingsWindow::kMessaging}, {Qt::Key_G, ui::SettingsWindow::kGeneral},
    };
    for (const auto& letter : letters) {
        QTest::keyClick(QApplication::focusWidget(), letter.letter, Qt::AltModifier);
        // qWaitFor lets the switch land after queued events rather than at once. The user id stays
        // hidden for every plain Alt letter, Alt+U included.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window_->currentTabName() == letter.page; }))
            << letter.page.toStdString();
        EXPECT_FALSE(window_->userInfo()->userId()->isVisible());
    }
    auto* userId = window_->userInfo()->userId();
    window_->setTabName(ui::SettingsWindow::kUserInfo);
    EXPECT_FALSE(userId->isVisible());
    // With User Info already current, Alt+Shift+U shows the id and keeps the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(userId->isVisible());
    EXPECT_EQ(window_->currentTabName(), ui::SettingsWindow::kUserInfo);
}

// The any-time switch is enabled only when incoming or broadcast sounds are on.
// playSoundsOnAnyMessages is their OR and follows direct writes to the defaults.
TEST_F(SettingsWindowTest, SoundsEvenInFrontApplyOnlyWithASoundOnMessages) {
    auto& settings = UserDefaults::standard();
    const struct {
        bool incoming;
        bool broadcast;
        bool anyMessages;
    } cases[] = {
        {false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        settings.setBool(defaults::kSoundsOnIncoming, c.incoming);
        settings.setBool(defaults::kSoundsOnBroadcast, c.broadcast);
        EXPECT_EQ(window_->playSoundsOnAnyMessages(), c.anyMessages);
        EXPECT_EQ(window_->soundsAnyTime()->isEnabled(), c.anyMessages);
    }
}

TEST_F(SettingsWindowTest, ChosenFolderBecomesTheDownloadFolder) {
    window_->setTabName(QStringLiteral("Files"));
    EXPECT_EQ(window_->fileTransferPath()->text(), QStringLiteral("~/Downloads/Corvaline"));
    // The chooser is returned so the test can answer it. Emitting fileSelected stands in for a
    // person's choice, and reject closes the dialog afterwards.
    QFileDialog* chooser = window_->BrowseFileTransferPath();
    ASSERT_NE(chooser, nullptr);
    // The starting text is the registered default path, and the dialog picks folders only.
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    const QString folder = QString::fromStdString(home_.path().string()) + QStringLiteral("/in");
    emit chooser->fileSelected(folder);
    EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kFileTransferPath),
              folder.toStdString());
    EXPECT_EQ(window_->fileTransferPath()->text(), folder);
    chooser->reject();
}

TEST_F(SettingsWindowTest, AnEmptiedNameStaysAsItWasAndThePageSaysWhy) {
    window_->setTabName(ui::SettingsWindow::kUserInfo);
    // The window is made active so that setFocus and clearFocus really move the focus.
    QApplication::setActiveWindow(window_.get());
    auto* page = window_->userInfo();
    const std::string oldName = userList_->me()->name();
    EXPECT_FALSE(page->nameNote()->isVisible());
    page->fullName()->setFocus();
    page->fullName()->selectAll();
    QTest::keyClick(page->fullName(), Qt::Key_Delete);
    // The note appears as soon as the field is empty, before the field is left.
    EXPECT_TRUE(page->nameNote()->isVisible());
    page->fullName()->clearFocus();  // left: the field puts the name back
    EXPECT_EQ(page->fullName()->text().toStdString(), oldName);
    EXPECT_EQ(userList_->me()->name(), oldName);
    EXPECT_TRUE(page->nameNote()->isVisible()) << "undone without a word";
    // Typing a character makes the name non-empty again and hides the note.
    QTest::keyClicks(page->fullName(), QStringLiteral("x"));
    EXPECT_FALSE(page->nameNote()->isVisible());
}

TEST_F(SettingsWindowTest, UserInfoReachesTheLocalUserAndTheNameIsAnnounced) {
    window_->setTabName(ui::SettingsWindow::kUserInfo);
    auto* page = window_->userInfo();
    const std::string oldName = userList_->me()->name();
    page->fullName()->setText(QStringLiteral("Zoe Quill"));
    // Finishing the edit updates the local user and broadcasts a notice; its field 0 must be "UC"
    // and field 7 the new name.
    emit page->fullName()->editingFinished();
    EXPECT_EQ(userList_->me()->name(), "Zoe Quill");
    ASSERT_FALSE(presence_.broadcasts.empty());
    const auto& notice = presence_.broadcasts.back();
    EXPECT_EQ(notice.text(0), "UC");
    EXPECT_EQ(notice.text(7), "Zoe Quill");

    page->field("department")->setText(QStringLiteral("Sales"));
    emit page->field("department")->editingFinished();
    // The plain text edit applies on change, with no editingFinished. hasChanges being false shows
    // each edit is already saved.
    page->additionalInformation()->setPlainText(QStringLiteral("Room 4"));
    const auto info = userList_->me()->userInfo();
    EXPECT_EQ(info.department, "Sales");
    EXPECT_EQ(info.additionalInformation, "Room 4");
    EXPECT_FALSE(context_->hasChanges());  // saved
}

// Tab from the enable box lands on the shortcut field. The first Escape is taken by the recording,
// and only the second reaches the window and hides it.
TEST_F(SettingsWindowTest, TabReachesTheShortcutFieldAndEscapeCancelsBeforeItCloses) {
    QApplication::setActiveWindow(window_.get());
    auto* enable = control<QCheckBox>(defaults::kEnableHotKey);
    auto* field = window_->hotKeyField();
    enable->setFocus();
    QTest::keyClick(enable, Qt::Key_Tab);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_FALSE(field->isRecording());
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_TRUE(field->isRecording());
    QTest::keyClick(field, Qt::Key_Escape);  // the recording's, not the window's
    EXPECT_FALSE(field->isRecording());
    EXPECT_TRUE(window_->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(SettingsWindowTest, TheShortcutWarningIsInsideTheWindowAndMovesWithIt) {
    QMenuBar menus;
    menus.addMenu(QStringLiteral("File"))
        ->addAction(QStringLiteral("Find"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    auto* field = window_->hotKeyField();
    // A separate menu bar holding Control+K is handed to the field, so recording Control+K raises
    // a warning.
    field->setMenus(&menus);
    QApplication::setActiveWindow(window_.get());
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    QWidget* warning = field->warning();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->window(), window_.get());
    EXPECT_FALSE(warning->isWindow());
    QApplication::processEvents();
    const QRect inWindow(warning->mapTo(window_.get(), QPoint()), warning->size());
    // The warning must be a laid-out child that lies wholly inside the window and starts no higher
    // than the field's bottom edge.
    EXPECT_TRUE(window_->rect().contains(inWindow));  // laid out, never cut off
    EXPECT_GE(inWindow.top(), field->mapTo(window_.get(), QPoint(0, field->height())).y());

    const QPoint before = warning->mapToGlobal(QPoint());
    const QPoint fieldBefore = field->mapToGlobal(QPoint());
    window_->move(window_->pos() + QPoint(70, 45));
    // Processing events lets the move reach the window. Being a child, the warning's global
    // position shifts by the same offset as the field's.
    QApplication::processEvents();
    EXPECT_EQ(warning->mapToGlobal(QPoint()), before + QPoint(70, 45));
    EXPECT_EQ(field->mapToGlobal(QPoint()), fieldBefore + QPoint(70, 45));
    EXPECT_TRUE(warning->isVisible());

    // Moving the focus to the enable box takes the warning away.
    control<QCheckBox>(defaults::kEnableHotKey)->setFocus();
    EXPECT_EQ(field->warning(), nullptr);  // hidden once the field loses the focus
}

}  // namespace
}  // namespace corvaline::testing
